// SPDX-License-Identifier: GPL-3.0-or-later
// The history store on real files in a temporary folder: its schema and upgrade, a damaged file,
// writers at once, and the days kept.
#include "history/History.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using namespace KorvelSoft::History;

// The number of seconds in a day.
constexpr std::int64_t Day = 86400;
// A fixed moment, so that the days a test writes are the same on every run.
constexpr std::int64_t Now = 1'800'000'000;

// Each test works in a folder named by process id and test name, so tests and runs do not share
// files. The folder is emptied before the test and removed after it.
class HistoryTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder_ = fs::temp_directory_path() /
                  ("korvel-history-" + std::to_string(::getpid()) + "-" +
                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(folder_);
        fs::create_directories(folder_);
        path_ = (folder_ / FileName).string();
    }
    void TearDown() override { fs::remove_all(folder_); }

    // An open that works but reports a notice, such as a file set aside, fails here. Tests that
    // expect a notice call Store::Open directly.
    std::unique_ptr<Store> OpenStore() {
        std::string notice;
        std::unique_ptr<Store> store = Store::Open(path_, notice);
        EXPECT_TRUE(store) << notice;
        EXPECT_EQ(notice, "");
        return store;
    }

    // A whole-number answer of SQL run on the file with SQLite alone.
    long long Query(const std::string& sql) const {
        // Without SQLITE_OPEN_CREATE the file must already exist. The result is -1 when the
        // statement fails or gives no row, which tells that case apart from a count of 0.
        sqlite3* db = nullptr;
        sqlite3_open_v2(path_.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
        sqlite3_stmt* statement = nullptr;
        long long value = -1;
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) == SQLITE_OK &&
            sqlite3_step(statement) == SQLITE_ROW) {
            value = sqlite3_column_int64(statement, 0);
        }
        sqlite3_finalize(statement);
        sqlite3_close(db);
        return value;
    }

    // sqlite3_open creates the file when it is missing, so this can lay down a file before any
    // Store opens it. The error text is freed after it is reported.
    void Run(const std::string& sql) const {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(path_.c_str(), &db), SQLITE_OK);
        char* error = nullptr;
        EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error), SQLITE_OK)
            << (error != nullptr ? error : "");
        sqlite3_free(error);
        sqlite3_close(db);
    }

    fs::path folder_;
    std::string path_;
};

// A round lasts 42 seconds and has three tasks. The fight count is won + 1, which is 4 with the
// default won of 3.
RoundRecord Round(const std::string& qq, std::int64_t started, int won = 3) {
    RoundRecord round;
    round.qq = qq;
    round.started = started;
    round.ended = started + 42;
    round.login = Login::Password;
    round.result = Result::Ran;
    round.experience = 120;
    round.won = won;
    round.lost = 1;
    round.stamina = 5;
    round.level = 31;
    round.tasks = {{"gift", "claimed", std::nullopt},
                   {"award", "failed", std::nullopt},
                   {"fight", "claimed", won + 1}};
    return round;
}

// The stamina of -1 is stored as NULL, as the count of NULL rows shows. The file is readable only
// by its owner and its journal is in WAL mode. The id is taken from the row read back, because the
// store assigns it; equality then covers every other field.
TEST_F(HistoryTest, NewFileIsPrivateInWalModeAtTheCurrentSchemaAndReadsBackWhatWasWritten) {
    std::unique_ptr<Store> store = OpenStore();
    ASSERT_TRUE(store);
    RoundRecord round = Round("10001", Now - 60);
    round.stamina = -1; // none read: kept as none, read back as -1
    round.relogged = true;
    std::string why;
    ASSERT_TRUE(store->Add(round, why, Now)) << why;

    struct stat status {};
    ASSERT_EQ(::stat(path_.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    EXPECT_EQ(Query("PRAGMA user_version"), SchemaVersion);
    EXPECT_EQ(Query("SELECT count(*) FROM rounds WHERE stamina IS NULL"), 1);
    sqlite3* db = nullptr;
    sqlite3_open(path_.c_str(), &db);
    sqlite3_stmt* mode = nullptr;
    sqlite3_prepare_v2(db, "PRAGMA journal_mode", -1, &mode, nullptr);
    ASSERT_EQ(sqlite3_step(mode), SQLITE_ROW);
    EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(mode, 0)), "wal");
    sqlite3_finalize(mode);
    sqlite3_close(db);

    const std::vector<RoundRecord> read = store->Rounds(Now - Day);
    ASSERT_EQ(read.size(), 1u);
    round.id = read[0].id;
    EXPECT_EQ(read[0], round);
}

