// SPDX-License-Identifier: GPL-3.0-or-later
#include "session/DailyTasks.h"

#include <memory>

namespace {

// Both texts of the sign-in, or the reply's message when it carries neither.
std::u16string SignInText(Entity::AwardResult& reply) {
    // The continue-login text comes first and the daily award follows, with one space between them
    // only when both are present. When both are empty, the reply's own message is returned
    // instead, so a sign-in entry never ends in an empty text.
    std::u16string text = reply.GetContinueLogin();
    const std::u16string_view award = reply.GetDailyAward();
    if (!text.empty() && !award.empty()) {
        text += u' ';
    }
    text += award;
    return text.empty() ? std::u16string(reply.GetMsg()) : text;
}

// The outcome of a task that sent its claims: something claimed wins over a failure.
TaskOutcome Outcome(bool claimed, bool failed) {
    // A task that drew one item and was refused another reports Claimed. For example, claimed
    // false and failed true gives Failed. Nothing means no claim was sent at all.
    return claimed ? TaskOutcome::Claimed : failed ? TaskOutcome::Failed : TaskOutcome::Nothing;
}

} // namespace

TaskOutcome ClaimDailyGifts(UserData& session) {
    const std::unique_ptr<Entity::DailyGiftList> gifts(
        session.Request->Query<Entity::DailyGiftList>(VIDUZRequest::CmdDailyGifts));
    // With no reply, the expired-login entry is logged only when the login expired; otherwise
    // nothing is logged. Either way the task has failed.
    if (!gifts) {
        session.StopWhenExpired();
        return TaskOutcome::Failed;
    }
    if (!gifts->IsSuccess()) {
        session.LogFormat(ltError, u"读取每日礼包失败：%s", gifts->GetMsg());
        return TaskOutcome::Failed;
    }
    bool claimed = false;
    bool failed = false;
    // Every one of the fixed Count slots is looked at. Empty slots and gifts that cannot be drawn
    // are skipped, so a list with nothing drawable returns Nothing without sending a command.
    for (std::size_t i = 0; i < Entity::DailyGiftList::Count; ++i) {
        const Entity::DailyGift* gift = gifts->GetGift(i);
        if (gift == nullptr || !gift->CanDraw()) {
            continue;
        }
        const std::string key = gift->GetText("key");
        const std::unique_ptr<Entity::Result> drawn(session.Request->Query<Entity::Result>(
            VIDUZRequest::CmdDrawDailyGift, CommandText{key}));
        // An expired login ends the task at once, because every further draw would be refused the
        // same way. A missing reply for any other reason only marks a failure, and the next gift
        // is still tried.
        if (!drawn) {
            if (session.StopWhenExpired()) {
                return TaskOutcome::Failed;
            }
            failed = true;
        } else if (drawn->IsSuccess()) {
            session.LogFormat(ltInfo, u"领取每日礼包：%s", drawn->GetMsg());
            claimed = true;
        } else {
            session.LogFormat(ltError, u"领取每日礼包失败：%s", drawn->GetMsg());
            failed = true;
        }
    }
    return Outcome(claimed, failed);
}

TaskOutcome SignIn(UserData& session) {
    const std::unique_ptr<Entity::AwardResult> reply(
        session.Request->Query<Entity::AwardResult>(VIDUZRequest::CmdSignIn));
    if (!reply) {
        session.StopWhenExpired();
        return TaskOutcome::Failed;
    }
    // A missing or unknown ret matches neither constant and falls through to the failure entry at
    // the end.
    const std::optional<int> ret = reply->GetRet();
    if (ret == Entity::AwardResult::Signed) {
        session.LogFormat(ltInfo, u"签到成功：%s", SignInText(*reply));
        return TaskOutcome::Claimed;
    }
    // Having signed in earlier today is not an error: a second run on the same day returns
    // Nothing.
    if (ret == Entity::AwardResult::AlreadySigned) {
        session.LogFormat(ltInfo, u"今天已经签到过了：%s", SignInText(*reply));
        return TaskOutcome::Nothing;
    }
    session.LogFormat(ltError, u"签到失败：%s", SignInText(*reply));
    return TaskOutcome::Failed;
}

