// SPDX-License-Identifier: GPL-3.0-or-later
// dailygift: draws each of the daily gifts the game offers ("cmd=dailygift", "status" "0")
// with its key.
#include "routine/TaskTable.h"

#include <memory>

// Each drawable gift takes its own draw command; ClaimsOutcome then combines whether any draw
// succeeded with whether any failed.
TaskOutcome ClaimDailyGifts(TaskRun& run) {
    UserData& session = run.session;
    const std::unique_ptr<Entity::DailyGiftList> gifts(
        session.Request->Query<Entity::DailyGiftList>(VIDUZRequest::CmdDailyGifts));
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
    // Slots run from 0 to Count; a slot GetGift leaves empty is skipped like one that cannot be
    // drawn.
    for (std::size_t i = 0; i < Entity::DailyGiftList::Count; ++i) {
        const Entity::DailyGift* gift = gifts->GetGift(i);
        if (gift == nullptr || !gift->CanDraw()) {
            continue;
        }
        const std::string key = gift->GetText("key");
        const std::unique_ptr<Entity::Result> drawn(session.Request->Query<Entity::Result>(
            VIDUZRequest::CmdDrawDailyGift, CommandText{key}));
        if (!drawn) {
            // An expired login ends the loop at once as Failed, even after earlier successes. Any
            // other missing reply only marks a failure, and the next gift is still tried.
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
    return ClaimsOutcome(claimed, failed);
}
