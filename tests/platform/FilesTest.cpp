// SPDX-License-Identifier: GPL-3.0-or-later
// Files read and written whole, on real files in a temporary folder.
#include "platform/Files.h"
#include "platform/Text.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

using KorvelSoft::Failure;
using KorvelSoft::FailureKind;
using KorvelSoft::ReadRegularFile;
using KorvelSoft::WriteFileAtomically;

namespace {

class FilesTest : public ::testing::Test {
protected:
    FilesTest() {
        char pattern[] = "/tmp/korvel-files-XXXXXX";
        folder_ = ::mkdtemp(pattern);
    }
    ~FilesTest() override { std::filesystem::remove_all(folder_); }

    // Joins a name onto the fixture folder; names containing a slash give nested paths.
    std::string Path(const char* name) const { return folder_ + "/" + name; }
    // Counts only the fixture folder's direct entries, which shows whether a write left a stray
    // file behind.
    std::size_t Entries() const {
        return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(folder_),
                                                      std::filesystem::directory_iterator()));
    }

    std::string folder_;
};

} // namespace

// The cap is inclusive: five bytes with a cap of 5 are read, while a cap of 4 gives TooLarge.
TEST_F(FilesTest, ReadsOnlyRegularFilesUpToTheCap) {
    std::ofstream(Path("five")) << "12345";
    ::mkdir(Path("folder").c_str(), 0700);
    struct Case {
        std::string path;
        std::size_t cap;
        FailureKind kind; // None: read
    } cases[] = {
        {Path("five"), 5, FailureKind::None},
        {Path("five"), 4, FailureKind::TooLarge},
        {Path("folder"), 100, FailureKind::NotRegularFile},
        {Path("missing"), 100, FailureKind::NotFound},
        {Path("five/below"), 100, FailureKind::NotFound},
        {"/dev/null", 100, FailureKind::NotRegularFile},
    };
    // "five/below" passes through a regular file and counts as NotFound; /dev/null exists but is a
    // device, so it is NotRegularFile.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path + " cap " + std::to_string(c.cap));
        Failure failure;
        const auto bytes = ReadRegularFile(c.path, c.cap, &failure);
        EXPECT_EQ(bytes.has_value(), c.kind == FailureKind::None);
        EXPECT_EQ(failure.kind, c.kind);
        if (bytes) {
            EXPECT_EQ(*bytes, "12345");
        } else {
            // On any refusal the failure text names the path, converted to UTF-16.
            EXPECT_NE(failure.text.find(KorvelSoft::Utf8ToUtf16(c.path)), std::u16string::npos);
        }
    }
}

TEST_F(FilesTest, WritesWholeWithItsModeOrLeavesEverythingAsItWas) {
    const std::string path = Path("state");
    // A known umask of 022 makes the expected modes exact; the old mask is kept so it can be put
    // back.
    const mode_t mask = ::umask(022);
    // The second write sets 0640 on a file that already exists, so the mode is applied on every
    // write and not only on creation.
    ASSERT_TRUE(WriteFileAtomically(path, "first"));
    ASSERT_TRUE(WriteFileAtomically(path, "second", 0640));
    EXPECT_EQ(ReadRegularFile(path, 100), "second");
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0640u);
    ASSERT_TRUE(WriteFileAtomically(path, "third", 0666));
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    // The requested 0666 with 022 removed gives 0644.
    EXPECT_EQ(info.st_mode & 0777, 0644u); // less the umask
    ::umask(mask);
    // Only "state" remains: no temporary file survives a successful write.
    EXPECT_EQ(Entries(), 1u); // no temporary file is left

    // A folder where the file should be: refused, the folder and everything else kept.
    ::mkdir(Path("taken").c_str(), 0700);
    // A directory at the target and a missing parent folder both fail as Unwritable, and the
    // failure text names the path.
    for (const char* name : {"taken", "no/such/folder"}) {
        SCOPED_TRACE(name);
        Failure failure;
        EXPECT_FALSE(WriteFileAtomically(Path(name), "x", 0600, &failure));
        EXPECT_EQ(failure.kind, FailureKind::Unwritable);
        EXPECT_NE(failure.text.find(KorvelSoft::Utf8ToUtf16(Path(name))), std::u16string::npos);
    }
    EXPECT_TRUE(std::filesystem::is_directory(Path("taken")));
    // state and taken: nothing was created for either failed write.
    EXPECT_EQ(Entries(), 2u);
}
