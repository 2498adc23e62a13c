// SPDX-License-Identifier: GPL-3.0-or-later
#include "routine/TaskTable.h"

#include <string>

std::optional<DailyTask> DailyTaskByName(std::string_view name) {
    for (const TaskRow& row : DailyTasks) {
        // An exact, case-sensitive match on the lower-case row names; the first matching row wins.
        if (row.name == name) {
            return row.id;
        }
    }
    return std::nullopt;
}

DailyTaskSet DefaultTasks() {
    DailyTaskSet tasks;
    for (const TaskRow& row : DailyTasks) {
        // Every row sets its own bit, so a task's default comes only from its row's onByDefault.
        tasks[static_cast<std::size_t>(row.id)] = row.onByDefault;
    }
    return tasks;
}

std::string TaskNameList(std::string_view sep) {
    std::string names;
    for (const TaskRow& row : DailyTasks) {
        if (!names.empty()) {
            names += sep;
        }
        names += row.name;
    }
    return names;
}