// The fight count is won plus lost, 4 + 2 = 6, and the potions count is potionsUsed, 1. Tasks come
// out in the order gift, award, fight, potions.
TEST_F(HistoryTest, RecordOfARoundKeepsTheTasksThatWereToRunWithTheirCounts) {
    DailyRoundResult result;
    result.fightsWon = 4;
    result.fightsLost = 2;
    result.potionsUsed = 1;
    result.outcomes[static_cast<std::size_t>(DailyTask::Gift)] = TaskOutcome::Nothing;
    result.outcomes[static_cast<std::size_t>(DailyTask::Award)] = TaskOutcome::Failed;
    result.outcomes[static_cast<std::size_t>(DailyTask::Fight)] = TaskOutcome::Claimed;
    result.outcomes[static_cast<std::size_t>(DailyTask::Potions)] = TaskOutcome::Claimed;
    const std::vector<TaskRecord> expected = {{"gift", "nothing", std::nullopt},
                                              {"award", "failed", std::nullopt},
                                              {"fight", "claimed", 6},
                                              {"potions", "claimed", 1}};
    EXPECT_EQ(RecordOf(result).tasks, expected);
}

// A file at user_version 1 has no level column. After the upgrade the old round reads level -1 and
// keeps its task, and the new round reads level 31.
TEST_F(HistoryTest, AnOlderSchemaIsUpgradedAndKeepsItsRounds) {
    // The first schema, as the first version of the history wrote it.
    Run(R"(CREATE TABLE rounds(id INTEGER PRIMARY KEY, qq TEXT NOT NULL, started INTEGER NOT NULL,
               ended INTEGER NOT NULL, login TEXT NOT NULL, result TEXT NOT NULL,
               experience INTEGER NOT NULL, won INTEGER NOT NULL, lost INTEGER NOT NULL,
               stamina INTEGER);
           CREATE INDEX rounds_by_start ON rounds(started);
           CREATE INDEX rounds_by_account ON rounds(qq, started);
           CREATE TABLE tasks(round INTEGER NOT NULL REFERENCES rounds(id) ON DELETE CASCADE,
               task TEXT NOT NULL, outcome TEXT NOT NULL, count INTEGER);
           CREATE INDEX tasks_by_round ON tasks(round);
           INSERT INTO rounds VALUES(1, '10001', 1799990000, 1799990060, 'window', 'ran', 50, 2,
               0, 7);
           INSERT INTO tasks VALUES(1, 'fight', 'claimed', 2);
           PRAGMA user_version = 1;)");
    std::unique_ptr<Store> store = OpenStore();
    ASSERT_TRUE(store);
    EXPECT_EQ(Query("PRAGMA user_version"), SchemaVersion);
    std::string why;
    ASSERT_TRUE(store->Add(Round("10001", Now - 10), why, Now)) << why;
    const std::vector<RoundRecord> read = store->Rounds(0, "10001");
    ASSERT_EQ(read.size(), 2u);
    EXPECT_EQ(read[0].experience, 50);
    EXPECT_EQ(read[0].level, -1);
    EXPECT_EQ(read[0].tasks, (std::vector<TaskRecord>{{"fight", "claimed", 2}}));
    EXPECT_EQ(read[1].level, 31);
    // The counts the report reads were made for the old rounds from their tasks.
    int done = 0;
    int failed = 0;
    for (const DaySummary& day : store->Days(0, "10001")) {
        done += day.tasksDone;
        failed += day.tasksFailed;
    }
    EXPECT_EQ(done, 1 + 2);
    EXPECT_EQ(failed, 1);
}