TaskOutcome ClaimTaskRewards(UserData& session) {
    const std::unique_ptr<Entity::TaskList> list(
        session.Request->Query<Entity::TaskList>(VIDUZRequest::CmdTasks));
    if (!list) {
        session.StopWhenExpired();
        return TaskOutcome::Failed;
    }
    if (!list->IsSuccess()) {
        session.LogFormat(ltError, u"读取任务列表失败：%s", list->GetMsg());
        return TaskOutcome::Failed;
    }
    bool claimed = false;
    bool failed = false;
    // Only tasks whose reward is waiting are claimed, each by its own id. The claimed and failed
    // flags combine as for the daily gifts.
    for (Entity::TaskInfo* task : *list->GetTasks()) {
        if (!task->RewardWaits()) {
            continue;
        }
        const std::string id = task->GetText("id");
        const std::unique_ptr<Entity::Result> reply(
            session.Request->Query<Entity::Result>(VIDUZRequest::CmdClaimTask, CommandText{id}));
        if (!reply) {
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
    return Outcome(claimed, failed);
}

TaskOutcome SparInGuild(UserData& session) {
    // Checked before anything is read, so that no member list is fetched and no fight is sent on a
    // login that has expired.
    if (session.StopWhenExpired()) {
        return TaskOutcome::Failed;
    }
    if (!session.UserInfo) {
        // The stamina and the guild are unknown.
        session.Log(ltError, UserData::NoUserInfoText);
        return TaskOutcome::Failed;
    }
    Entity::BaseInfo& pet = *session.UserInfo->GetBaseInfo();
    if (pet.GetText("factionid") == "0") {
        return TaskOutcome::Nothing; // in no guild
    }
    // Integer division gives one fight per 10 stamina: 47 stamina allows 4 fights, while 9 allows
    // none, and then the task returns Nothing without a command.
    int budget = pet.GetInt("sp") / 10;
    if (budget <= 0) {
        return TaskOutcome::Nothing;
    }
    // ViewMember replaces MemberList and repaints the list. When the session is stopped, it leaves
    // any older list in place; the loop below then breaks on its first check.
    session.ViewMember();
    if (!session.MemberList) {
        return TaskOutcome::Failed; // no reply, or the login expired (ViewMember said so)
    }
    Entity::MemberList& list = *session.MemberList;
    if (list.SaysNoGuild()) {
        session.LogFormat(ltInfo, u"%s", list.GetMsg());
        return TaskOutcome::Nothing;
    }
    // The window's list is not judged by its "result"; a refusal here is one that says so.
    if (!list.GetText("result").empty() && !list.IsSuccess()) {
        session.LogFormat(ltError, u"读取公会成员失败：%s", list.GetMsg());
        return TaskOutcome::Failed;
    }
    bool fought = false;
    bool failed = false;
    for (Entity::MemberInfo* member : *list.GetMembers()) {
        if (budget == 0 || session.IsStopped()) {
            break;
        }
        if (!member->IsSparringOpponent()) {
            continue;
        }
        // The budget is spent before the fight is sent, so a refused or unanswered fight still
        // uses a slot. With a budget of 2 and a first opponent that refuses, only one more
        // opponent is tried.
        --budget;
        const std::unique_ptr<Entity::FightResult> reply(
            session.Request->Query<Entity::FightResult>(VIDUZRequest::CmdGuildFight,
                                                        member->GetInt("uin")));
        if (!reply) {
            if (session.StopWhenExpired()) {
                return TaskOutcome::Failed; // every further command, the refresh too, would fail
            }
            failed = true;
            continue;
        }
        if (reply->IsSuccess()) {
            // Read before logging, as the one-click fight does.
            const int experience = reply->GetExperience();
            session.LogFormat(ltInfo,
                              reply->IsWin() ? u"你成功的击败了%s (Lv%d)，经验+%d"
                                             : u"与%s (Lv%d)的乐斗，你输了，经验+%d",
                              member->GetName(), member->GetInt("level"), experience);
            // These are the same Done totals the one-click fight adds to.
            ++(reply->IsWin() ? session.Done.fightsWon : session.Done.fightsLost);
            session.Done.experience += experience;
            fought = true;
        } else {
            session.LogFormat(ltError, u"与%s (Lv%d)的乐斗记请求失败：%s", member->GetName(),
                              member->GetInt("level"), reply->GetMsg());
            failed = true;
        }
        // Only a fight that got a reply reaches this point: a won, lost or refused opponent is
        // disabled so it is not fought again, and the list shows the change at once. A missing
        // reply continued above and leaves the member usable.
        member->Disable();
        session.View()->ShowList(&session);
    }
    if (fought || failed) {
        // The one-click fight's budget comes from the stamina the player info shows.
        session.Visit();
    }
    // A fight sent and answered counts as Claimed. When no member could be sparred with, the
    // result is Nothing.
    return Outcome(fought, failed);
}
