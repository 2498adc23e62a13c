// SPDX-License-Identifier: GPL-3.0-or-later
// The player's data folder: where it is, and entering it, on real folders.
#include "platform/DataFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Sets or clears an environment variable for one test and puts it back afterwards.
class ScopedEnv {
public:
    // The old value is copied into a string because the pointer from getenv may no longer be valid
    // after the setenv or unsetenv that follows.
    ScopedEnv(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) {
            old_ = old;
        }
        // A null value means the variable is removed for the test rather than set.
        value != nullptr ? ::setenv(name, value, 1) : ::unsetenv(name);
    }
    // Puts back the saved value, or removes the variable if it was unset before.
    ~ScopedEnv() { old_ ? ::setenv(name_, old_->c_str(), 1) : ::unsetenv(name_); }

private:
    // Only the pointer is kept, so the name must outlive the object; every caller passes a string
    // literal.
    const char* name_;
    std::optional<std::string> old_;
};

} // namespace

// XDG_DATA_HOME is used only when it is set, non-empty and absolute; otherwise the folder is
// .local/share/korvel under HOME, and a relative or missing HOME gives no folder at all.
TEST(DataFolderTest, ComesFromXdgDataHomeThenHome) {
    struct Case {
        const char* data;
        const char* home;
        std::optional<std::string> folder;
    } cases[] = {
        {"/x/data", "/home/p", "/x/data/korvel"},
        {nullptr, "/home/p", "/home/p/.local/share/korvel"},
        {"", "/home/p", "/home/p/.local/share/korvel"},
        {"relative/data", "/home/p", "/home/p/.local/share/korvel"},
        {nullptr, "relative", std::nullopt},
        {nullptr, nullptr, std::nullopt},
    };
    for (const Case& c : cases) {
        // Both guards end with each pass, in reverse order, so the environment is as it was before
        // the next case starts.
        ScopedEnv data("XDG_DATA_HOME", c.data);
        ScopedEnv home("HOME", c.home);
        EXPECT_EQ(KorvelSoft::UserDataFolder(), c.folder)
            << "XDG_DATA_HOME=" << (c.data ? c.data : "(unset)")
            << " HOME=" << (c.home ? c.home : "(unset)");
    }
}

TEST(DataFolderTest, EnteringMakesTheMissingFoldersForTheUserAlone) {
    char pattern[] = "/tmp/korvel-data-XXXXXX";
    const std::string base = ::mkdtemp(pattern);
    const std::filesystem::path before = std::filesystem::current_path();
    {
        // Neither deep nor share exists, so entering must create every missing level down to
        // korvel.
        ScopedEnv data("XDG_DATA_HOME", (base + "/deep/share").c_str());
        KorvelSoft::Failure failure;
        ASSERT_TRUE(KorvelSoft::EnterUserDataFolder(failure));
        EXPECT_EQ(std::filesystem::current_path(), base + "/deep/share/korvel");
        struct stat info {};
        ASSERT_EQ(::stat((base + "/deep/share/korvel").c_str(), &info), 0);
        // Only the owner may read, write or enter the folder.
        EXPECT_EQ(info.st_mode & 0777, 0700u);

        // A file where the folder should be is a failure that says which folder.
        std::filesystem::current_path(before);
        // A regular file at base/file makes base/file/korvel impossible; the failure must be
        // Unwritable, name that folder, and leave the working directory where it was.
        ScopedEnv blocked("XDG_DATA_HOME", (base + "/file").c_str());
        ::close(::creat((base + "/file").c_str(), 0600));
        EXPECT_FALSE(KorvelSoft::EnterUserDataFolder(failure));
        EXPECT_EQ(failure.kind, KorvelSoft::FailureKind::Unwritable);
        EXPECT_NE(failure.text.find(u"/file/korvel"), std::u16string::npos);
        EXPECT_EQ(std::filesystem::current_path(), before);
    }
    // Restored again in case the failed entry moved it, before the tree is removed.
    std::filesystem::current_path(before);
    std::filesystem::remove_all(base);
}