// A schema version above SchemaVersion makes Open fail with a notice that says "newer", and the
// file keeps version 99.
TEST_F(HistoryTest, AFileOfANewerProgramIsLeftAlone) {
    Run("CREATE TABLE rounds(id INTEGER PRIMARY KEY); PRAGMA user_version = 99;");
    std::string notice;
    EXPECT_FALSE(Store::Open(path_, notice));
    EXPECT_NE(notice.find("newer"), std::string::npos) << notice;
    EXPECT_EQ(Query("PRAGMA user_version"), 99);
}

// 8192 bytes of 'x' are not a database. The file is renamed with a ".damaged-" suffix, and the
// notice names it. Exactly one such file exists and it has the same size, and the fresh file then
// reopens with no notice.
TEST_F(HistoryTest, ADamagedFileIsSetAsideOnceAndANewHistoryBegins) {
    {
        std::ofstream junk(path_, std::ios::binary);
        junk << std::string(8192, 'x');
    }
    std::string notice;
    std::unique_ptr<Store> store = Store::Open(path_, notice);
    ASSERT_TRUE(store) << notice;
    EXPECT_NE(notice.find(path_ + ".damaged-"), std::string::npos) << notice;
    std::vector<fs::path> aside;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder_)) {
        if (entry.path().filename().string().find(".damaged-") != std::string::npos) {
            aside.push_back(entry.path());
        }
    }
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_EQ(fs::file_size(aside[0]), 8192u);

    std::string why;
    EXPECT_TRUE(store->Add(Round("10001", Now), why, Now)) << why;
    store.reset();
    // The new history opens without a word.
    store = OpenStore();
    ASSERT_TRUE(store);
    EXPECT_EQ(store->Rounds(0).size(), 1u);
}

TEST_F(HistoryTest, ADatabaseDamagedWhileOpenIsSetAsideAndTheRoundStillKept) {
    std::unique_ptr<Store> store = OpenStore();
    ASSERT_TRUE(store);
    std::string why;
    for (int i = 0; i < 200; ++i) {
        ASSERT_TRUE(store->Add(Round("10001", Now - i * 60), why, Now)) << why;
    }
    // Closing the store before damaging the file means the 200 rounds are in the main file.
    store.reset(); // checkpoints the log into the file
    store = OpenStore();
    ASSERT_TRUE(store);
    // Pages after the first overwritten under the open store.
    {
        // The bytes from 4096 up to 20479 are overwritten with 0x5a while the store is open.
        std::fstream file(path_, std::ios::in | std::ios::out | std::ios::binary);
        file.seekp(4096);
        const std::string junk(4 * 4096, '\x5a');
        file.write(junk.data(), static_cast<std::streamsize>(junk.size()));
    }
    // The add still succeeds, but why names the file set aside. Only the new round is left,
    // because the 200 earlier rounds went with the damaged file.
    EXPECT_TRUE(store->Add(Round("10002", Now), why, Now));
    EXPECT_NE(why.find(".damaged-"), std::string::npos) << why;
    const std::vector<RoundRecord> kept = store->Rounds(0);
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].qq, "10002");
}

