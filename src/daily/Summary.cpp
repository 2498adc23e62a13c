// SPDX-License-Identifier: GPL-3.0-or-later
#include "daily/Summary.h"

#include "platform/Text.h"
#include "platform/Translate.h"

#include <algorithm>
#include <array>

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

// A column per task that any account was to run.
std::string WideTable(const std::vector<AccountOutcome>& outcomes) {
    std::size_t qqWidth = 2;
    DailyTaskSet columns;
    for (const AccountOutcome& outcome : outcomes) {
        qqWidth = std::max(qqWidth, outcome.qq.size());
        columns |= outcome.tasks;
    }
    // A task's column is as wide as its name and its widest mark.
    const auto width = [](std::size_t task) {
        std::size_t widest =
            std::max(TerminalWidth(DailyTasks[task].name), TerminalWidth(Tr("off")));
        for (const TaskOutcome mark :
             {TaskOutcome::Claimed, TaskOutcome::Nothing, TaskOutcome::Failed}) {
            widest = std::max(widest, TerminalWidth(Mark(mark)));
        }
        return std::max<std::size_t>(4, widest);
    };
    const char* const headings[] = {Tr("won"), Tr("lost"), Tr("experience"), Tr("stamina")};
    std::size_t figureWidths[] = {5, 5, 10, 7};
    for (std::size_t i = 0; i < 4; ++i) {
        figureWidths[i] = std::max(figureWidths[i], TerminalWidth(headings[i]));
    }
    std::string table = PadToWidth("QQ", qqWidth);
    for (std::size_t i = 0; i < 4; ++i) {
        Cell(table, headings[i], figureWidths[i]);
    }
    for (std::size_t task = 0; task < DailyTaskCount; ++task) {
        if (columns[task]) {
            Cell(table, DailyTasks[task].name, width(task));
        }
    }
    table += std::string("  ") + Tr("result") + '\n';
    for (const AccountOutcome& outcome : outcomes) {
        const std::string qq = Utf16ToUtf8(outcome.qq);
        const DailyRoundResult& r = outcome.round;
        table += PadToWidth(qq, qqWidth);
        const std::string figures[] = {
            outcome.loggedIn ? std::to_string(r.fightsWon) : "-",
            outcome.loggedIn ? std::to_string(r.fightsLost) : "-",
            outcome.loggedIn ? std::to_string(r.experience) : "-",
            outcome.loggedIn && r.stamina >= 0 ? std::to_string(r.stamina) : "-"};
        for (std::size_t i = 0; i < 4; ++i) {
            Cell(table, figures[i], figureWidths[i]);
        }
        for (std::size_t task = 0; task < DailyTaskCount; ++task) {
            if (columns[task]) {
                Cell(table,
                     outcome.loggedIn ? Mark(r.outcomes[task])
                                      : (outcome.tasks[task] ? "-" : Tr("off")),
                     width(task));
            }
        }
        table += "  " + StatusText(outcome) + '\n';
    }
    return table;
}

// The counts of the tasks' outcomes in place of a column each.
std::string CountTable(const std::vector<AccountOutcome>& outcomes) {
    std::size_t qqWidth = 2;
    for (const AccountOutcome& outcome : outcomes) {
        qqWidth = std::max(qqWidth, outcome.qq.size());
    }
    const std::array<const char*, 8> headings = {Tr("won"),     Tr("lost"),    Tr("experience"),
                                                 Tr("stamina"), Tr("claimed"), Tr("nothing"),
                                                 Tr("off"),     Tr("failed")};
    std::array<std::size_t, 8> widths = {4, 4, 10, 7, 3, 3, 3, 3};
    for (std::size_t i = 0; i < headings.size(); ++i) {
        widths[i] = std::max(widths[i], TerminalWidth(headings[i]));
    }
    std::string table = PadToWidth("QQ", qqWidth);
    for (std::size_t i = 0; i < headings.size(); ++i) {
        Cell(table, headings[i], widths[i]);
    }
    table += std::string("  ") + Tr("result") + '\n';
    constexpr TaskOutcome counted[] = {TaskOutcome::Claimed, TaskOutcome::Nothing, TaskOutcome::Off,
                                       TaskOutcome::Failed};
    for (const AccountOutcome& outcome : outcomes) {
        const DailyRoundResult& r = outcome.round;
        const bool in = outcome.loggedIn;
        std::array<std::string, 8> cells = {in ? std::to_string(r.fightsWon) : "-",
                                            in ? std::to_string(r.fightsLost) : "-",
                                            in ? std::to_string(r.experience) : "-",
                                            in && r.stamina >= 0 ? std::to_string(r.stamina) : "-"};
        for (std::size_t i = 0; i < 4; ++i) {
            if (!in) {
                // Before a login nothing ran: only the tasks switched off are known.
                cells[4 + i] = counted[i] == TaskOutcome::Off
                                   ? std::to_string(DailyTaskCount - outcome.tasks.count())
                                   : "-";
                continue;
            }
            cells[4 + i] =
                std::to_string(std::count(r.outcomes.begin(), r.outcomes.end(), counted[i]));
        }
        table += PadToWidth(Utf16ToUtf8(outcome.qq), qqWidth);
        for (std::size_t i = 0; i < cells.size(); ++i) {
            Cell(table, cells[i], widths[i]);
        }
        table += "  " + ResultText(outcome) + '\n';
    }
    return table;
}

} // namespace

std::string FailedTasks(const AccountOutcome& outcome) {
    std::string names;
    if (!outcome.loggedIn) {
        return names;
    }
    for (const TaskRow& row : DailyTasks) {
        if (outcome.round.Outcome(row.id) == TaskOutcome::Failed) {
            names += (names.empty() ? "" : ", ") + std::string(row.name);
        }
    }
    return names;
}

std::string ResultText(const AccountOutcome& outcome) {
    std::string text = StatusText(outcome);
    if (const std::string failed = FailedTasks(outcome); !failed.empty()) {
        text += TrArgs("; failed tasks: %1", {failed});
    }
    return text;
}

std::string SummaryTable(const std::vector<AccountOutcome>& outcomes, bool wide) {
    return wide ? WideTable(outcomes) : CountTable(outcomes);
}

} // namespace KorvelSoft::Daily
