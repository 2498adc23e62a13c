// SPDX-License-Identifier: GPL-3.0-or-later
// faction: the guild's daily tasks. In a guild, each open task that only asks the player to look
// at one of the guild's pages gets that page looked at once; any other task is left to the
// player (said once). Then every task done is claimed.
#include "game/Activities.h"
#include "routine/Claim.h"
#include "routine/TaskTable.h"

#include <algorithm>
#include <memory>
#include <string_view>
#include <vector>

namespace {

struct View {
    std::u16string_view task;
    std::u16string_view command;
};

// The tasks that are done by looking at a page, and the page; two tasks share the war's page.
constexpr View Views[] = {
    {u"查看祭坛", VIDUZRequest::CmdAltar},          {u"粮草掠夺", VIDUZRequest::CmdForageWar},
    {u"查看踢馆", VIDUZRequest::CmdGuildChallenge}, {u"查看帮战", VIDUZRequest::CmdGuildWar},
    {u"帮战冠军", VIDUZRequest::CmdGuildWar},       {u"查看要闻", VIDUZRequest::CmdGuildNews},
    {u"查看帮贡", VIDUZRequest::CmdContribution},
};

// The guild's task list, or none when it brought no usable list (already told).
std::unique_ptr<Entity::GuildTaskList> ReadTasks(TaskRun& run, TaskOutcome& outcome) {
    std::unique_ptr<Entity::GuildTaskList> list(
        run.session.Request->Query<Entity::GuildTaskList>(VIDUZRequest::CmdGuildTasks));
    if (!list) {
        outcome = NoReply(run);
        return nullptr;
    }
    if (KindOf(*list) != ReplyKind::Done) {
        outcome = Unclaimed(run, *list, u"读取帮派任务");
        return nullptr;
    }
    return list;
}

} // namespace

TaskOutcome DoGuildTasks(TaskRun& run) {
    UserData& session = run.session;
    const std::unique_ptr<Entity::Result> guild(
        session.Request->Query<Entity::Result>(VIDUZRequest::CmdFaction));
    if (!guild) {
        return NoReply(run);
    }
    if (KindOf(*guild) != ReplyKind::Done) {
        return Unclaimed(run, *guild, u"读取帮派");
    }
    if (guild->GetText("type") == "2") {
        return TaskOutcome::Nothing; // in no guild
    }
    TaskOutcome outcome = TaskOutcome::Failed;
    std::unique_ptr<Entity::GuildTaskList> tasks = ReadTasks(run, outcome);
    if (!tasks) {
        return outcome;
    }
    bool claimed = false;
    bool failed = false;
    std::vector<std::u16string_view> looked;
    for (Entity::GuildTask* task : *tasks->GetTasks()) {
        if (task->GetState() != "0") {
            continue;
        }
        const std::u16string_view name = task->GetName();
        const auto view = std::find_if(std::begin(Views), std::end(Views),
                                       [name](const View& v) { return v.task == name; });
        if (view == std::end(Views)) {
            session.LogFormat(ltInfo, u"帮派任务（%s）需要亲自完成，跳过", name);
            continue;
        }
        if (std::find(looked.begin(), looked.end(), view->command) != looked.end()) {
            continue;
        }
        looked.push_back(view->command);
        const std::unique_ptr<Entity::Result> page(
            session.Request->Query<Entity::Result>(view->command));
        if (!page) {
            if (session.StopWhenExpired()) {
                return TaskOutcome::Failed;
            }
            failed = true;
        } else if (KindOf(*page) != ReplyKind::Done) {
            Unclaimed(run, *page, u"帮派任务（" + std::u16string(name) + u"）");
            if (KindOf(*page) == ReplyKind::Maintenance) {
                return TaskOutcome::Failed;
            }
            failed = failed || KindOf(*page) == ReplyKind::Refused;
        }
    }
    // The views have finished their tasks: read which wait to be claimed now.
    tasks = ReadTasks(run, outcome);
    if (!tasks) {
        return ClaimsOutcome(false, failed || outcome == TaskOutcome::Failed);
    }
    for (Entity::GuildTask* task : *tasks->GetTasks()) {
        if (task->GetState() != "1") {
            continue;
        }
        const std::string id = task->GetId();
        const ClaimResult reward =
            SendClaim(run, u"领取帮派任务奖励（" + std::u16string(task->GetName()) + u"）",
                      VIDUZRequest::CmdClaimGuildTask, CommandText{id});
        claimed = claimed || reward.outcome == TaskOutcome::Claimed;
        failed = failed || reward.outcome == TaskOutcome::Failed;
        if (reward.stop) {
            return ClaimsOutcome(claimed, true);
        }
    }
    return ClaimsOutcome(claimed, failed);
}