// Each writer adds its rounds while the others add theirs: threads with a connection each, and
// programs of their own.
TEST_F(HistoryTest, WritersAtOnceLoseNoRow) {
    // Writers 0 to 2 are processes and 3 to 5 are threads, each with its own Store and its own qq,
    // 10000 + writer. So 2 × 3 × 150 = 900 rounds, 2700 tasks at three per round, and 6 accounts
    // are expected.
    constexpr int Writers = 3;
    constexpr int Rounds = 150;
    const auto write = [this](int writer) {
        std::string notice;
        std::unique_ptr<Store> store = Store::Open(path_, notice);
        if (!store) {
            ADD_FAILURE() << notice;
            return false;
        }
        std::string why;
        for (int i = 0; i < Rounds; ++i) {
            if (!store->Add(Round(std::to_string(10000 + writer), Now - i), why, Now)) {
                ADD_FAILURE() << why;
                return false;
            }
        }
        return true;
    };
    // Processes.
    std::vector<pid_t> children;
    for (int writer = 0; writer < Writers; ++writer) {
        // The children are forked before any thread starts, so each child copies a single-threaded
        // process. _exit skips the test framework's teardown, so a child reports a failure only
        // through its exit status.
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::_exit(write(writer) ? 0 : 1);
        }
        children.push_back(child);
    }
    // Threads, beside them.
    bool threadsWrote[Writers] = {};
    std::vector<std::thread> threads;
    for (int writer = 0; writer < Writers; ++writer) {
        // Each thread writes into its own slot of threadsWrote, so no two threads write the same
        // element.
        threads.emplace_back([&, writer] { threadsWrote[writer] = write(Writers + writer); });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    for (const pid_t child : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    for (const bool wrote : threadsWrote) {
        EXPECT_TRUE(wrote);
    }
    EXPECT_EQ(Query("SELECT count(*) FROM rounds"), 2 * Writers * Rounds);
    EXPECT_EQ(Query("SELECT count(*) FROM tasks"), 2 * Writers * Rounds * 3);
    EXPECT_EQ(Query("SELECT count(DISTINCT qq) FROM rounds"), 2 * Writers);
}

// The third argument of Add is the time the kept days are counted from. At Now - 10 days the first
// round is only KeptDays - 5 days old, so both stay. At Now it is KeptDays + 5 days old and goes.
TEST_F(HistoryTest, RoundsPastTheKeptDaysGoWithTheirTasks) {
    std::unique_ptr<Store> store = OpenStore();
    ASSERT_TRUE(store);
    std::string why;
    ASSERT_TRUE(store->Add(Round("10001", Now - (KeptDays + 5) * Day), why, Now - 10 * Day));
    ASSERT_TRUE(store->Add(Round("10001", Now - (KeptDays - 1) * Day), why, Now - 10 * Day));
    EXPECT_EQ(Query("SELECT count(*) FROM rounds"), 2);
    ASSERT_TRUE(store->Add(Round("10001", Now), why, Now)) << why;
    const std::vector<RoundRecord> kept = store->Rounds(0);
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_EQ(kept[0].started, Now - (KeptDays - 1) * Day);
    // 6 tasks is 2 kept rounds × 3, so the pruned round's tasks went with it.
    EXPECT_EQ(Query("SELECT count(*) FROM tasks"), 6);
}

TEST_F(HistoryTest, DaysSumEachAccountsRoundsOfALocalDayAndNameTheFailedTasks) {
    std::unique_ptr<Store> store = OpenStore();
    ASSERT_TRUE(store);
    // The earliest round below is 14 hours before today, so Days(today) leaves it out.
    const std::int64_t today = DaysBack(Now, 1);
    std::string why;
    RoundRecord second = Round("10001", today + 3600 * 13, 2);
    second.tasks[1].outcome = "claimed";
    second.tasks.push_back({"dailygift", "failed", std::nullopt});
    for (const RoundRecord& round :
         {Round("10001", today - Day + 3600 * 10), Round("10001", today + 3600), second,
          Round("10002", today + 3600 * 2)}) {
        ASSERT_TRUE(store->Add(round, why, Now)) << why;
    }
    // For 10001 today: experience is 120 + 120 = 240, won 3 + 2 = 5 and lost 1 + 1 = 2. Done is 2
    // (gift, fight) plus 3 (gift, award now claimed, fight), which is 5. Failed is the first
    // round's award plus the second's dailygift, which is 2.
    const std::vector<DaySummary> days = store->Days(today);
    ASSERT_EQ(days.size(), 2u);
    EXPECT_EQ(days[0].qq, "10001");
    EXPECT_EQ(days[0].rounds, 2);
    EXPECT_EQ(days[0].experience, 240);
    EXPECT_EQ(days[0].won, 5);
    EXPECT_EQ(days[0].lost, 2);
    EXPECT_EQ(days[0].tasksDone, 5);
    EXPECT_EQ(days[0].tasksFailed, 2);
    EXPECT_EQ(days[0].failedTasks, (std::vector<std::string>{"dailygift", "award"}));
    EXPECT_EQ(days[1].qq, "10002");
    // Counting from a day earlier adds yesterday's summary for 10001. LastRounds puts the latest
    // round first, and that is the one with 2 won.
    EXPECT_EQ(store->Days(today - Day, "10001").size(), 2u);
    EXPECT_EQ(store->LastRounds("10001", 2)[0].won, 2);
}

} // namespace
