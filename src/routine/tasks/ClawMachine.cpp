// SPDX-License-Identifier: GPL-3.0-or-later
// claw: the claw machine's one free grab of the day, sent only when the game says today's grab
// is free ("isFree" "1"); a grab that is not free costs the paid currency and is never sent.
#include "routine/Claim.h"
#include "routine/TaskTable.h"

#include <memory>

TaskOutcome GrabFreeClaw(TaskRun& run) {
    UserData& session = run.session;
    const std::unique_ptr<Entity::Result> machine(
        session.Request->Query<Entity::Result>(VIDUZRequest::CmdClaw));
    if (!machine) {
        return NoReply(run);
    }
    if (KindOf(*machine) != ReplyKind::Done) {
        return Unclaimed(run, *machine, u"读取娃娃机");
    }
    const std::string free = machine->GetText("isFree");
    if (free == "0") {
        return TaskOutcome::Nothing;
    }
    if (free != "1") {
        LogUnreadable(session, u"读取娃娃机", *machine, {"isFree"});
        return TaskOutcome::Failed;
    }
    return SendClaim(run, u"娃娃机免费抓取", VIDUZRequest::CmdClawGrab).outcome;
}
