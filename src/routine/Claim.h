// SPDX-License-Identifier: GPL-3.0-or-later
// One claim of a task that sends several: the command, its log entry with the game's own text,
// and whether the task must end there.
#pragma once

#include "routine/Task.h"

#include <memory>
#include <string_view>

// What one claim brought, and whether the task ends after it: the login expired, or the game is
// under maintenance (the round ends too).
struct ClaimResult {
    TaskOutcome outcome;
    bool stop;
};

// The reply to a claim (none when it brought none): a success is logged as "what：msg"; a reply
// that is not "0" is told as Unclaimed tells it.
inline ClaimResult ClaimReply(TaskRun& run, Entity::Result* reply, std::u16string_view what) {
    if (reply == nullptr) {
        return {TaskOutcome::Failed, run.session.StopWhenExpired()};
    }
    if (KindOf(*reply) == ReplyKind::Done) {
        run.session.LogFormat(ltInfo, u"%s：%s", what, reply->GetMsg());
        return {TaskOutcome::Claimed, false};
    }
    const TaskOutcome outcome = Unclaimed(run, *reply, what);
    return {outcome, KindOf(*reply) == ReplyKind::Maintenance};
}

// Sends command, filled with args, as a claim (ClaimReply).
template <class... Args>
ClaimResult SendClaim(TaskRun& run, std::u16string_view what, std::u16string_view command,
                      Args... args) {
    const std::unique_ptr<Entity::Result> reply(
        run.session.Request->Query<Entity::Result>(command, args...));
    return ClaimReply(run, reply.get(), what);
}
