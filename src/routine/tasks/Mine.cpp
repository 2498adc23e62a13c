// SPDX-License-Identifier: GPL-3.0-or-later
// mine: the guild's 矿洞. Claims the ranking's reward when it waits; opens the account's chosen
// floor and mode (the first of each by default) when no floor is open and the player may open
// one; fights today's three fights on the open floor, and reads each fight's outcome from the
// mine's fight records once, after the fights.
#include "game/Guilds.h"
#include "platform/Format.h"
#include "routine/Claim.h"
#include "routine/FightOutcomes.h"
#include "routine/TaskTable.h"

#include <optional>
#include <string>
#include <vector>

namespace {

// Fights a day, the game's free allowance.
constexpr int FightsPerDay = 3;

// Logs each fight's outcome from the records, and the tally of wins and defeats their texts
// tell.
void LogOutcomes(TaskRun& run, const std::vector<RecordedFight>& fights, ClaimTally& tally) {
    const Answer<Entity::MineRecords> records =
        Ask<Entity::MineRecords>(run, u"读取矿洞战报", VIDUZRequest::CmdMineRecords);
    if (!records.done) {
        tally.Missed(records);
        return;
    }
    const FightTally outcomes = LogRecordedFights(run.session, *records.done, fights);
    run.session.LogFormat(ltInfo, u"矿洞：挑战%d次，胜%d场，负%d场",
                          static_cast<int>(fights.size()), outcomes.won, outcomes.lost);
}

} // namespace

TaskOutcome FightInMine(TaskRun& run) {
    const Answer<Entity::Mine> mine = Ask<Entity::Mine>(run, u"读取矿洞", VIDUZRequest::CmdMine);
    if (!mine.done) {
        return mine.outcome;
    }
    const std::optional<int> fought = mine.done->Fights();
    const std::optional<int> floor = mine.done->Floor();
    if (!fought || !floor) {
        LogUnreadable(run.session, u"读取矿洞", *mine.done,
                      {"fight_times", "current_dungeon_floor"});
        return TaskOutcome::Failed;
    }
    ClaimTally tally;
    if (mine.done->RewardWaiting()) {
        const ClaimResult reward = SendClaim(run, u"领取矿洞奖励", VIDUZRequest::CmdMineReward);
        tally.Add(reward);
    }
    // A floor must be open to fight on: one that is, or one the player opens now.
    bool open = *floor != 0;
    if (!tally.stop && !open && mine.done->MayOpen()) {
        const int chosenFloor = Entity::Mine::FloorFor(run.choices.mineFloor);
        const int mode = Entity::Mine::ModeFor(run.choices.mineMode);
        const ClaimResult start =
            SendClaim(run, KorvelSoft::Format(u"开启矿洞（第%d层，模式%d）", chosenFloor, mode),
                      VIDUZRequest::CmdMineStart, chosenFloor, mode);
        tally.Add(start);
        open = start.outcome == TaskOutcome::Claimed;
    }
    std::vector<RecordedFight> fights;
    for (int done = *fought; open && !tally.stop && done < FightsPerDay; ++done) {
        const Answer<Entity::Result> fight = Ask(run, u"矿洞挑战", VIDUZRequest::CmdMineFight);
        if (!fight.done) {
            tally.Missed(fight);
            break;
        }
        fights.push_back({KorvelSoft::Format(u"矿洞第%d战", static_cast<int>(fights.size()) + 1),
                          fight.done->GetText("repid")});
    }
    if (!tally.stop && !fights.empty()) {
        LogOutcomes(run, fights, tally);
    }
    return ClaimsOutcome(tally.claimed || !fights.empty(), tally.failed);
}
