// SPDX-License-Identifier: GPL-3.0-or-later
// calendar: claims the calendar's task reward when it waits ("taskStatus" "1"), then reads the
// day's fate and divines once when a divination is left and the fate is still unread.
#include "routine/Claim.h"
#include "routine/TaskTable.h"

#include "game/Claims.h"

TaskOutcome ClaimCalendar(TaskRun& run) {
    UserData& session = run.session;
    const Answer<Entity::Calendar> calendar =
        Ask<Entity::Calendar>(run, u"读取乐斗黄历", VIDUZRequest::CmdCalendar);
    if (!calendar.done) {
        return calendar.outcome;
    }
    bool claimed = false;
    bool failed = false;
    const std::string status = calendar.done->GetTaskStatus();
    // "1" means a reward waits and "0" means none. Any other status fails the task before the fate
    // is read.
    if (status == "1") {
        const Answer<Entity::Result> reward =
            Ask(run, u"领取黄历奖励", VIDUZRequest::CmdCalendarReward);
        if (reward.done) {
            session.LogFormat(ltInfo, u"领取黄历奖励：%s", reward.done->GetMsg());
            claimed = true;
        } else if (reward.final) {
            return reward.outcome;
        } else {
            failed = true;
        }
    } else if (status != "0") {
        session.LogFormat(ltError, u"乐斗黄历：无法识别的任务状态“%s”",
                          KorvelSoft::AnsiToUtf16(status));
        return TaskOutcome::Failed;
    }
    const Answer<Entity::Calendar> fate =
        Ask<Entity::Calendar>(run, u"查看黄历运势", VIDUZRequest::CmdCalendarFate);
    if (!fate.done) {
        // An unread fate counts as a failure only when its outcome is Failed. A reward claimed
        // earlier still wins through ClaimsOutcome.
        return ClaimsOutcome(claimed, failed || fate.outcome == TaskOutcome::Failed);
    }
    if (fate.done->CanDivine()) {
        const Answer<Entity::Result> divined = Ask(run, u"黄历占卜", VIDUZRequest::CmdDivine);
        if (divined.done) {
            session.LogFormat(ltInfo, u"黄历占卜：%s", divined.done->GetMsg());
            claimed = true;
        } else {
            // A divination answered with an outcome other than Failed, such as Nothing, leaves the
            // failure flag as it was.
            failed = failed || divined.outcome == TaskOutcome::Failed;
        }
    }
    // For example, a claimed reward and a failed divination give Claimed.
    return ClaimsOutcome(claimed, failed);
}
