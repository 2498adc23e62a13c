// SPDX-License-Identifier: GPL-3.0-or-later
// The process start for real: a harmless program of ours records the argument vector it got.
// Also the sealed copy the update check starts the updater from.
#include "platform/Process.h"
#include "update/SealedFile.h"

#include "CheckFixtures.h"

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <thread>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using UpdateTest::Recorded;
using UpdateTest::WaitForFile;

class ProcessStart : public ::testing::Test {
protected:
    void SetUp() override {
        // The folder name joins the process id and the test's name, so parallel test binaries and
        // the tests within one never share a folder.
        folder_ = fs::path(::testing::TempDir()) /
                  ("korvel-process-" + std::to_string(getpid()) + "-" +
                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Removed first so leftovers from an earlier run with the same id and name cannot satisfy
        // or spoil the exists checks below.
        fs::remove_all(folder_);
        fs::create_directories(folder_ / "Config");
        previous_ = fs::current_path();
        // Made current because the programs are started by relative paths, and the fake program
        // writes "argv.out" into the current folder.
        fs::current_path(folder_);
    }
    void TearDown() override {
        // The previous folder is restored before the removal, so later tests do not resolve
        // relative paths inside a deleted folder.
        fs::current_path(previous_);
        fs::remove_all(folder_);
    }

    fs::path folder_;
    fs::path previous_;
};

} // namespace

TEST_F(ProcessStart, ArgumentsReachTheProgramAsTheyAreWithoutAShell) {
    // Started the way the update check starts the updater: a path relative to the current
    // folder, not looked up in the search path.
    fs::copy_file(KORVEL_FAKE_PROGRAM, "Config/AutoUpdate.exe");
    // The first element is the program path again, as the process's own argument zero. The quote,
    // subshell, separator and backtick entries would leave "pwned" files if a shell read them. The
    // raw high bytes and the final empty string must arrive unchanged as separate elements.
    const std::vector<std::string> arguments = {"Config/AutoUpdate.exe",
                                                "0",
                                                "3",
                                                "1.2.0.4",
                                                "two words",
                                                "say \"hi\"",
                                                "$(touch pwned)",
                                                "; touch pwned2 #",
                                                "`touch pwned3`",
                                                "\xc0\xd6\xb6\xb7",
                                                ""};
    ASSERT_TRUE(KorvelSoft::StartProcess("Config/AutoUpdate.exe", arguments));

    // Equality with the recorded vector shows the element count matched and that no argument was
    // split, joined, quoted or dropped.
    EXPECT_EQ(WaitForFile("argv.out"), Recorded(arguments));
    EXPECT_FALSE(fs::exists("pwned"));
    EXPECT_FALSE(fs::exists("pwned2"));
    EXPECT_FALSE(fs::exists("pwned3"));
}

TEST_F(ProcessStart, AFileTheSystemCannotRunIsNotHandedToAShell) {
    // A text file marked executable: a shell would run it as a script.
    {
        std::ofstream script("Config/AutoUpdate.exe");
        script << "touch ran-by-a-shell\n";
    }
    fs::permissions("Config/AutoUpdate.exe", fs::perms::owner_all);
    // The text file has no interpreter line and is no binary, so the system cannot run it;
    // StartProcess must return false rather than fall back to a shell.
    EXPECT_FALSE(KorvelSoft::StartProcess("Config/AutoUpdate.exe", {"Config/AutoUpdate.exe"}));
    EXPECT_FALSE(KorvelSoft::StartProcess("Config/missing.exe", {"Config/missing.exe"}));
    EXPECT_FALSE(KorvelSoft::StartProcess("", {"x"}));
    // An empty argument vector is refused even for a program that runs, since there is no argument
    // zero to pass.
    EXPECT_FALSE(KorvelSoft::StartProcess(KORVEL_FAKE_PROGRAM, {}));
    // The program is not searched for in the search path either.
    EXPECT_FALSE(KorvelSoft::StartProcess("true", {"true"}));
    EXPECT_FALSE(fs::exists("ran-by-a-shell"));
}

