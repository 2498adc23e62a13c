// SPDX-License-Identifier: GPL-3.0-or-later
// The sandbox's month of rounds in a real history file.
#include "HistoryFill.h"
#include "history/History.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
namespace History = KorvelSoft::History;

// The hand-run round is stored first, then thirty days are filled for every account in the default
// world, filled a second time, and read back as per-day summaries.
TEST(HistoryFill, EveryAccountGetsTwoRoundsADayOnceAndRoundsRunByHandStay) {
    // The process id keeps parallel test runs apart, and the remove_all below clears whatever an
    // earlier run with the same id left behind.
    const fs::path folder =
        fs::temp_directory_path() / ("korvel-fill-" + std::to_string(::getpid()));
    fs::remove_all(folder);
    fs::create_directories(folder);
    const std::string path = (folder / History::FileName).string();
    const KorvelSoft::Sandbox::World world =
        KorvelSoft::Sandbox::LoadWorld(KorvelSoft::Sandbox::DefaultWorldFile());
    // Late in a day, so that both of today's rounds are past.
    const std::int64_t now = History::DaysBack(1'800'000'000, 1) + 23 * 3600;

    // A round run by hand yesterday keeps its day to itself.
    std::string notice;
    {
        // The store lives only inside this block, so it is closed before FillHistory opens the
        // same file.
        const auto store = History::Store::Open(path, notice);
        ASSERT_TRUE(store) << notice;
        History::RoundRecord mine;
        mine.qq = "10001";
        mine.started = History::DaysBack(now, 2) + 9 * 3600;
        mine.ended = mine.started + 60;
        mine.login = History::Login::Window;
        mine.result = History::Result::Ran;
        mine.experience = 7;
        std::string why;
        ASSERT_TRUE(store->Add(mine, why, now)) << why;
    }

    std::string error;
    const int written = KorvelSoft::Sandbox::FillHistory(world, path, now, 30, error);
    const int accounts = static_cast<int>(world.accounts.size());
    // Each account gets two rounds on each of the thirty days, except the day already holding the
    // hand-run round, which receives none of the fill's two; with three accounts that is 3*30*2-2
    // = 178 rows.
    EXPECT_EQ(written, accounts * 30 * 2 - 2) << error;
    // A second fill over the same window writes nothing, because every day already has its rounds.
    EXPECT_EQ(KorvelSoft::Sandbox::FillHistory(world, path, now, 30, error), 0) << error;

    const auto store = History::Store::Open(path, notice);
    ASSERT_TRUE(store) << notice;
    const std::vector<History::DaySummary> days = store->Days(History::DaysBack(now, 30));
    // Exactly one summary per account per day over the window.
    ASSERT_EQ(static_cast<int>(days.size()), accounts * 30);
    std::map<std::string, long long> experience;
    for (const History::DaySummary& day : days) {
        experience[day.qq] += day.experience;
        // The hand-run day is told apart by its experience of 7, and it holds that one round only.
        if (day.qq == "10001" && day.experience == 7) {
            EXPECT_EQ(day.rounds, 1);
            continue;
        }
        EXPECT_EQ(day.rounds, 2) << day.qq << " " << day.day;
        EXPECT_LE(day.tasksFailed, 16);
    }
    // Each account earns something, and the higher level earns more.
    EXPECT_GT(experience["10001"], 0);
    EXPECT_GT(experience["10002"], experience["10003"]);
    // The folder is removed only when no ASSERT above failed; otherwise it stays until the next
    // run clears it at the start.
    fs::remove_all(folder);
}

} // namespace
