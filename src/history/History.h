// SPDX-License-Identifier: GPL-3.0-or-later
// The history of every round: one SQLite database in the data folder, beside Config/ and Logs/,
// with a row per account's round and a row per task of it. korvel-daily and the window's round
// write it; korvel-daily --report and the window's statistics read it. WAL mode lets a reader
// read while a round writes, and a busy time-out lets two runs write at once. A damaged file is
// set aside and a new history begun: the history never stops a round.
#pragma once

#include "routine/Round.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

struct sqlite3;

namespace KorvelSoft::History {

// The database's file name in the data folder.
inline constexpr const char* FileName = "history.sqlite";
// Rounds older than this many days are removed when a round is written.
inline constexpr int KeptDays = 400;
// The schema this program writes; a file with an older one is brought up to it when opened.
inline constexpr int SchemaVersion = 2;

// The history file that goes with an account file: beside its Config folder (as Logs/ is), or
// beside the file itself when it lies elsewhere.
std::string HistoryPathFor(const std::string& accountFile);

// A task's part of a round: its switch name from the task table, its outcome ("claimed",
// "nothing", "failed") and a count where the task has one (fights fought, potions used).
struct TaskRecord {
    std::string name;
    std::string outcome;
    std::optional<long long> count;

    bool operator==(const TaskRecord&) const = default;
};

// How a round's login came about and how the round ended, as the history spells them.
namespace Login {
inline constexpr const char* Window = "window";     // the window's own login
inline constexpr const char* Session = "session";   // a saved session
inline constexpr const char* Password = "password"; // a remembered password
} // namespace Login
namespace Result {
inline constexpr const char* Ran = "ran";          // the round ran to its end
inline constexpr const char* Expired = "expired";  // the login lapsed and was not won back
inline constexpr const char* NoLogin = "no-login"; // the login failed: nothing ran
inline constexpr const char* Captcha = "captcha";  // the login asks for a captcha
inline constexpr const char* Broken = "broken";    // the round broke off (no answer, bad data)
} // namespace Result

// One account's round. Times are seconds since 1970 (UTC); a stamina or level below zero was
// not read and is kept as none.
struct RoundRecord {
    std::int64_t id = 0; // given when read back
    std::string qq;
    std::int64_t started = 0;
    std::int64_t ended = 0;
    std::string login;
    std::string result;
    long long experience = 0;
    int won = 0;
    int lost = 0;
    int stamina = -1;
    int level = -1;
    bool relogged = false;
    std::vector<TaskRecord> tasks; // the tasks that were to run, in the task table's order

    bool operator==(const RoundRecord&) const = default;
};

// The record of a round's figures and its tasks' outcomes; the caller fills in the account, the
// times, the login and the result.
RoundRecord RecordOf(const DailyRoundResult& round);

// What the history keeps on one account and local day: the sums of its rounds and, per task,
// how often it claimed something, found nothing or failed.
struct DaySummary {
    std::string qq;
    std::string day; // YYYY-MM-DD, local time
    int rounds = 0;
    long long experience = 0;
    int won = 0;
    int lost = 0;
    int tasksDone = 0;                    // outcomes "claimed" or "nothing"
    int tasksFailed = 0;                  // outcomes "failed"
    std::vector<std::string> failedTasks; // their names, each once, in the task table's order
};

// An open history. Its calls may come from several threads at once (they take turns).
class Store {
public:
    // Opens the database at path, making it (mode 0600) when missing and bringing its schema up
    // to date. A file that is not a database or is damaged is renamed aside ("<path>.damaged-"
    // and the time) and a new one begun, with notice saying so; notice also says why no store
    // came back (a folder that cannot be written, a file of a newer program). None on failure.
    static std::unique_ptr<Store> Open(const std::string& path, std::string& notice);
    ~Store();
    Store(const Store&) = delete;
    Store& operator=(const Store&) = delete;

    // Writes a round and its tasks in one transaction and removes the rounds older than
    // KeptDays before now; false, with why, when it could not. A file found damaged here is set
    // aside and the round written into a new one (why then says so, and the call succeeds).
    bool Add(const RoundRecord& round, std::string& why, std::int64_t now);

    // The rounds that started at or after since, oldest first, of one account when qq is given;
    // with their tasks.
    std::vector<RoundRecord> Rounds(std::int64_t since, const std::string& qq = {}) const;
    // The last count rounds of an account, newest first, with their tasks.
    std::vector<RoundRecord> LastRounds(const std::string& qq, int count) const;
    // One line per account and local day from since on, by day then account.
    std::vector<DaySummary> Days(std::int64_t since, const std::string& qq = {}) const;

    const std::string& Path() const { return path_; }

private:
    Store(sqlite3* db, std::string path);
    // code: the SQLite result code of a failure.
    bool Write(const RoundRecord& round, std::int64_t now, std::string& why, int& code);
    std::vector<RoundRecord> Read(const char* sql, std::int64_t number,
                                  const std::string& qq) const;

    struct Statements;

    sqlite3* db_;
    std::string path_;
    std::unique_ptr<Statements> statements_;
    mutable std::mutex mutex_;
};

// The start of the local day count days back from now's (count 1: today's midnight), in
// seconds since 1970.
std::int64_t DaysBack(std::int64_t now, int count);

} // namespace KorvelSoft::History
