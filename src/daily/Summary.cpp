// SPDX-License-Identifier: GPL-3.0-or-later
#include "daily/Summary.h"

#include "platform/Text.h"
#include "platform/Translate.h"

#include <algorithm>
#include <functional>
#include <utility>

namespace KorvelSoft::Daily {
namespace {

// A task's mark in the summary.
const char* Mark(TaskOutcome outcome) {
    switch (outcome) {
    case TaskOutcome::Claimed:
        return Tr("yes");
    case TaskOutcome::Nothing:
        return Tr("no");
    case TaskOutcome::Off:
        return Tr("off");
    case TaskOutcome::Failed:
        break;
    }
    return Tr("fail");
}

std::string StatusText(const AccountOutcome& outcome) {
    switch (outcome.status) {
    case AccountStatus::Ran:
        return outcome.round.relogged ? Tr("logged in (again after it expired)") : Tr("logged in");
    case AccountStatus::NeedsCaptcha:
    case AccountStatus::RunningElsewhere:
        return Printable(outcome.why);
    case AccountStatus::Failed:
        break;
    }
    return TrArgs("failed: %1", {Printable(outcome.why)});
}

// Cells are right-aligned by their width on a terminal, so that translated headings and marks
// (two columns for each Chinese character) still line up.
void Cell(std::string& row, std::string_view text, std::size_t width) {
    row += ' ';
    const std::size_t used = TerminalWidth(text);
    row.append(width > used ? width - used : 0, ' ');
    row += text;
}

// A column of the summary: its heading, its least width, and its cell for an account.
struct Column {
    std::string heading;
    std::size_t least;
    std::function<std::string(const AccountOutcome&)> cell;
};

// A figure of the round, "-" for an account that never logged in (and, with unknownBelowZero, for
// a value below zero: no stamina was read).
Column Figure(const char* heading, std::size_t least, long long (*read)(const DailyRoundResult&),
              bool unknownBelowZero = false) {
    return {heading, least, [read, unknownBelowZero](const AccountOutcome& o) {
                const long long value = read(o.round);
                return o.loggedIn && !(unknownBelowZero && value < 0) ? std::to_string(value)
                                                                      : std::string("-");
            }};
}

// The fights won and lost, the experience and the stamina left; won and lost at least wonWidth
// wide.
std::vector<Column> FigureColumns(std::size_t wonWidth) {
    return {Figure(Tr("won"), wonWidth,
                   [](const DailyRoundResult& r) -> long long { return r.fightsWon; }),
            Figure(Tr("lost"), wonWidth,
                   [](const DailyRoundResult& r) -> long long { return r.fightsLost; }),
            Figure(Tr("experience"), 10, [](const DailyRoundResult& r) { return r.experience; }),
            Figure(
                Tr("stamina"), 7, [](const DailyRoundResult& r) -> long long { return r.stamina; },
                true)};
}

// A header and a row per account: the QQ number, the columns, each right-aligned in its width
// (its heading's, at least its least), and the result text.
std::string Table(const std::vector<AccountOutcome>& outcomes, const std::vector<Column>& columns,
                  std::string (*result)(const AccountOutcome&)) {
    std::size_t qqWidth = 2;
    for (const AccountOutcome& outcome : outcomes) {
        qqWidth = std::max(qqWidth, outcome.qq.size());
    }
    std::vector<std::size_t> widths;
    for (const Column& column : columns) {
        widths.push_back(std::max(column.least, TerminalWidth(column.heading)));
    }
    std::string table = PadToWidth("QQ", qqWidth);
    for (std::size_t i = 0; i < columns.size(); ++i) {
        Cell(table, columns[i].heading, widths[i]);
    }
    table += std::string("  ") + Tr("result") + '\n';
    for (std::size_t row = 0; row < outcomes.size(); ++row) {
        table += PadToWidth(Utf16ToUtf8(outcomes[row].qq), qqWidth);
        for (std::size_t i = 0; i < columns.size(); ++i) {
            Cell(table, columns[i].cell(outcomes[row]), widths[i]);
        }
        table += "  " + result(outcomes[row]) + '\n';
    }
    return table;
}

// A column per task that any account was to run, as wide as its name and its widest mark.
std::string WideTable(const std::vector<AccountOutcome>& outcomes) {
    DailyTaskSet tasks;
    for (const AccountOutcome& outcome : outcomes) {
        tasks |= outcome.tasks;
    }
    std::size_t markWidth = TerminalWidth(Tr("off"));
    for (const TaskOutcome mark :
         {TaskOutcome::Claimed, TaskOutcome::Nothing, TaskOutcome::Failed}) {
        markWidth = std::max(markWidth, TerminalWidth(Mark(mark)));
    }
    std::vector<Column> columns = FigureColumns(5);
    for (const TaskRow& row : DailyTasks) {
        const auto task = static_cast<std::size_t>(row.id);
        if (tasks[task]) {
            columns.push_back({std::string(row.name), std::max<std::size_t>(4, markWidth),
                               [task](const AccountOutcome& o) -> std::string {
                                   if (o.loggedIn) {
                                       return Mark(o.round.outcomes[task]);
                                   }
                                   return o.tasks[task] ? "-" : Tr("off");
                               }});
        }
    }
    return Table(outcomes, columns, &StatusText);
}

// The counts of the tasks' outcomes in place of a column each.
std::string CountTable(const std::vector<AccountOutcome>& outcomes) {
    const std::pair<const char*, TaskOutcome> counted[] = {{Tr("claimed"), TaskOutcome::Claimed},
                                                           {Tr("nothing"), TaskOutcome::Nothing},
                                                           {Tr("off"), TaskOutcome::Off},
                                                           {Tr("failed"), TaskOutcome::Failed}};
    std::vector<Column> columns = FigureColumns(4);
    for (const auto& [heading, counts] : counted) {
        const TaskOutcome kind = counts;
        columns.push_back(
            {heading, 3, [kind](const AccountOutcome& o) -> std::string {
                 const auto& marks = o.round.outcomes;
                 if (o.loggedIn) {
                     return std::to_string(std::count(marks.begin(), marks.end(), kind));
                 }
                 // Before a login nothing ran: only the tasks switched off are
                 // known.
                 return kind == TaskOutcome::Off ? std::to_string(DailyTaskCount - o.tasks.count())
                                                 : "-";
             }});
    }
    return Table(outcomes, columns, &ResultText);
}

} // namespace

std::string FailedTasksText(const AccountOutcome& outcome) {
    std::string names;
    if (!outcome.loggedIn) {
        return names;
    }
    for (const TaskRow& row : DailyTasks) {
        if (outcome.round.Outcome(row.id) == TaskOutcome::Failed) {
            names += (names.empty() ? "" : ", ") + std::string(row.name);
        }
    }
    return names.empty() ? names : TrArgs("; failed tasks: %1", {names});
}

std::string ResultText(const AccountOutcome& outcome) {
    return StatusText(outcome) + FailedTasksText(outcome);
}

std::string SummaryTable(const std::vector<AccountOutcome>& outcomes, bool wide) {
    return wide ? WideTable(outcomes) : CountTable(outcomes);
}

} // namespace KorvelSoft::Daily
