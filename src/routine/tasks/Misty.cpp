// SPDX-License-Identifier: GPL-3.0-or-later
// misty: 幻境's one attempt of the day. Enters the account's chosen stage (the last open when it
// chose none or one not open), fights up to five times, stopping at the first fight that earns
// no points (lost), claims the boxes that wait, and leaves.
#include "game/Climbs.h"
#include "platform/Format.h"
#include "platform/Text.h"
#include "routine/Claim.h"
#include "routine/TaskTable.h"

#include <string>

namespace {

constexpr int MostFights = 5;

} // namespace

TaskOutcome ClimbMisty(TaskRun& run) {
    UserData& session = run.session;
    const Answer<Entity::Misty> misty =
        Ask<Entity::Misty>(run, u"读取幻境", VIDUZRequest::CmdMisty);
    if (!misty.done) {
        return misty.outcome;
    }
    if (misty.done->AttemptUsed()) {
        return TaskOutcome::Nothing;
    }
    const std::optional<int> stage = misty.done->StageFor(run.choices.mistyStage);
    if (!stage) {
        LogUnreadable(session, u"读取幻境", *misty.done, {"stage_num", "max_stage"});
        return TaskOutcome::Failed;
    }
    const ClaimResult start = SendClaim(run, KorvelSoft::Format(u"进入幻境（第%d关）", *stage),
                                        VIDUZRequest::CmdMistyStart, *stage);
    if (start.outcome != TaskOutcome::Claimed) {
        return start.outcome;
    }
    bool failed = false;
    int lost = 0;
    int fights = 0;
    while (fights < MostFights) {
        const Answer<Entity::Result> fight = Ask(run, u"幻境挑战", VIDUZRequest::CmdMistyFight);
        if (!fight.done) {
            failed = failed || fight.outcome == TaskOutcome::Failed;
            if (fight.final) {
                return TaskOutcome::Failed;
            }
            break;
        }
        ++fights;
        const std::string points = fight.done->GetText("reward_points");
        session.LogFormat(ltInfo, u"幻境第%d战：%s（积分%s）", fights, fight.done->GetMsg(),
                          KorvelSoft::AnsiToUtf16(points));
        if (points == "0") {
            ++lost;
            break;
        }
    }
    // Only "0" points is known to mean a defeat; other points are counted as neither.
    if (fights > 0) {
        session.LogFormat(ltInfo, u"幻境：挑战%d次，负%d场", fights, lost);
    }
    for (Entity::MistyBox* box : *misty.done->GetBoxes()) {
        const std::optional<int> id = box->Id();
        if (!box->Waiting() || !id) {
            continue;
        }
        const ClaimResult reward = SendClaim(run, KorvelSoft::Format(u"领取幻境宝箱（%d）", *id),
                                             VIDUZRequest::CmdMistyBox, *id);
        failed = failed || reward.outcome == TaskOutcome::Failed;
        if (reward.stop) {
            return TaskOutcome::Failed;
        }
    }
    const ClaimResult leave = SendClaim(run, u"离开幻境", VIDUZRequest::CmdMistyReturn);
    failed = failed || leave.outcome == TaskOutcome::Failed;
    return ClaimsOutcome(true, failed);
}
