// SPDX-License-Identifier: GPL-3.0-or-later
// The daily routine of one session in one go: the start sequence when asked, then the tasks
// switched on, in RoundOrder (TaskTable.h), then a last read of the player info. Every task is
// the session's own action, with its requests and work-log entries. The window's menu and
// korvel-daily both run it.
#pragma once

#include "routine/TaskTable.h"
#include "session/Userdata.h"

#include <array>
#include <functional>

// What the round achieved, for a summary.
struct DailyRoundResult {
    int fightsWon = 0;
    int fightsLost = 0;
    long long experience = 0; // from the fights and the apprentices' claim
    bool giftClaimed = false;
    bool experienceClaimed = false;
    int potionsUsed = 0;
    int stamina = -1;         // left at the end, from the last player info; -1 when there is none
    int level = -1;           // the player's level at the end, likewise
    bool relogged = false;    // the login expired and was established again
    bool expired = false;     // the login expired and was not established again: the round stopped
    bool maintenance = false; // the game said it is under maintenance: the round stopped
    // Each task's outcome, indexed by DailyTask: Off when it was not to run, Failed when the
    // round stopped before it ran.
    std::array<TaskOutcome, DailyTaskCount> outcomes{};

    TaskOutcome Outcome(DailyTask task) const { return outcomes[static_cast<std::size_t>(task)]; }
};

struct DailyRoundOptions {
    // Run the session's start sequence first (player info and friend list).
    bool start = false;
    // The tasks to run; those on by default unless told otherwise.
    DailyTaskSet tasks = DefaultTasks();
    // Stamina potions to use at most.
    int potions = 0;
    // The account's choices inside its tasks.
    TaskChoices choices;
    // Gives the session a new login in place of the one that expired (UserData::ReplaceRequest)
    // and says whether it did. Called at most once per round; the command the expired login
    // refused is then sent once more. None: an expired login ends the round.
    std::function<bool(UserData&)> relogin;
};

// Runs the round on the session. A fight record whose experience cannot be read raises
// KorvelSoft::EConvertError, as the one-click fight does; the entries logged before it stay.
DailyRoundResult RunDailyRound(UserData& session, const DailyRoundOptions& options);

// Runs one task on the session alone, as one step without a re-login: for tests and tools.
TaskOutcome RunTask(DailyTask task, UserData& session, int potions = 0,
                    const TaskChoices& choices = {});
