// SPDX-License-Identifier: GPL-3.0-or-later
#include "history/History.h"

#include "platform/Translate.h"
#include "routine/TaskTable.h"

#include <sqlite3.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <sys/stat.h>
#include <unistd.h>

namespace KorvelSoft::History {
namespace {

namespace fs = std::filesystem;

// How long a write waits for another program's write to end before it gives up.
constexpr int BusyMilliseconds = 15000;

// The schema, one step per version: step i brings a file of version i to version i + 1.
// Version 2 added the level, whether the login was won back during the round, and the counts.
constexpr const char* Steps[SchemaVersion] = {
    R"(CREATE TABLE rounds(
           id INTEGER PRIMARY KEY,
           qq TEXT NOT NULL,
           started INTEGER NOT NULL,
           ended INTEGER NOT NULL,
           login TEXT NOT NULL,
           result TEXT NOT NULL,
           experience INTEGER NOT NULL,
           won INTEGER NOT NULL,
           lost INTEGER NOT NULL,
           stamina INTEGER);
       CREATE INDEX rounds_by_start ON rounds(started);
       CREATE INDEX rounds_by_account ON rounds(qq, started);
       CREATE TABLE tasks(
           round INTEGER NOT NULL REFERENCES rounds(id) ON DELETE CASCADE,
           task TEXT NOT NULL,
           outcome TEXT NOT NULL,
           count INTEGER);
       CREATE INDEX tasks_by_round ON tasks(round);)",
    // The round's counts of tasks done and failed, kept beside its tasks so that a report of
    // many days reads the rounds alone; the failed tasks, which a report names, indexed apart.
    R"(ALTER TABLE rounds ADD COLUMN level INTEGER;
       ALTER TABLE rounds ADD COLUMN relogged INTEGER NOT NULL DEFAULT 0;
       ALTER TABLE rounds ADD COLUMN tasks_done INTEGER NOT NULL DEFAULT 0;
       ALTER TABLE rounds ADD COLUMN tasks_failed INTEGER NOT NULL DEFAULT 0;
       UPDATE rounds SET
           tasks_done = (SELECT count(*) FROM tasks
                         WHERE round = rounds.id AND outcome IN ('claimed', 'nothing')),
           tasks_failed = (SELECT count(*) FROM tasks
                           WHERE round = rounds.id AND outcome = 'failed');
       CREATE INDEX tasks_failed_by_round ON tasks(round) WHERE outcome = 'failed';)",
};

// A prepared statement with its one owner.
struct Finalize {
    void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};
using Statement = std::unique_ptr<sqlite3_stmt, Finalize>;

Statement Prepare(sqlite3* db, const char* sql) {
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(db, sql, -1, &statement, nullptr);
    return Statement(statement);
}

bool Damaged(int code) {
    code &= 0xff;
    return code == SQLITE_CORRUPT || code == SQLITE_NOTADB;
}

// Runs SQL without results; the SQLite result code.
int Exec(sqlite3* db, const char* sql) {
    return sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
}

// The file's user_version; -1, with code set, when it cannot be read.
int UserVersion(sqlite3* db, int& code) {
    const Statement read = Prepare(db, "PRAGMA user_version");
    if (!read) {
        code = sqlite3_errcode(db);
        return -1;
    }
    code = sqlite3_step(read.get());
    if (code != SQLITE_ROW) {
        return -1;
    }
    code = SQLITE_OK;
    return sqlite3_column_int(read.get(), 0);
}

