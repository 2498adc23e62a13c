// SPDX-License-Identifier: GPL-3.0-or-later
// What the history costs, in real files:
// - WriteRound/200: one round's rows (the round and a row per task of the table) for 200
//   accounts, written as korvel-daily writes them (one store, a transaction per account), against
//   korvel-daily's whole round of the same 200 accounts against the sandbox served in-process
//   with no delay (--jobs 1; that round writes its own rows too). median_ratio is writing/round:
//   the share of a round the history takes.
// - Report/<days>: korvel-daily --report --days <days> over a history of 400 days of 200
//   accounts (a round a day), against a bare SQLite query that reads the same rows (every round
//   of those days with its tasks, each column of each row read). median_ratio is report/query.
#include "Generated.h"
#include "Server.h"
#include "Service.h"
#include "accounts/LoginFlow.h"
#include "daily/Program.h"
#include "history/History.h"
#include "platform/Text.h"
#include "qq/Qqrequest.h"

#include "support/Interleaved.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <stdexcept>

namespace {

namespace fs = std::filesystem;
using namespace KorvelSoft;

constexpr int Accounts = 200;
constexpr int KeptDays = History::KeptDays;
constexpr std::int64_t Day = 86400;

std::int64_t Now() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

History::RoundRecord Round(int account, std::int64_t started) {
    DailyRoundResult result;
    result.fightsWon = 6;
    result.fightsLost = 2;
    result.experience = 240;
    result.stamina = 4;
    result.level = 35;
    result.outcomes.fill(TaskOutcome::Claimed);
    result.outcomes[static_cast<std::size_t>(DailyTask::Potions)] = TaskOutcome::Nothing;
    History::RoundRecord round = History::RecordOf(result);
    round.qq = std::to_string(Sandbox::FirstGeneratedUin + account);
    round.started = started;
    round.ended = started + 40;
    round.login = History::Login::Password;
    round.result = History::Result::Ran;
    return round;
}

class World {
public:
    World() : service_(Options()), server_(service_) {
        std::string pattern = (fs::temp_directory_path() / "korvel-history-bench-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) {
            throw std::runtime_error("no temporary folder");
        }
        folder_ = pattern;
        setenv("XDG_CONFIG_HOME", (folder_ / "xdg").c_str(), 1);
        if (server_.Start("127.0.0.1", 0) < 0) {
            throw std::runtime_error("the sandbox cannot listen on 127.0.0.1");
        }
        settings_ = Settings::FromBuild().AtServer(server_.BaseUrl());
        roundConfig_ = WriteAccountFile(folder_ / "round");
        reportConfig_ = (folder_ / "report" / "Config" / "main.xml").string();
        FillYears(History::HistoryPathFor(reportConfig_));
    }

    ~World() {
        server_.Stop();
        std::error_code ec;
        fs::remove_all(folder_, ec);
    }

    void Reset() { service_.Handle({"POST", "/sandbox/reset", ""}); }

    // korvel-daily's round of the 200 accounts, in this process.
    bool RunRound() {
        std::ostringstream out;
        std::ostringstream err;
        Daily::Console console{out, err, -1};
        const int status =
            Daily::Main({"--config", roundConfig_, "--jobs", "1"}, settings_, console);
        if (status != Daily::ExitAllRan) {
            std::fprintf(stderr, "korvel-daily ended with %d:\n%s", status, err.str().c_str());
        }
        return status == Daily::ExitAllRan;
    }

    // One round's rows for every account, into a store of their own.
    bool WriteRows() {
        std::string notice;
        const auto store = History::Store::Open((folder_ / "rows.sqlite").string(), notice);
        if (!store) {
            return false;
        }
        const std::int64_t now = Now();
        std::string why;
        for (int account = 0; account < Accounts; ++account) {
            if (!store->Add(Round(account, now), why, now)) {
                return false;
            }
        }
        return true;
    }

    // korvel-daily --report over the 400 days; its output's length, 0 on failure.
    std::size_t Report(int days) {
        std::ostringstream out;
        std::ostringstream err;
        Daily::Console console{out, err, -1};
        const int status =
            Daily::Main({"--config", reportConfig_, "--report", "--days", std::to_string(days)},
                        settings_, console);
        return status == Daily::ExitAllRan ? out.str().size() : 0;
    }

