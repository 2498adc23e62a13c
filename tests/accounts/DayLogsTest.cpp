// SPDX-License-Identifier: GPL-3.0-or-later
// The window's side of the per-day log files: appended line by line beside korvel-daily's,
// the next day's file after midnight, and nothing written through a link.
#include "accounts/DayLogs.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

std::string Read(const fs::path& path) {
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Only the date and hour are set; minutes and seconds stay zero, and tm_year and tm_mon use the
// std::tm offsets, so Day(2026, 12, 17) holds tm_year 126 and tm_mon 11.
std::tm Day(int year, int month, int day, int hour = 12) {
    std::tm local{};
    local.tm_year = year - 1900;
    local.tm_mon = month - 1;
    local.tm_mday = day;
    local.tm_hour = hour;
    return local;
}

class DayLogsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and the test's name keep parallel runs and separate tests out of each
        // other's folders, and remove_all clears anything an earlier crashed run left behind.
        folder_ = fs::temp_directory_path() /
                  ("korvel-daylogs-" + std::to_string(getpid()) + "-" +
                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(folder_);
        fs::create_directories(folder_);
    }
    void TearDown() override { fs::remove_all(folder_); }

    fs::path folder_;
};

TEST_F(DayLogsTest, LinesGoToTheDaysFileBesideOthersAndTheNextDayToItsOwn) {
    const fs::path logs = folder_ / "Logs";
    // A line another program wrote first stays, and the window's follow it.
    fs::create_directories(logs / "10001");
    std::ofstream(logs / "10001" / "2026-12-17.log") << "08:00:00 10001 [信息] earlier\n";
    // A file dated long before goes.
    std::ofstream(logs / "10001" / "2026-10-01.log") << "old\n";

    KorvelSoft::DayLogFile file(logs.string(), u"10001");
    ASSERT_TRUE(file.Append("12:00:00 10001 [系统] 登陆成功", Day(2026, 12, 17)));
    ASSERT_TRUE(file.Append("23:59:59 10001 [信息] 一", Day(2026, 12, 17, 23)));
    // Written right after the 23:59:59 line, this one is dated the 18th, so it must start that
    // day's file instead of joining the 17th's.
    ASSERT_TRUE(file.Append("00:00:01 10001 [信息] 二", Day(2026, 12, 18, 0)));
    EXPECT_EQ(Read(logs / "10001" / "2026-12-17.log"),
              "08:00:00 10001 [信息] earlier\n12:00:00 10001 [系统] 登陆成功\n"
              "23:59:59 10001 [信息] 一\n");
    EXPECT_EQ(Read(logs / "10001" / "2026-12-18.log"), "00:00:01 10001 [信息] 二\n");
    EXPECT_FALSE(fs::exists(logs / "10001" / "2026-10-01.log"));
    struct stat info {};
    ASSERT_EQ(stat((logs / "10001" / "2026-12-18.log").c_str(), &info), 0);
    // Only the permission bits are compared: a newly created day file is readable and writable by
    // its owner alone.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_TRUE(file.Problem().empty());
}

TEST_F(DayLogsTest, ALinkInAFoldersPlaceIsRefusedAndWhatItPointsAtLeftAlone) {
    const fs::path logs = folder_ / "Logs";
    const fs::path elsewhere = folder_ / "elsewhere";
    fs::create_directories(logs);
    fs::create_directories(elsewhere);
    // The account's own folder is replaced by a link, so any write there would land in elsewhere.
    fs::create_directory_symlink(elsewhere, logs / "10001");

    KorvelSoft::DayLogFile file(logs.string(), u"10001");
    EXPECT_FALSE(file.Append("12:00:00 10001 [系统] 登陆成功", Day(2026, 12, 17)));
    EXPECT_NE(file.Problem().find("symbolic link"), std::string::npos) << file.Problem();
    // Besides the refusal, the link's target must stay untouched, with no file created through it.
    EXPECT_TRUE(fs::is_empty(elsewhere));
}

} // namespace