// Brings the schema up to SchemaVersion, in one transaction that holds the write lock, so that
// two programs opening an old file at once upgrade it once. The SQLite result code; a newer
// file is SQLITE_OK with newer set.
int Upgrade(sqlite3* db, bool& newer) {
    int code = SQLITE_OK;
    int version = UserVersion(db, code);
    if (code != SQLITE_OK) {
        return code;
    }
    newer = version > SchemaVersion;
    if (version >= SchemaVersion) {
        return SQLITE_OK;
    }
    if ((code = Exec(db, "BEGIN IMMEDIATE")) != SQLITE_OK) {
        return code;
    }
    version = UserVersion(db, code);
    for (; code == SQLITE_OK && version >= 0 && version < SchemaVersion; ++version) {
        code = Exec(db, Steps[version]);
    }
    if (code == SQLITE_OK) {
        const std::string set = "PRAGMA user_version = " + std::to_string(SchemaVersion);
        code = Exec(db, set.c_str());
    }
    if (code == SQLITE_OK) {
        code = Exec(db, "COMMIT");
    }
    if (code != SQLITE_OK) {
        Exec(db, "ROLLBACK");
    }
    return code;
}

// Makes the file for the user alone before SQLite opens it (SQLite gives its -wal and -shm
// files the same mode). False, with errno, when it cannot be made or is no regular file.
// The file itself is never opened here: closing any descriptor of it would drop the locks that
// another connection of this program holds on it. A new file is made under a name of its own
// and linked into place, so that a run making it at the same time finds it whole.
bool PrepareFile(const std::string& path) {
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0) {
        if (errno != ENOENT) {
            return false;
        }
        std::string made = path + ".new-XXXXXX";
        const int fd = ::mkostemp(made.data(), O_CLOEXEC);
        if (fd < 0) {
            return false;
        }
        ::close(fd); // mkostemp makes it with mode 0600
        const bool linked = ::link(made.c_str(), path.c_str()) == 0 || errno == EEXIST;
        const int error = errno;
        ::unlink(made.c_str());
        errno = error;
        if (!linked || ::lstat(path.c_str(), &status) != 0) {
            return false;
        }
    }
    if (!S_ISREG(status.st_mode)) {
        errno = EINVAL;
        return false;
    }
    return (status.st_mode & 0777) == 0600 || ::chmod(path.c_str(), 0600) == 0;
}

// Opens and prepares the database once; the SQLite result code, with *out set on success.
int OpenOnce(const std::string& path, sqlite3** out, bool& newer) {
    sqlite3* db = nullptr;
    int code = sqlite3_open_v2(path.c_str(), &db,
                               SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                               nullptr);
    if (code == SQLITE_OK) {
        sqlite3_busy_timeout(db, BusyMilliseconds);
        sqlite3_extended_result_codes(db, 1);
        // WAL mode stays with the file; the switch takes the file for itself, so it is made
        // only when the file is not yet in it.
        bool wal = false;
        if (const Statement mode = Prepare(db, "PRAGMA journal_mode"); !mode) {
            code = sqlite3_errcode(db);
        } else if ((code = sqlite3_step(mode.get())) == SQLITE_ROW) {
            const auto* now = reinterpret_cast<const char*>(sqlite3_column_text(mode.get(), 0));
            wal = now != nullptr && std::strcmp(now, "wal") == 0;
            code = SQLITE_OK;
        }
        if (code == SQLITE_OK && !wal) {
            code = Exec(db, "PRAGMA journal_mode = WAL");
        }
    }
    if (code == SQLITE_OK) {
        code = Exec(db, "PRAGMA synchronous = NORMAL; PRAGMA foreign_keys = ON");
    }
    if (code == SQLITE_OK) {
        code = Upgrade(db, newer);
    }
    if (code != SQLITE_OK) {
        sqlite3_close_v2(db);
        return code;
    }
    *out = db;
    return SQLITE_OK;
}

// Opens and prepares the database. A few steps of opening (the switch to WAL mode, a log being
// recovered by another run) answer "busy" without waiting; they are tried again for as long as
// a write would wait.
int OpenDatabase(const std::string& path, sqlite3** out, bool& newer) {
    constexpr int PauseMilliseconds = 20;
    int code = SQLITE_BUSY;
    for (int waited = 0; waited <= BusyMilliseconds; waited += PauseMilliseconds) {
        code = OpenOnce(path, out, newer);
        if ((code & 0xff) != SQLITE_BUSY && (code & 0xff) != SQLITE_LOCKED) {
            break;
        }
        sqlite3_sleep(PauseMilliseconds);
    }
    return code;
}

