// SPDX-License-Identifier: GPL-3.0-or-later
// guild: when the player is in a guild, fights its sparring opponents that can be fought today,
// in the member list's order, one per 10 stamina while the stamina allows, then reads the player
// info again. Players and the guardian are never fought. A fight record whose experience cannot
// be read raises KorvelSoft::EConvertError, as the one-click fight does.
#include "routine/TaskTable.h"

#include <memory>

TaskOutcome SparInGuild(TaskRun& run) {
    UserData& session = run.session;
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
    int budget = pet.GetInt("sp") / 10;
    if (budget <= 0) {
        return TaskOutcome::Nothing;
    }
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
            ++(reply->IsWin() ? session.Done.fightsWon : session.Done.fightsLost);
            session.Done.experience += experience;
            fought = true;
        } else {
            session.LogFormat(ltError, u"与%s (Lv%d)的乐斗记请求失败：%s", member->GetName(),
                              member->GetInt("level"), reply->GetMsg());
            failed = true;
        }
        member->Disable();
        session.View()->ShowList(&session);
    }
    if (fought || failed) {
        // The one-click fight's budget comes from the stamina the player info shows.
        session.Visit();
    }
    return ClaimsOutcome(fought, failed);
}
