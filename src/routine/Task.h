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
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

// What a task did in a round: it was switched off, had nothing to claim, claimed something, or
// failed (a refusal, no reply, an expired login).
enum class TaskOutcome { Off, Nothing, Claimed, Failed };

// The tasks, in the order of the task table's rows; Count is none, it counts them.
enum class DailyTask {
    Gift,
    Exp,
    DailyGift,
    Award,
    Tasks,
    Guild,
    Fight,
    Potions,
    Bag,
    Chest,
    Wish,
    Calendar,
    Claw,
    Wheel,
    LoginGift,
    Faction,
    Feed,
    Tower,
    Lilian,
    Zodiac,
    Misty,
    Cargo,
    Mine,
    Liveness,
    Count
};
inline constexpr std::size_t DailyTaskCount = static_cast<std::size_t>(DailyTask::Count);

// Which tasks a round runs, indexed by DailyTask.
using DailyTaskSet = std::bitset<DailyTaskCount>;

// The account's choices inside its tasks, kept with its switches in the account file; an
// account without them gets these defaults.
struct TaskChoices {
    // bag: further item ids to open, and ids never to touch (beside those never touched anyway).
    std::vector<int> bagOpen;
    std::vector<int> bagKeep;
    // feed: the names of the items to feed the guild's guardian with.
    std::vector<std::u16string> feed;
    // zodiac: the scene to sweep, misty: the stage to enter; 0 for the game's default (the
    // highest scene open, the last stage open).
    int zodiacScene = 0;
    int mistyStage = 0;
    // mine: the floor (1 to 5) and the mode (1 to 3) to open the guild's mine on; 0, or one out
    // of range, for the first.
    int mineFloor = 0;
    int mineMode = 0;
    // lilian: the boss maps to fight, in this order; empty for the game's own order (2 to 10).
    std::vector<int> lilianBosses;
};

// lilian's boss maps, numbered in the game's order.
inline constexpr int FirstBossMap = 2;
inline constexpr int LastBossMap = 10;

// The boss maps of a chosen list, in its order: those from FirstBossMap to LastBossMap, each
// once.
std::vector<int> BossMaps(const std::vector<int>& chosen);

// What the round hands a task's run function: the session, the round's options a task reads,
// and, for a task that runs its commands as steps of their own, the round's step (which logs in
// again once when the login expired and repeats the command).
class TaskRun {
public:
    TaskRun(UserData& user, int most, const TaskChoices& chosen)
        : session(user), potions(most), choices(chosen) {}
    TaskRun(const TaskRun&) = delete;
    TaskRun& operator=(const TaskRun&) = delete;

    UserData& session;
    // Stamina potions the round may use at most.
    const int potions;
    // The account's choices inside its tasks.
    const TaskChoices& choices;

    // Runs one command of the task as a step of the round; false when the round ends here (the
    // login is lost for good, or the session was stopped).
    virtual bool Step(const std::function<void()>& action) = 0;
    // A step has ended the round.
    virtual bool Ended() const = 0;
    // Runs another task as a step of this one (the potions' fights), its outcome counted with
    // that task's own, even when that task is switched off; false when the round ends here.
    virtual bool Also(DailyTask task) = 0;
    // The game said it is under maintenance: the round ends after this task, and its result
    // says why.
    virtual void StopForMaintenance() = 0;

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

// What a reply's "result" says, as the newer features answer: done ("0"); the feature is not
// open now ("-102", or "-1" with a text that says so, e.g. "当前不在活动时间!"), which is nothing
// to do; the game is under maintenance ("-10086"), which ends the round; or any other refusal.
enum class ReplyKind { Done, NotOpen, Maintenance, Refused };

ReplyKind KindOf(const Entity::Result& reply);

// A task's answer to a reply that is not "0", logged with the game's own text after what (the
// step, e.g. u"开启宝箱"): a feature not open now is nothing to do, said once as information;
// maintenance ends the round; any other refusal fails the task.
TaskOutcome Unclaimed(TaskRun& run, Entity::Result& reply, std::u16string_view what);

// Logs, as an error, a reply whose fields cannot be read, quoting each of them:
// "<what>失败：无法识别的回复（name：value，name：value）".
void LogUnreadable(UserData& session, std::u16string_view what,
                   const KorvelSoft::Json::TJson& reply, std::initializer_list<const char*> fields);

// A command that brought no reply: the expired login says so itself (StopWhenExpired), and
// the task has failed either way.
inline TaskOutcome NoReply(TaskRun& run) {
    run.session.StopWhenExpired();
    return TaskOutcome::Failed;
}
