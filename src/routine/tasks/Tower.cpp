// SPDX-License-Identifier: GPL-3.0-or-later
// tower: 斗神塔 on today's free attempt only. A lost or cleared run is ended; a new run starts
// only while the free attempt is left; floors are fought one by one with the game's pause
// between them (a stop ends the pause at once), never revived. Every tenth floor is shared, the
// shares' gifts are claimed at the end, and each floor's outcome is read from the fight records.
#include "game/Climbs.h"
#include "platform/Format.h"
#include "platform/Waiting.h"
#include "routine/Claim.h"
#include "routine/FightOutcomes.h"
#include "routine/TaskTable.h"

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

namespace {

// Floors fought in one round at most.
constexpr int MostFloors = 100;
// Shares are made after every this many floors.
constexpr int FloorsPerShare = 10;
// The game's answer to a share once today's shares are spent.
constexpr std::u16string_view ShareLimit = u"您今日的分享次数已达上限";

struct Floor {
    int floor;
    std::string repid;
};

// Waits seconds in short slices; false, at once, when the session is stopped meanwhile (the
// window closing, a signal).
bool WaitUnlessStopped(UserData& session, int seconds) {
    using std::chrono::milliseconds;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!session.IsStopped()) {
        const auto left =
            std::chrono::duration_cast<milliseconds>(end - std::chrono::steady_clock::now());
        if (left <= milliseconds::zero()) {
            return true;
        }
        KorvelSoft::PauseFor(std::min(left, milliseconds(50)));
    }
    return false;
}

// Shares each share the game offers, until today's shares are spent.
void ShareFloors(TaskRun& run, ClaimTally& tally) {
    const Answer<Entity::ShareList> list =
        Ask<Entity::ShareList>(run, u"读取分享", VIDUZRequest::CmdShares);
    if (!list.done) {
        tally.Missed(list);
        return;
    }
    for (Entity::Share* share : *list.done->GetShares()) {
        const std::optional<int> type = share->Type();
        if (!share->CanShare() || !type) {
            continue;
        }
        const std::unique_ptr<Entity::Result> reply(
            run.session.Request->Query<Entity::Result>(VIDUZRequest::CmdShare, *type));
        if (!reply) {
            tally.failed = true;
            tally.stop = run.session.StopWhenExpired();
            return;
        }
        if (std::u16string_view(reply->GetMsg()).starts_with(ShareLimit)) {
            run.session.LogFormat(ltInfo, u"分享：%s", reply->GetMsg());
            return;
        }
        const ClaimResult shared = ClaimReply(run, reply.get(), u"分享");
        tally.Add(shared);
        if (tally.stop) {
            return;
        }
    }
}

// Claims the gifts of today's shares that wait.
void ClaimShareGifts(TaskRun& run, ClaimTally& tally) {
    const Answer<Entity::ShareList> gifts =
        Ask<Entity::ShareList>(run, u"读取分享奖励", VIDUZRequest::CmdShareGifts);
    if (!gifts.done) {
        tally.Missed(gifts);
        return;
    }
    if (gifts.done->GiftsDone()) {
        return;
    }
    for (Entity::Share* gift : *gifts.done->GetShares()) {
        const std::optional<int> type = gift->GiftType();
        if (!gift->GiftWaiting() || !type) {
            continue;
        }
        const ClaimResult claim =
            SendClaim(run, u"领取分享奖励", VIDUZRequest::CmdShareGift, *type);
        tally.Add(claim);
        if (tally.stop) {
            return;
        }
    }
}

// Logs each floor's outcome from the fight records, and the tally of wins and defeats the
// records' texts tell.
void LogOutcomes(TaskRun& run, const std::vector<Floor>& floors, ClaimTally& tally) {
    const Answer<Entity::FightRecords> records =
        Ask<Entity::FightRecords>(run, u"读取斗神塔战报", VIDUZRequest::CmdTowerRecords);
    if (!records.done) {
        tally.Missed(records);
        return;
    }
    std::vector<RecordedFight> fights;
    for (const Floor& floor : floors) {
        fights.push_back({KorvelSoft::Format(u"斗神塔第%d层", floor.floor), floor.repid});
    }
    const FightTally outcomes = LogRecordedFights(run.session, *records.done, fights);
    run.session.LogFormat(ltInfo, u"斗神塔：挑战%d层，胜%d场，负%d场",
                          static_cast<int>(floors.size()), outcomes.won, outcomes.lost);
}

} // namespace

TaskOutcome ClimbTower(TaskRun& run) {
    UserData& session = run.session;
    Answer<Entity::TowerState> state =
        Ask<Entity::TowerState>(run, u"读取斗神塔", VIDUZRequest::CmdTowerState);
    if (!state.done) {
        return state.outcome;
    }
    ClaimTally tally;
    std::vector<Floor> floors;
    for (;;) {
        const std::string status = state.done->Status();
        const std::optional<int> floor = state.done->Floor();
        if (status == "2" || status == "3") {
            const ClaimResult end =
                SendClaim(run, status == "2" ? u"斗神塔挑战失败" : u"斗神塔已通关",
                          VIDUZRequest::CmdTowerEnd);
            tally.failed = tally.failed || end.outcome == TaskOutcome::Failed;
            tally.stop = end.stop;
            break;
        }
        if (status != "1" || !floor) {
            LogUnreadable(session, u"读取斗神塔", *state.done, {"status", "cur_layer"});
            tally.failed = true;
            break;
        }
        // No run under way and the free attempt used: a new run would cost.
        if (*floor == 0 && state.done->FreeAttemptUsed()) {
            break;
        }
        if (static_cast<int>(floors.size()) == MostFloors) {
            break;
        }
        if (!WaitUnlessStopped(session, state.done->WaitSeconds())) {
            return ClaimsOutcome(!floors.empty(), false);
        }
        const Answer<Entity::Result> fight = Ask(run, u"斗神塔挑战", VIDUZRequest::CmdTowerFight);
        if (!fight.done) {
            tally.Missed(fight);
            break;
        }
        floors.push_back({*floor + 1, fight.done->GetText("repid")});
        if (floors.size() % FloorsPerShare == 0) {
            ShareFloors(run, tally);
            if (tally.stop) {
                break;
            }
        }
        state = Ask<Entity::TowerState>(run, u"读取斗神塔", VIDUZRequest::CmdTowerState);
        if (!state.done) {
            tally.Missed(state);
            break;
        }
    }
    if (!tally.stop && floors.size() >= FloorsPerShare) {
        ClaimShareGifts(run, tally);
    }
    if (!tally.stop && !floors.empty()) {
        LogOutcomes(run, floors, tally);
    }
    return ClaimsOutcome(tally.claimed || !floors.empty(), tally.failed);
}