TEST_F(ProcessStart, ASealedCopyRunsAsCopiedWhateverHappensToTheFileLater) {
    fs::copy_file(KORVEL_FAKE_PROGRAM, "Config/AutoUpdate.exe");
    // 64 << 20 is a limit of 67108864 bytes, far above the fake program's size.
    const auto sealed = KorvelSoft::Update::SealedFile::Copy("Config/AutoUpdate.exe", 64 << 20);
    ASSERT_TRUE(sealed);
    // The file is replaced by a script that a shell would run.
    {
        // Truncating rewrites the original file after the copy was taken; the start below must
        // still run the copied bytes.
        std::ofstream script("Config/AutoUpdate.exe", std::ios::trunc);
        script << "#!/bin/sh\ntouch ran-the-replacement\n";
    }
    const std::vector<std::string> arguments = {"Config/AutoUpdate.exe", "0", "3"};
    // Only the executable path is the sealed copy's. Argument zero stays the original name, so the
    // recorded vector still equals the list.
    ASSERT_TRUE(KorvelSoft::StartProcess(sealed->ExecPath(), arguments));
    EXPECT_EQ(WaitForFile("argv.out"), Recorded(arguments));
    EXPECT_FALSE(fs::exists("ran-the-replacement"));
}

TEST_F(ProcessStart, ASealedCopyCannotBeChangedThroughItsPath) {
    fs::copy_file(KORVEL_FAKE_PROGRAM, "program");
    const auto sealed = KorvelSoft::Update::SealedFile::Copy("program", 64 << 20);
    ASSERT_TRUE(sealed);
    // The contents are taken before any write attempt, so the last check can compare them byte for
    // byte.
    const std::string before(sealed->Bytes().begin(), sealed->Bytes().end());
    const int fd = open(sealed->ExecPath().c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    // Opening for writing succeeds, but writing one byte fails with EPERM.
    EXPECT_EQ(write(fd, "x", 1), -1);
    EXPECT_EQ(errno, EPERM);
    EXPECT_NE(ftruncate(fd, 1), 0);
    // Shrinking to 1 byte and growing to 1 << 26, which is 67108864 bytes, are both refused.
    EXPECT_NE(ftruncate(fd, 1 << 26), 0);
    close(fd);
    EXPECT_EQ(std::string(sealed->Bytes().begin(), sealed->Bytes().end()), before);
}

TEST_F(ProcessStart, OnlyARegularNonEmptyFileWithinTheLimitIsCopied) {
    // This makes a zero-byte file; "small" holds 8 bytes.
    std::ofstream("empty");
    std::ofstream("small") << "12345678";
    using KorvelSoft::FailureKind;
    using KorvelSoft::Update::SealedFile;
    // Each row gives the path, the limit, and the expected kind and text. A missing path and a
    // folder are Unreadable, the zero-byte file is BadData, and 8 bytes over a limit of 7 is
    // TooLarge.
    const struct {
        const char* path;
        std::uint64_t maxBytes;
        FailureKind kind;
        std::u16string_view text;
    } refused[] = {
        {"missing", 100, FailureKind::Unreadable, u"the file cannot be read"},
        {"Config", 100, FailureKind::Unreadable, u"the file cannot be read"},
        {"empty", 100, FailureKind::BadData, u"the file is empty"},
        {"small", 7, FailureKind::TooLarge, u"the file is too large"},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.path);
        KorvelSoft::Failure failure;
        EXPECT_FALSE(SealedFile::Copy(c.path, c.maxBytes, &failure));
        EXPECT_EQ(failure.kind, c.kind);
        EXPECT_EQ(failure.text, c.text);
    }
    // A limit of 8 equal to the 8-byte size is accepted, so the limit is inclusive.
    const auto copy = SealedFile::Copy("small", 8);
    ASSERT_TRUE(copy);
    EXPECT_EQ(std::string(copy->Bytes().begin(), copy->Bytes().end()), "12345678");
}
