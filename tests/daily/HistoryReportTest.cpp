// SPDX-License-Identifier: GPL-3.0-or-later
// The rows korvel-daily's rounds leave in the history, and --report over them.
#include "DailyFixture.h"
#include "daily/Report.h"
#include "history/History.h"

#include <map>

namespace {

using KorvelSoft::Daily::ExitAllRan;
using KorvelSoft::Daily::ExitSomeDidNot;
using KorvelSoft::Daily::ExitUsage;
namespace History = KorvelSoft::History;

// Each test runs korvel-daily in the fixture's sandbox, using `folder` as its home, and then reads
// back the rows the program left in the history file there.
class HistoryRunTest : public DailyTest {
protected:
    std::string HistoryFile() const { return (folder / History::FileName).string(); }

    // Opens the store again on every call, so a later call also sees rows written by runs made
    // since. A failed open adds a test failure that carries the notice, and returns an empty list
    // so that size checks fail rather than crash.
    std::vector<History::RoundRecord> Rounds() {
        std::string notice;
        const std::unique_ptr<History::Store> store = History::Store::Open(HistoryFile(), notice);
        EXPECT_TRUE(store) << notice;
        return store ? store->Rounds(0) : std::vector<History::RoundRecord>{};
    }
};

TEST_F(HistoryRunTest, EachAccountsRoundLeavesItsRowAndItsTasksAsTheSummarySaysThem) {
    SaveAccount(10001, u"abc123");
    SaveAccount(10002, u"letmein");
    SaveAccount(10003, u"captcha1"); // asks for a captcha: no terminal, so no login
    // Three jobs run the accounts side by side. Because the captcha account never logs in, the run
    // as a whole ends with ExitSomeDidNot.
    const Run run = Daily({"--jobs", "3", "--wide"});
    ASSERT_EQ(run.status, ExitSomeDidNot) << run.err << run.out;
    // Any trouble writing the history would show on stderr with the word "history"; this checks
    // that none did.
    EXPECT_EQ(run.err.find("history"), std::string::npos) << run.err;

    // Rows are keyed by qq so the checks do not depend on the order in which the parallel rounds
    // finished.
    std::map<std::string, History::RoundRecord> byAccount;
    for (History::RoundRecord& round : Rounds()) {
        byAccount[round.qq] = std::move(round);
    }
    ASSERT_EQ(byAccount.size(), 3u);
    for (const char* qq : {"10001", "10002"}) {
        SCOPED_TRACE(qq);
        const History::RoundRecord& round = byAccount[qq];
        EXPECT_EQ(round.result, "ran");
        EXPECT_EQ(round.login, "password");
        EXPECT_LE(round.started, round.ended);
        const int qqNumber = std::stoi(qq);
        const Json::Value state = sandbox.State(qqNumber);
        // Every battle won or lost shows up as one entry in the sandbox's "fought" or "sparred"
        // list for that account.
        EXPECT_EQ(round.won + round.lost,
                  static_cast<int>(state["fought"].size() + state["sparred"].size()));
        EXPECT_EQ(round.stamina, state["pet"]["sp"].asInt());
        EXPECT_GT(round.level, 0);
        // Each task the round ran, with the summary's mark for it.
        std::istringstream out(run.out.substr(run.out.find("\nQQ ") + 1));
        std::string header;
        std::getline(out, header);
        ASSERT_FALSE(round.tasks.empty());
        for (const History::TaskRecord& task : round.tasks) {
            EXPECT_NE(header.find(" " + task.name), std::string::npos) << task.name;
            EXPECT_TRUE(task.outcome == "claimed" || task.outcome == "nothing" ||
                        task.outcome == "failed")
                << task.outcome;
            if (task.name == "fight") {
                // The fight task's count is every battle of the round, won or lost.
                EXPECT_EQ(task.count, round.won + round.lost);
            }
        }
    }
    // The account that stopped at the captcha still leaves a row, but with no tasks.
    EXPECT_EQ(byAccount["10003"].result, "captcha");
    EXPECT_TRUE(byAccount["10003"].tasks.empty());

    // The report sums them: one line per account of today, and the totals.
    const Run report = Daily({"--report"});
    ASSERT_EQ(report.status, ExitAllRan) << report.err;
    int won = 0;
    long long experience = 0;
    for (const auto& [qq, round] : byAccount) {
        // Each qq must appear exactly once as a space-delimited word, which means one report line
        // per account.
        EXPECT_EQ(Count(report.out, " " + qq + " "), 1) << report.out;
        won += round.won;
        experience += round.experience;
    }
    std::istringstream lines(report.out);
    std::string line;
    std::string last;
    // Only the last line is kept, since the totals row ends the report.
    while (std::getline(lines, line)) {
        last = line;
    }
    std::istringstream totals(last);
    std::string word;
    int rounds = 0;
    int totalWon = 0;
    int lost = 0;
    long long totalExperience = 0;
    // The totals row reads as: word, rounds, won, lost, experience. `lost` is read only to get
    // past it to experience.
    totals >> word >> rounds >> totalWon >> lost >> totalExperience;
    EXPECT_EQ(word, "total") << report.out;
    // Three rounds are counted, so the captcha round counts even though it ran no tasks.
    EXPECT_EQ(rounds, 3);
    EXPECT_EQ(totalWon, won);
    EXPECT_EQ(totalExperience, experience);

    // One account, as CSV.
    const Run csv = Daily({"--report", "--account", "10002", "--csv", "--days", "1"});
    ASSERT_EQ(csv.status, ExitAllRan) << csv.err;
    EXPECT_EQ(csv.out.rfind("day,qq,rounds,won,lost,experience,tasks_done,tasks_failed,"
                            "failed_tasks\r\n",
                            0),
              0u)
        << csv.out;
    // Two CRLF line ends mean the header plus exactly one data row: one account over one day.
    EXPECT_EQ(Count(csv.out, "\r\n"), 2) << csv.out;
    EXPECT_EQ(Count(csv.out, ",10002,1,"), 1) << csv.out;
}

TEST_F(HistoryRunTest, ADamagedHistoryIsSetAsideSaidOnceAndTheRoundRunsIntoANewOne) {
    SaveAccount(10001, u"abc123");
    {
        std::ofstream junk(HistoryFile(), std::ios::binary);
        // 5000 bytes of junk sit where the history belongs, so opening it finds the file damaged.
        junk << std::string(5000, '\x01');
    }
    const Run run = Daily({});
    EXPECT_EQ(run.status, ExitAllRan) << run.err;
    // The damaged file is renamed with a ".damaged-" suffix, and the notice appears exactly once.
    EXPECT_EQ(Count(run.err, "was damaged; it was set aside as " + HistoryFile() + ".damaged-"), 1)
        << run.err;
    // The new history holds only this run's round.
    EXPECT_EQ(Rounds().size(), 1u);

    const Run again = Daily({});
    EXPECT_EQ(again.status, ExitAllRan) << again.err;
    // The second run finds the new file sound, says nothing about damage and adds its own row.
    EXPECT_EQ(again.err.find("damaged"), std::string::npos) << again.err;
    EXPECT_EQ(Rounds().size(), 2u);
}

TEST_F(HistoryRunTest, AHistoryThatCannotBeOpenedIsSaidAndTheRoundStillRuns) {
    SaveAccount(10001, u"abc123");
    std::filesystem::create_directories(HistoryFile()); // a folder where the file belongs
    const Run run = Daily({});
    EXPECT_EQ(run.status, ExitAllRan) << run.err;
    EXPECT_EQ(Count(run.err, "cannot be opened"), 1) << run.err;
    // The round still fought even though no history could be written.
    EXPECT_GT(sandbox.State(10001)["fought"].size(), 0u);
}

TEST_F(HistoryRunTest, ReportOptionsGoOnlyWithTheReportAndTheReportRunsNoRound) {
    SaveAccount(10001, u"abc123");
    const struct {
        std::vector<std::string> arguments;
        std::string error;
    } refused[] = {
        {{"--days", "3"}, "--days goes only with --report"},
        {{"--csv"}, "--csv goes only with --report"},
        {{"--report", "--jobs", "2"}, "--report cannot be used with --jobs"},
        {{"--report", "--qr-login"}, "--report cannot be used with --qr-login"},
        {{"--report", "--days", "0"}, "--days takes a number from 1 to 400"},
        {{"--report", "--days", "401"}, "--days takes a number from 1 to 400"},
        {{"--qr-login", "--account", "10001"}, "--qr-login cannot be used with --account"},
    };
    for (const auto& [arguments, error] : refused) {
        // The trace names the first and last arguments so a failing case can be told apart.
        SCOPED_TRACE(arguments.front() + " " + arguments.back());
        const Run run = Daily(arguments);
        EXPECT_EQ(run.status, ExitUsage);
        EXPECT_NE(run.err.find(error), std::string::npos) << run.err;
    }
    // Without a history the report makes none and shows an empty table.
    const Run report = Daily({"--report", "--days", "400"});
    EXPECT_EQ(report.status, ExitAllRan) << report.err;
    EXPECT_NE(report.err.find("there is no history"), std::string::npos);
    // Reading a report never creates the history file.
    EXPECT_FALSE(std::filesystem::exists(HistoryFile()));
    // No round ran, so the sandbox records no fights.
    EXPECT_EQ(sandbox.State(10001)["fought"].size(), 0u);
}

TEST(ReportTest, ColumnsLineUpTheFailedTasksAreNamedAndTheTotalsEndIt) {
    std::vector<History::DaySummary> days(2);
    // The fields go in this order: qq, day, rounds, experience, won, lost, tasks done, tasks
    // failed, failed task names.
    days[0] = {"10001", "2026-12-16", 2, 240, 5, 2, 14, 2, {"dailygift", "award"}};
    days[1] = {"123456789", "2026-12-17", 1, 1234567, 12, 0, 8, 0, {}};
    const std::string table = KorvelSoft::Daily::ReportTable(days);
    // Numbers are right-aligned under their headers. The totals are 2+1=3 rounds, 5+12=17 won,
    // 240+1234567=1234807 experience and 14+8=22 done. A row with no failed tasks ends right after
    // its failed count.
    EXPECT_EQ(table,
              "day        QQ        rounds  won lost experience done failed  failed tasks\n"
              "2026-12-16 10001          2    5    2        240   14      2  dailygift, award\n"
              "2026-12-17 123456789      1   12    0    1234567    8      0\n"
              "total                     3   17    2    1234807   22      2\n");
    // These names contain a comma and quotes, to test CSV quoting.
    days[0].failedTasks = {"a,b", "say \"hi\""};
    // Failed names are joined with a space into one quoted field, with inner quotes doubled. An
    // empty list leaves a trailing empty field, and the CSV has no totals row.
    EXPECT_EQ(KorvelSoft::Daily::ReportCsv(days),
              "day,qq,rounds,won,lost,experience,tasks_done,tasks_failed,failed_tasks\r\n"
              "2026-12-16,10001,2,5,2,240,14,2,\"a,b say \"\"hi\"\"\"\r\n"
              "2026-12-17,123456789,1,12,0,1234567,8,0,\r\n");
}

} // namespace
