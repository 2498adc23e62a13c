// SPDX-License-Identifier: GPL-3.0-or-later
#include "daily/Report.h"

#include "daily/Program.h"
#include "platform/Text.h"
#include "platform/Translate.h"

#include <algorithm>
#include <chrono>
#include <filesystem>

namespace KorvelSoft::Daily {
namespace {

// The names of the failed tasks, separated by sep.
std::string Joined(const std::vector<std::string>& names, std::string_view sep) {
    std::string joined;
    for (const std::string& name : names) {
        // The separator goes only before the second and later names, so {"a", "b"} with ", " gives
        // "a, b", and an empty list gives an empty string.
        joined += (joined.empty() ? "" : std::string(sep)) + name;
    }
    return joined;
}

// A CSV field: quoted when it holds a comma, a quote or a line break.
std::string Field(const std::string& text) {
    // A field with none of these characters is written as it stands.
    if (text.find_first_of(",\"\r\n") == std::string::npos) {
        return text;
    }
    std::string quoted = "\"";
    for (const char c : text) {
        // Each quote inside is doubled, so a"b becomes "a""b".
        quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
    }
    return quoted + '"';
}

// The figures of a line, in the columns' order.
std::vector<std::string> Figures(const History::DaySummary& day) {
    // This order must match the headings in ReportTable and the CSV header line.
    return {std::to_string(day.rounds),    std::to_string(day.won),
            std::to_string(day.lost),      std::to_string(day.experience),
            std::to_string(day.tasksDone), std::to_string(day.tasksFailed)};
}

} // namespace

std::string ReportTable(const std::vector<History::DaySummary>& days) {
    const std::vector<std::string> headings = {Tr("rounds"),     Tr("won"),  Tr("lost"),
                                               Tr("experience"), Tr("done"), Tr("failed")};
    History::DaySummary total;
    total.day = Tr("total");
    // The day column is at least 10 cells wide, or wider when the translated word for total needs
    // more.
    std::size_t dayWidth = std::max<std::size_t>(10, TerminalWidth(total.day));
    // Two cells is the width of the "QQ" heading; longer account numbers widen it by their byte
    // length.
    std::size_t qqWidth = 2;
    std::vector<std::size_t> widths;
    for (const std::string& heading : headings) {
        // Each figure column is at least 4 cells wide, or as wide as its translated heading.
        widths.push_back(std::max<std::size_t>(4, TerminalWidth(heading)));
    }
    for (const History::DaySummary& day : days) {
        qqWidth = std::max(qqWidth, day.qq.size());
        total.rounds += day.rounds;
        total.won += day.won;
        total.lost += day.lost;
        total.experience += day.experience;
        total.tasksDone += day.tasksDone;
        total.tasksFailed += day.tasksFailed;
    }
    const std::vector<std::string> totals = Figures(total);
    // Columns are widened to the totals' digits only; the day lines are not measured here.
    for (std::size_t i = 0; i < totals.size(); ++i) {
        widths[i] = std::max(widths[i], totals[i].size());
    }
    const auto line = [&](const std::string& day, const std::string& qq,
                          const std::vector<std::string>& cells, const std::string& failed) {
        std::string text = PadToWidth(day, dayWidth) + ' ' + PadToWidth(qq, qqWidth);
        for (std::size_t i = 0; i < cells.size(); ++i) {
            const std::size_t used = TerminalWidth(cells[i]);
            // Right-aligns the cell: in a column 6 wide, "42" gets four spaces before it. A cell
            // wider than its column gets no padding, and the subtraction cannot underflow.
            text += ' ' + std::string(widths[i] > used ? widths[i] - used : 0, ' ') + cells[i];
        }
        if (!failed.empty()) {
            // The failed task names follow after two spaces, only on lines that have some.
            text += "  " + failed;
        }
        // Trailing blanks of a padded last column are no part of the line.
        text.erase(text.find_last_not_of(' ') + 1);
        return text + '\n';
    };
    // The header passes the headings as cells, so they are right-aligned like the figures.
    std::string table = line(Tr("day"), "QQ", headings, Tr("failed tasks"));
    for (const History::DaySummary& day : days) {
        table += line(day.day, day.qq, Figures(day), Joined(day.failedTasks, ", "));
    }
    // The totals line leaves the QQ and failed-task columns empty.
    table += line(total.day, "", totals, "");
    return table;
}

std::string ReportCsv(const std::vector<History::DaySummary>& days) {
    // CRLF line ends follow RFC 4180. The day is written unquoted.
    std::string csv = "day,qq,rounds,won,lost,experience,tasks_done,tasks_failed,failed_tasks\r\n";
    for (const History::DaySummary& day : days) {
        csv += day.day + ',' + Field(day.qq);
        for (const std::string& figure : Figures(day)) {
            csv += ',' + figure;
        }
        csv += ',' + Field(Joined(day.failedTasks, " ")) + "\r\n";
    }
    return csv;
}

int ReportCommand(const Options& options, const std::string& accountFile, Console& console) {
    // The history file's path comes from the account file's path.
    const std::string path = History::HistoryPathFor(accountFile);
    std::vector<History::DaySummary> days;
    // A report makes no history: without one, it shows the empty table.
    if (std::error_code error; std::filesystem::exists(path, error)) {
        std::string notice;
        const std::unique_ptr<History::Store> store = History::Store::Open(path, notice);
        // A notice can come even when the store opens, so it is said before the store is checked.
        if (!notice.empty()) {
            console.err << "korvel-daily: " << notice << '\n';
        }
        if (!store) {
            return ExitSomeDidNot;
        }
        const std::int64_t now = std::chrono::duration_cast<std::chrono::seconds>(
                                     std::chrono::system_clock::now().time_since_epoch())
                                     .count();
        // With exactly one account named, the store is asked for that account alone; otherwise an
        // empty name is passed.
        days = store->Days(History::DaysBack(now, options.days),
                           options.accounts.size() == 1 ? Utf16ToUtf8(options.accounts[0]) : "");
        // With several accounts named, every read day is kept only when its QQ, turned to UTF-16,
        // is among them.
        if (options.accounts.size() > 1) {
            std::erase_if(days, [&](const History::DaySummary& day) {
                return std::find(options.accounts.begin(), options.accounts.end(),
                                 Utf8ToUtf16(day.qq)) == options.accounts.end();
            });
        }
    } else {
        console.err << TrArgs("korvel-daily: there is no history at %1 yet; each round adds to it",
                              {path})
                    << '\n';
    }
    // Without a history, the table still prints its header and a totals line, and the CSV prints
    // only its header.
    console.out << (options.csv ? ReportCsv(days) : ReportTable(days));
    return ExitAllRan;
}

} // namespace KorvelSoft::Daily
