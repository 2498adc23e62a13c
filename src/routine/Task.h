// SPDX-License-Identifier: GPL-3.0-or-later
// What a daily task is to the round: an id, a row of the task table (TaskTable.h) and a run
// function in a file of its own under tasks/. A run function reads a state, decides, claims, and
// logs every claim with the game's own text, as the window's buttons do; a command that brings
// no reply logs nothing, and an expired login posts the entry that says so.
#pragma once

#include "session/Userdata.h"

#include <bitset>
#include <cstddef>
#include <functional>
#include <string_view>

// What a task did in a round: it was switched off, had nothing to claim, claimed something, or
// failed (a refusal, no reply, an expired login).
enum class TaskOutcome { Off, Nothing, Claimed, Failed };

// The tasks, in the order of the task table's rows; Count is none, it counts them.
enum class DailyTask { Gift, Exp, DailyGift, Award, Tasks, Guild, Fight, Potions, Count };
inline constexpr std::size_t DailyTaskCount = static_cast<std::size_t>(DailyTask::Count);

// Which tasks a round runs, indexed by DailyTask.
using DailyTaskSet = std::bitset<DailyTaskCount>;

// What the round hands a task's run function: the session, the round's options a task reads,
// and, for a task that runs its commands as steps of their own, the round's step (which logs in
// again once when the login expired and repeats the command).
class TaskRun {
public:
    TaskRun(UserData& user, int most) : session(user), potions(most) {}
    TaskRun(const TaskRun&) = delete;
    TaskRun& operator=(const TaskRun&) = delete;

    UserData& session;
    // Stamina potions the round may use at most.
    const int potions;

    // Runs one command of the task as a step of the round; false when the round ends here (the
    // login is lost for good, or the session was stopped).
    virtual bool Step(const std::function<void()>& action) = 0;
    // A step has ended the round.
    virtual bool Ended() const = 0;
    // Runs another task as a step of this one (the potions' fights), its outcome counted with
    // that task's own, even when that task is switched off; false when the round ends here.
    virtual bool Also(DailyTask task) = 0;

protected:
    ~TaskRun() = default;
};

// A task's run function.
using TaskFunction = TaskOutcome (*)(TaskRun&);

// The stamina the session's last player info shows; -1 when it has none.
inline long long Stamina(const UserData& session) {
    return session.UserInfo ? session.UserInfo->GetBaseInfo()->GetInt("sp") : -1;
}

// A claim the player info offers (the gift, the apprentices' experience): none offered is
// nothing to claim; claimed when the session's tally of such claims grew.
inline TaskOutcome ClaimWhenOffered(UserData& session, bool (*offered)(Entity::UserInfo&),
                                    void (UserData::*claim)(), int UserData::Tally::*claims) {
    if (!session.UserInfo) {
        return TaskOutcome::Failed;
    }
    if (!offered(*session.UserInfo)) {
        return TaskOutcome::Nothing;
    }
    const int before = session.Done.*claims;
    (session.*claim)();
    return session.Done.*claims > before ? TaskOutcome::Claimed : TaskOutcome::Failed;
}

// The outcome of a task that sent its claims: something claimed wins over a failure.
constexpr TaskOutcome ClaimsOutcome(bool claimed, bool failed) {
    return claimed ? TaskOutcome::Claimed : failed ? TaskOutcome::Failed : TaskOutcome::Nothing;
}