// Renames a damaged file and its write-ahead log aside; its new name, empty when the rename
// failed (the file is then removed, so that a new history can begin).
std::string SetAside(const std::string& path) {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
    const std::string aside = path + ".damaged-" + stamp;
    std::error_code error;
    fs::rename(path, aside, error);
    if (!error) {
        fs::rename(path + "-wal", aside + "-wal", error);
    }
    fs::remove(path + "-wal", error);
    fs::remove(path + "-shm", error);
    if (fs::exists(path, error)) {
        fs::remove(path, error);
        return {};
    }
    return aside;
}

std::string DamagedNotice(const std::string& path, const std::string& aside) {
    return aside.empty() ? TrArgs("the history %1 was damaged; it was removed and a new "
                                  "history begins",
                                  {path})
                         : TrArgs("the history %1 was damaged; it was set aside as %2 and a "
                                  "new history begins",
                                  {path, aside});
}

const char* OutcomeName(TaskOutcome outcome) {
    switch (outcome) {
    case TaskOutcome::Claimed:
        return "claimed";
    case TaskOutcome::Nothing:
        return "nothing";
    case TaskOutcome::Failed:
        return "failed";
    case TaskOutcome::Off:
        break;
    }
    return "off";
}

// A task's place in the task table, for ordering; unknown names (a newer program's) last.
std::size_t TaskOrder(const std::string& name) {
    const std::optional<DailyTask> task = DailyTaskByName(name);
    return task ? static_cast<std::size_t>(*task) : DailyTaskCount;
}

std::string Text(sqlite3_stmt* statement, int column) {
    const unsigned char* text = sqlite3_column_text(statement, column);
    return text != nullptr ? reinterpret_cast<const char*>(text) : std::string();
}

int IntOr(sqlite3_stmt* statement, int column, int none) {
    return sqlite3_column_type(statement, column) == SQLITE_NULL
               ? none
               : sqlite3_column_int(statement, column);
}

// Binds an optional figure: none below zero.
void BindFigure(sqlite3_stmt* statement, int index, long long value) {
    if (value < 0) {
        sqlite3_bind_null(statement, index);
    } else {
        sqlite3_bind_int64(statement, index, value);
    }
}

} // namespace

std::string HistoryPathFor(const std::string& accountFile) {
    const fs::path folder = fs::absolute(fs::path(accountFile)).lexically_normal().parent_path();
    return ((folder.filename() == "Config" ? folder.parent_path() : folder) / FileName).string();
}

RoundRecord RecordOf(const DailyRoundResult& round) {
    RoundRecord record;
    record.experience = round.experience;
    record.won = round.fightsWon;
    record.lost = round.fightsLost;
    record.stamina = round.stamina;
    record.level = round.level;
    record.relogged = round.relogged;
    for (const TaskRow& row : DailyTasks) {
        const TaskOutcome outcome = round.Outcome(row.id);
        if (outcome == TaskOutcome::Off) {
            continue;
        }
        TaskRecord task{std::string(row.name), OutcomeName(outcome), std::nullopt};
        if (row.id == DailyTask::Fight) {
            task.count = round.fightsWon + round.fightsLost;
        } else if (row.id == DailyTask::Potions) {
            task.count = round.potionsUsed;
        }
        record.tasks.push_back(std::move(task));
    }
    return record;
}

std::int64_t DaysBack(std::int64_t now, int count) {
    const auto time = static_cast<std::time_t>(now);
    std::tm local{};
    localtime_r(&time, &local);
    local.tm_hour = 0;
    local.tm_min = 0;
    local.tm_sec = 0;
    local.tm_mday -= std::max(count, 1) - 1;
    local.tm_isdst = -1;
    return static_cast<std::int64_t>(std::mktime(&local));
}