    // The same rows read by SQLite alone: every round of the days and its tasks.
    long long Query(int days) {
        sqlite3* db = nullptr;
        const std::string path = History::HistoryPathFor(reportConfig_);
        if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
            sqlite3_close(db);
            return -1;
        }
        sqlite3_stmt* select = nullptr;
        sqlite3_prepare_v2(db,
                           "SELECT r.qq, r.started, r.experience, r.won, r.lost, t.task, "
                           "t.outcome FROM rounds r JOIN tasks t ON t.round = r.id "
                           "WHERE r.started >= ?",
                           -1, &select, nullptr);
        sqlite3_bind_int64(select, 1, History::DaysBack(Now(), days));
        long long rows = 0;
        while (sqlite3_step(select) == SQLITE_ROW) {
            for (int column = 0; column < 7; ++column) {
                benchmark::DoNotOptimize(sqlite3_column_text(select, column));
            }
            ++rows;
        }
        sqlite3_finalize(select);
        sqlite3_close(db);
        return rows;
    }

private:
    static Sandbox::ServiceOptions Options() {
        Sandbox::ServiceOptions options;
        options.generatedAccounts = Accounts;
        return options;
    }

    static std::string WriteAccountFile(const fs::path& folder) {
        const fs::path file = folder / "Config" / "main.xml";
        fs::create_directories(file.parent_path());
        const std::string hash = *QQ::StoredPasswordHash(Utf8ToUtf16(Sandbox::GeneratedPassword));
        Login::AccountBook book;
        for (int i = 0; i < Accounts; ++i) {
            book.Remember(Utf8ToUtf16(std::to_string(Sandbox::FirstGeneratedUin + i)), hash);
        }
        Failure failure;
        if (!book.SaveFile(file.string(), failure)) {
            throw std::runtime_error("cannot write the account file");
        }
        return file.string();
    }

    // A round a day for every account over the kept days, in one transaction (the store makes
    // the schema; SQLite fills it, as a year of rounds would have).
    static void FillYears(const std::string& path) {
        fs::create_directories(fs::path(path).parent_path());
        std::string notice;
        if (!History::Store::Open(path, notice)) {
            throw std::runtime_error("cannot make the history: " + notice);
        }
        sqlite3* db = nullptr;
        sqlite3_open(path.c_str(), &db);
        sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
        sqlite3_stmt* round = nullptr;
        sqlite3_prepare_v2(db,
                           "INSERT INTO rounds(qq, started, ended, login, result, experience, "
                           "won, lost, stamina, level, relogged) "
                           "VALUES(?, ?, ?, 'password', 'ran', 240, 6, 2, 4, 35, 0)",
                           -1, &round, nullptr);
        sqlite3_stmt* task = nullptr;
        sqlite3_prepare_v2(db, "INSERT INTO tasks(round, task, outcome, count) VALUES(?, ?, ?, ?)",
                           -1, &task, nullptr);
        const std::int64_t now = Now();
        const History::RoundRecord shape = Round(0, now);
        for (int back = KeptDays - 1; back >= 0; --back) {
            const std::int64_t started = History::DaysBack(now, back + 1) + 13 * 3600;
            for (int account = 0; account < Accounts; ++account) {
                const std::string qq = std::to_string(Sandbox::FirstGeneratedUin + account);
                sqlite3_reset(round);
                sqlite3_bind_text(round, 1, qq.c_str(), -1, SQLITE_TRANSIENT);
                sqlite3_bind_int64(round, 2, started);
                sqlite3_bind_int64(round, 3, started + 40);
                sqlite3_step(round);
                const sqlite3_int64 id = sqlite3_last_insert_rowid(db);
                for (const History::TaskRecord& record : shape.tasks) {
                    sqlite3_reset(task);
                    sqlite3_bind_int64(task, 1, id);
                    sqlite3_bind_text(task, 2, record.name.c_str(), -1, SQLITE_STATIC);
                    sqlite3_bind_text(task, 3, record.outcome.c_str(), -1, SQLITE_STATIC);
                    if (record.count) {
                        sqlite3_bind_int64(task, 4, *record.count);
                    } else {
                        sqlite3_bind_null(task, 4);
                    }
                    sqlite3_step(task);
                }
            }
        }
        sqlite3_finalize(round);
        sqlite3_finalize(task);
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
        sqlite3_close(db);
    }

    fs::path folder_;
    Sandbox::Service service_;
    Sandbox::Server server_;
    Settings settings_;
    std::string roundConfig_;
    std::string reportConfig_;
};

World& TheWorld() {
    static World world;
    return world;
}

void WriteRound(benchmark::State& state) {
    World& world = TheWorld();
    KorvelBench::RunInterleaved(
        state, [&] { return world.WriteRows(); }, [&] { return world.RunRound(); },
        [&] { world.Reset(); });
    state.counters["accounts"] = Accounts;
}
BENCHMARK(WriteRound)
    ->Name("WriteRound/200")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5)
    ->UseRealTime();

void Report(benchmark::State& state) {
    World& world = TheWorld();
    const int days = static_cast<int>(state.range(0));
    long long rows = 0;
    KorvelBench::RunInterleaved(
        state, [&] { return world.Report(days) > 0; },
        [&] { return (rows = world.Query(days)) > 0; });
    state.counters["rows"] = static_cast<double>(rows);
}
BENCHMARK(Report)->Arg(14)->Arg(400)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
