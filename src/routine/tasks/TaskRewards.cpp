// SPDX-License-Identifier: GPL-3.0-or-later
// tasks: claims the reward of every finished task of the task list ("cmd=task", "status" "3").
#include "routine/TaskTable.h"

#include <memory>

TaskOutcome ClaimTaskRewards(TaskRun& run) {
    UserData& session = run.session;
    const std::unique_ptr<Entity::TaskList> list(
        session.Request->Query<Entity::TaskList>(VIDUZRequest::CmdTasks));
    if (!list) {
        session.StopWhenExpired();
        return TaskOutcome::Failed;
    }
    // A list the game refuses is logged with its message and fails before any claim is sent.
    if (!list->IsSuccess()) {
        session.LogFormat(ltError, u"读取任务列表失败：%s", list->GetMsg());
        return TaskOutcome::Failed;
    }
    bool claimed = false;
    bool failed = false;
    // Each task whose reward waits is claimed in list order. A refused claim marks the task failed
    // but does not stop the remaining claims.
    for (Entity::TaskInfo* task : *list->GetTasks()) {
        if (!task->RewardWaits()) {
            continue;
        }
        const std::string id = task->GetText("id");
        const std::unique_ptr<Entity::Result> reply(
            session.Request->Query<Entity::Result>(VIDUZRequest::CmdClaimTask, CommandText{id}));
        if (!reply) {
            // Only when StopWhenExpired reports the login as gone does the task end at once as
            // failed, even after earlier claims succeeded.
            if (session.StopWhenExpired()) {
                return TaskOutcome::Failed;
            }
            failed = true;
        } else if (reply->IsSuccess()) {
            session.LogFormat(ltInfo, u"领取任务奖励（%s）：%s", task->GetTitle(), reply->GetMsg());
            claimed = true;
        } else {
            session.LogFormat(ltError, u"领取任务奖励（%s）失败：%s", task->GetTitle(),
                              reply->GetMsg());
            failed = true;
        }
    }
    // The outcome combines both flags, so a mix of claims and failures is judged by ClaimsOutcome.
    return ClaimsOutcome(claimed, failed);
}