// The statements every round's write runs, prepared once per connection.
struct Store::Statements {
    Statement round;
    Statement task;
    Statement prune;

    explicit Statements(sqlite3* db)
        : round(Prepare(db, "INSERT INTO rounds(qq, started, ended, login, result, experience, "
                            "won, lost, stamina, level, relogged, tasks_done, tasks_failed) "
                            "VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)")),
          task(Prepare(db, "INSERT INTO tasks(round, task, outcome, count) VALUES(?, ?, ?, ?)")),
          // Rounds past the kept days go with their tasks (the foreign key's cascade).
          prune(Prepare(db, "DELETE FROM rounds WHERE started < ?")) {}

    bool Ready() const { return round && task && prune; }
};

Store::Store(sqlite3* db, std::string path) : db_(db), path_(std::move(path)) {}

Store::~Store() {
    statements_.reset();
    sqlite3_close_v2(db_);
}

std::unique_ptr<Store> Store::Open(const std::string& path, std::string& notice) {
    notice.clear();
    if (!PrepareFile(path)) {
        notice = TrArgs("the history %1 cannot be opened (%2); this round is not kept in it",
                        {path, std::strerror(errno)});
        return nullptr;
    }
    sqlite3* db = nullptr;
    bool newer = false;
    int code = OpenDatabase(path, &db, newer);
    if (Damaged(code)) {
        notice = DamagedNotice(path, SetAside(path));
        if (PrepareFile(path)) {
            code = OpenDatabase(path, &db, newer);
        }
    }
    if (code != SQLITE_OK) {
        notice += (notice.empty() ? "" : "; ") +
                  TrArgs("the history %1 cannot be opened (%2); this round is not kept in it",
                         {path, sqlite3_errstr(code)});
        return nullptr;
    }
    if (newer) {
        sqlite3_close_v2(db);
        notice = TrArgs("the history %1 was written by a newer version of this program; it is "
                        "left as it is and this round is not kept in it",
                        {path});
        return nullptr;
    }
    return std::unique_ptr<Store>(new Store(db, path));
}

bool Store::Add(const RoundRecord& round, std::string& why, std::int64_t now) {
    const std::lock_guard<std::mutex> lock(mutex_);
    why.clear();
    int code = SQLITE_OK;
    if (Write(round, now, why, code)) {
        return true;
    }
    if (!Damaged(code)) {
        return false;
    }
    // A file damaged under us: set it aside and keep this round in a new one.
    statements_.reset();
    sqlite3_close_v2(db_);
    db_ = nullptr;
    why = DamagedNotice(path_, SetAside(path_));
    bool newer = false;
    const int opened = PrepareFile(path_) ? OpenDatabase(path_, &db_, newer) : SQLITE_CANTOPEN;
    std::string again;
    if (opened != SQLITE_OK || !Write(round, now, again, code)) {
        if (opened != SQLITE_OK) {
            // An in-memory database stands in, so that the store's later calls have one.
            sqlite3_open_v2(":memory:", &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_FULLMUTEX,
                            nullptr);
        }
        why += "; " + (again.empty() ? std::string(sqlite3_errstr(opened)) : again);
        return false;
    }
    return true;
}

