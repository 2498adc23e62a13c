// SPDX-License-Identifier: GPL-3.0-or-later
// wheel: one free turn of the wheel while the game counts a free turn left ("freeTimes" 1 or
// more); a turn that is not free costs the paid currency and is never sent.
#include "routine/Claim.h"
#include "routine/TaskTable.h"

#include <memory>

TaskOutcome TurnFreeWheel(TaskRun& run) {
    UserData& session = run.session;
    const std::unique_ptr<Entity::Result> wheel(
        session.Request->Query<Entity::Result>(VIDUZRequest::CmdWheel));
    if (!wheel) {
        return NoReply(run);
    }
    if (KindOf(*wheel) != ReplyKind::Done) {
        return Unclaimed(run, *wheel, u"读取神魔转盘");
    }
    const std::string free = wheel->GetText("freeTimes");
    if (free.empty() || free.size() > 6 ||
        free.find_first_not_of("0123456789") != std::string::npos) {
        LogUnreadable(session, u"读取神魔转盘", *wheel, {"freeTimes"});
        return TaskOutcome::Failed;
    }
    if (std::stoi(free) < 1) {
        return TaskOutcome::Nothing;
    }
    return SendClaim(run, u"神魔转盘免费转动", VIDUZRequest::CmdWheelTurn).outcome;
}
