// SPDX-License-Identifier: GPL-3.0-or-later
// feed: feeds the guild's guardian (供奉) the items of the account's feed list, by name, one unit
// per command and at most five of each in a round, from the bag. It uses the items up, so it is
// off unless switched on. An item the game will not take (price "0": "非卖品不能用于供奉守护神")
// is never sent; feeding stops at a refusal of an item, and altogether once the guardian is full.
#include "routine/Claim.h"
#include "routine/TaskTable.h"

#include "game/Bag.h"

#include <algorithm>

namespace {

constexpr int MostOfAnItem = 5;
// The start of the answer to a feeding that filled the guardian up: nothing more goes in today.
constexpr std::u16string_view GuardianFull = u"供奉成功，但守护神已经达到饥饿度上限";

Entity::BagItem* Find(Entity::Bag& bag, std::u16string_view name) {
    for (Entity::BagItem* item : *bag.GetItems()) {
        if (item->GetName() == name) {
            return item;
        }
    }
    return nullptr;
}

} // namespace

TaskOutcome FeedGuardian(TaskRun& run) {
    UserData& session = run.session;
    if (run.choices.feed.empty()) {
        return TaskOutcome::Nothing;
    }
    const Answer<Entity::Bag> bag =
        Ask<Entity::Bag>(run, u"读取背包", VIDUZRequest::CmdBag, session.QQ);
    if (!bag.done) {
        return bag.outcome;
    }
    bool claimed = false;
    bool failed = false;
    for (const std::u16string& name : run.choices.feed) {
        Entity::BagItem* item = Find(*bag.done, name);
        if (item == nullptr || item->GetCount() <= 0) {
            session.LogFormat(ltInfo, u"供奉守护神：背包里没有%s", name);
            continue;
        }
        if (item->GetPrice() == "0") {
            session.LogFormat(ltInfo, u"供奉守护神：%s是非卖品，不能用于供奉", name);
            continue;
        }
        const int units = std::min(item->GetCount(), MostOfAnItem);
        for (int i = 0; i < units; ++i) {
            const Answer<Entity::Result> fed =
                AskUntilDeclined(run, u"供奉" + name, VIDUZRequest::CmdFeedGuardian, item->GetId());
            if (!fed.done) {
                failed = failed || fed.outcome == TaskOutcome::Failed;
                if (fed.final) {
                    return ClaimsOutcome(claimed, failed);
                }
                break;
            }
            const std::u16string_view msg = fed.done->GetMsg();
            session.LogFormat(ltInfo, u"供奉%s：%s", name, msg);
            claimed = true;
            if (msg.starts_with(GuardianFull)) {
                return ClaimsOutcome(claimed, failed);
            }
        }
    }
    return ClaimsOutcome(claimed, failed);
}
