// SPDX-License-Identifier: GPL-3.0-or-later
// award: signs in for today ("cmd=award"); the game's two texts are logged whatever the answer.
#include "routine/TaskTable.h"

#include <memory>

namespace {

// Both texts of the sign-in, or the reply's message when it carries neither.
std::u16string SignInText(Entity::AwardResult& reply) {
    std::u16string text = reply.GetContinueLogin();
    const std::u16string_view award = reply.GetDailyAward();
    if (!text.empty() && !award.empty()) {
        text += u' ';
    }
    text += award;
    return text.empty() ? std::u16string(reply.GetMsg()) : text;
}

} // namespace

TaskOutcome SignIn(TaskRun& run) {
    UserData& session = run.session;
    const std::unique_ptr<Entity::AwardResult> reply(
        session.Request->Query<Entity::AwardResult>(VIDUZRequest::CmdSignIn));
    if (!reply) {
        session.StopWhenExpired();
        return TaskOutcome::Failed;
    }
    const std::optional<int> ret = reply->GetRet();
    if (ret == Entity::AwardResult::Signed) {
        session.LogFormat(ltInfo, u"签到成功：%s", SignInText(*reply));
        return TaskOutcome::Claimed;
    }
    if (ret == Entity::AwardResult::AlreadySigned) {
        session.LogFormat(ltInfo, u"今天已经签到过了：%s", SignInText(*reply));
        return TaskOutcome::Nothing;
    }
    session.LogFormat(ltError, u"签到失败：%s", SignInText(*reply));
    return TaskOutcome::Failed;
}