bool Store::Write(const RoundRecord& round, std::int64_t now, std::string& why, int& code) {
    const auto fail = [&] {
        // The failure's code, before the rollback's own replaces it.
        code = sqlite3_extended_errcode(db_);
        why = TrArgs("the round could not be kept in the history %1 (%2)",
                     {path_, sqlite3_errmsg(db_)});
        Exec(db_, "ROLLBACK");
        return false;
    };
    if (!statements_) {
        statements_ = std::make_unique<Statements>(db_);
    }
    if (!statements_->Ready()) {
        fail();
        statements_.reset();
        return false;
    }
    if (Exec(db_, "BEGIN IMMEDIATE") != SQLITE_OK) {
        return fail();
    }
    int done = 0;
    int failed = 0;
    for (const TaskRecord& record : round.tasks) {
        done += record.outcome == "claimed" || record.outcome == "nothing" ? 1 : 0;
        failed += record.outcome == "failed" ? 1 : 0;
    }
    sqlite3_stmt* s = statements_->round.get();
    sqlite3_reset(s);
    sqlite3_bind_text(s, 1, round.qq.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_int64(s, 2, round.started);
    sqlite3_bind_int64(s, 3, round.ended);
    sqlite3_bind_text(s, 4, round.login.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(s, 5, round.result.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_int64(s, 6, round.experience);
    sqlite3_bind_int(s, 7, round.won);
    sqlite3_bind_int(s, 8, round.lost);
    BindFigure(s, 9, round.stamina);
    BindFigure(s, 10, round.level);
    sqlite3_bind_int(s, 11, round.relogged ? 1 : 0);
    sqlite3_bind_int(s, 12, done);
    sqlite3_bind_int(s, 13, failed);
    if (sqlite3_step(s) != SQLITE_DONE) {
        return fail();
    }
    const sqlite3_int64 id = sqlite3_last_insert_rowid(db_);
    sqlite3_stmt* task = statements_->task.get();
    for (const TaskRecord& record : round.tasks) {
        sqlite3_reset(task);
        sqlite3_bind_int64(task, 1, id);
        sqlite3_bind_text(task, 2, record.name.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(task, 3, record.outcome.c_str(), -1, SQLITE_TRANSIENT);
        if (record.count) {
            sqlite3_bind_int64(task, 4, *record.count);
        } else {
            sqlite3_bind_null(task, 4);
        }
        if (sqlite3_step(task) != SQLITE_DONE) {
            return fail();
        }
    }
    sqlite3_stmt* prune = statements_->prune.get();
    sqlite3_reset(prune);
    sqlite3_bind_int64(prune, 1, now - static_cast<std::int64_t>(KeptDays) * 86400);
    if (sqlite3_step(prune) != SQLITE_DONE) {
        return fail();
    }
    if (Exec(db_, "COMMIT") != SQLITE_OK) {
        return fail();
    }
    return true;
}

std::vector<RoundRecord> Store::Read(const char* sql, std::int64_t number,
                                     const std::string& qq) const {
    const std::lock_guard<std::mutex> lock(mutex_);
    std::vector<RoundRecord> rounds;
    // One read transaction, so that the rounds and their tasks are of the same moment.
    Exec(db_, "BEGIN");
    const Statement select = Prepare(db_, sql);
    const Statement tasks =
        Prepare(db_, "SELECT task, outcome, count FROM tasks WHERE round = ? ORDER BY rowid");
    if (select && tasks) {
        sqlite3_bind_int64(select.get(), 1, number);
        sqlite3_bind_text(select.get(), 2, qq.c_str(), -1, SQLITE_TRANSIENT);
        while (sqlite3_step(select.get()) == SQLITE_ROW) {
            sqlite3_stmt* s = select.get();
            RoundRecord round;
            round.id = sqlite3_column_int64(s, 0);
            round.qq = Text(s, 1);
            round.started = sqlite3_column_int64(s, 2);
            round.ended = sqlite3_column_int64(s, 3);
            round.login = Text(s, 4);
            round.result = Text(s, 5);
            round.experience = sqlite3_column_int64(s, 6);
            round.won = sqlite3_column_int(s, 7);
            round.lost = sqlite3_column_int(s, 8);
            round.stamina = IntOr(s, 9, -1);
            round.level = IntOr(s, 10, -1);
            round.relogged = sqlite3_column_int(s, 11) != 0;
            sqlite3_reset(tasks.get());
            sqlite3_bind_int64(tasks.get(), 1, round.id);
            while (sqlite3_step(tasks.get()) == SQLITE_ROW) {
                TaskRecord task{Text(tasks.get(), 0), Text(tasks.get(), 1), std::nullopt};
                if (sqlite3_column_type(tasks.get(), 2) != SQLITE_NULL) {
                    task.count = sqlite3_column_int64(tasks.get(), 2);
                }
                round.tasks.push_back(std::move(task));
            }
            rounds.push_back(std::move(round));
        }
    }
    Exec(db_, "COMMIT");
    return rounds;
}

std::vector<RoundRecord> Store::Rounds(std::int64_t since, const std::string& qq) const {
    return Read("SELECT id, qq, started, ended, login, result, experience, won, lost, stamina, "
                "level, relogged FROM rounds WHERE started >= ?1 AND (?2 = '' OR qq = ?2) "
                "ORDER BY started, id",
                since, qq);
}

std::vector<RoundRecord> Store::LastRounds(const std::string& qq, int count) const {
    return Read("SELECT id, qq, started, ended, login, result, experience, won, lost, stamina, "
                "level, relogged FROM rounds WHERE qq = ?2 ORDER BY started DESC, id DESC "
                "LIMIT ?1",
                count, qq);
}

std::vector<DaySummary> Store::Days(std::int64_t since, const std::string& qq) const {
    const std::lock_guard<std::mutex> lock(mutex_);
    std::map<std::pair<std::string, std::string>, DaySummary> days;
    Exec(db_, "BEGIN");
    const Statement rounds =
        Prepare(db_, "SELECT date(started, 'unixepoch', 'localtime') AS day, qq, count(*), "
                     "sum(experience), sum(won), sum(lost), sum(tasks_done), sum(tasks_failed) "
                     "FROM rounds WHERE started >= ?1 AND (?2 = '' OR qq = ?2) GROUP BY day, qq");
    // Only the failed tasks, through their own index (the cross join keeps tasks outside).
    const Statement failed =
        Prepare(db_, "SELECT DISTINCT date(r.started, 'unixepoch', 'localtime'), r.qq, t.task "
                     "FROM tasks t CROSS JOIN rounds r ON r.id = t.round "
                     "WHERE t.outcome = 'failed' AND r.started >= ?1 AND (?2 = '' OR r.qq = ?2)");
    if (rounds && failed) {
        for (sqlite3_stmt* s : {rounds.get(), failed.get()}) {
            sqlite3_bind_int64(s, 1, since);
            sqlite3_bind_text(s, 2, qq.c_str(), -1, SQLITE_TRANSIENT);
        }
        while (sqlite3_step(rounds.get()) == SQLITE_ROW) {
            sqlite3_stmt* s = rounds.get();
            DaySummary& day = days[{Text(s, 0), Text(s, 1)}];
            day.day = Text(s, 0);
            day.qq = Text(s, 1);
            day.rounds = sqlite3_column_int(s, 2);
            day.experience = sqlite3_column_int64(s, 3);
            day.won = sqlite3_column_int(s, 4);
            day.lost = sqlite3_column_int(s, 5);
            day.tasksDone = sqlite3_column_int(s, 6);
            day.tasksFailed = sqlite3_column_int(s, 7);
        }
        while (sqlite3_step(failed.get()) == SQLITE_ROW) {
            sqlite3_stmt* s = failed.get();
            const auto found = days.find({Text(s, 0), Text(s, 1)});
            if (found != days.end()) {
                found->second.failedTasks.push_back(Text(s, 2));
            }
        }
    }
    Exec(db_, "COMMIT");
    std::vector<DaySummary> out;
    out.reserve(days.size());
    for (auto& [key, day] : days) {
        std::sort(day.failedTasks.begin(), day.failedTasks.end(),
                  [](const std::string& a, const std::string& b) {
                      return std::pair(TaskOrder(a), a) < std::pair(TaskOrder(b), b);
                  });
        out.push_back(std::move(day));
    }
    return out;
}

} // namespace KorvelSoft::History
