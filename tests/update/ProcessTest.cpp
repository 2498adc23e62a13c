// The process start for real: a harmless program of ours records the argument vector it got.
#include "platform/Process.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <thread>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

class ProcessStart : public ::testing::Test {
protected:
    void SetUp() override {
        folder_ = fs::path(::testing::TempDir()) /
                  ("korvel-process-" + std::to_string(getpid()) + "-" +
                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(folder_);
        fs::create_directories(folder_ / "Config");
        previous_ = fs::current_path();
        fs::current_path(folder_);
    }
    void TearDown() override {
        fs::current_path(previous_);
        fs::remove_all(folder_);
    }

    // The file the started program writes, once it is there (the start does not wait for it).
    static std::string WaitForFile(const fs::path& path) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!fs::exists(path) && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    fs::path folder_;
    fs::path previous_;
};

} // namespace

TEST_F(ProcessStart, ArgumentsReachTheProgramAsTheyAreWithoutAShell) {
    // Started the way the update check starts the updater: a path relative to the current
    // folder, not looked up in the search path.
    fs::copy_file(KORVEL_FAKE_PROGRAM, "Config/AutoUpdate.exe");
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

    std::string expected;
    for (const std::string& argument : arguments) {
        expected += argument;
        expected += '\0';
    }
    EXPECT_EQ(WaitForFile("argv.out"), expected);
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
    EXPECT_FALSE(KorvelSoft::StartProcess("Config/AutoUpdate.exe", {"Config/AutoUpdate.exe"}));
    EXPECT_FALSE(KorvelSoft::StartProcess("Config/missing.exe", {"Config/missing.exe"}));
    EXPECT_FALSE(KorvelSoft::StartProcess("", {"x"}));
    EXPECT_FALSE(KorvelSoft::StartProcess(KORVEL_FAKE_PROGRAM, {}));
    // The program is not searched for in the search path either.
    EXPECT_FALSE(KorvelSoft::StartProcess("true", {"true"}));
    EXPECT_FALSE(fs::exists("ran-by-a-shell"));
}
