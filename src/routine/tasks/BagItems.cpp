// SPDX-License-Identifier: GPL-3.0-or-later
// bag: opens the free items in the bag, each as many times as the bag holds it, stopping an item
// at the first use the game refuses: pouches (锦囊, "storage" "5"), chests and food boxes (a name
// ending in 宝箱 or 食盒), 经验木简 (3178, ten a day) and the account's own list of items to open.
// Never the items the client refuses to use (they undo progress), never the stamina potions (the
// potions task owns those), never an item of the account's list of items to keep.
#include "routine/Claim.h"
#include "routine/TaskTable.h"

#include "game/Bag.h"

#include <algorithm>
#include <memory>
#include <string>

namespace {

// 经验木简: the game takes ten a day and answers the eleventh with a text holding DayIsOver,
// which ends its uses without a failure (a second round of the day hears it at once).
constexpr int ExperienceSlipId = 3178;
constexpr int ExperienceSlipsADay = 10;
constexpr std::u16string_view DayIsOver = u"不能再使用了";
// Uses of one item in one round at most, whatever count a reply names: a round ends, and the
// next one goes on where it stopped.
constexpr int MostUsesOfAnItem = 100;

bool Contains(const auto& ids, int id) {
    return std::ranges::find(ids, id) != std::ranges::end(ids);
}

bool EndsWith(std::u16string_view text, std::u16string_view end) {
    return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

// How many of the item to use in this round; 0 for an item left alone.
int UsesOf(Entity::BagItem& item, const TaskChoices& choices) {
    const int id = item.GetId();
    if (Contains(VIDUZRequest::NeverUsedItems, id) || id == VIDUZRequest::LargeStaminaPotionId ||
        id == VIDUZRequest::SmallStaminaPotionId || Contains(choices.bagKeep, id)) {
        return 0;
    }
    const std::u16string_view name = item.GetName();
    const bool opens = item.GetStorage() == "5" || EndsWith(name, u"宝箱") ||
                       EndsWith(name, u"食盒") || id == ExperienceSlipId ||
                       Contains(choices.bagOpen, id);
    if (!opens) {
        return 0;
    }
    const int most = id == ExperienceSlipId ? ExperienceSlipsADay : MostUsesOfAnItem;
    return std::clamp(item.GetCount(), 0, most);
}

} // namespace

TaskOutcome OpenBagItems(TaskRun& run) {
    UserData& session = run.session;
    const Answer<Entity::Bag> bag =
        Ask<Entity::Bag>(run, u"读取背包", VIDUZRequest::CmdBag, session.QQ);
    if (!bag.done) {
        return bag.outcome;
    }
    bool claimed = false;
    bool failed = false;
    for (Entity::BagItem* item : *bag.done->GetItems()) {
        const int uses = UsesOf(*item, run.choices);
        const std::u16string name = item->GetName();
        for (int i = 0; i < uses; ++i) {
            const std::unique_ptr<Entity::Result> used(session.Request->Query<Entity::Result>(
                VIDUZRequest::CmdUse, session.QQ, item->GetId()));
            if (!used) {
                if (session.StopWhenExpired()) {
                    return TaskOutcome::Failed;
                }
                failed = true;
                break;
            }
            if (KindOf(*used) == ReplyKind::Done) {
                session.LogFormat(ltInfo, u"使用%s：%s", name, used->GetMsg());
                claimed = true;
                continue;
            }
            const std::u16string_view msg = used->GetMsg();
            if (item->GetId() == ExperienceSlipId && msg.find(DayIsOver) != msg.npos) {
                session.LogFormat(ltInfo, u"使用%s：%s", name, msg);
                break;
            }
            const ReplyKind kind = KindOf(*used);
            const TaskOutcome outcome = Unclaimed(run, *used, u"使用" + name);
            if (kind != ReplyKind::Refused) {
                return ClaimsOutcome(claimed, outcome == TaskOutcome::Failed || failed);
            }
            failed = true;
            break;
        }
    }
    return ClaimsOutcome(claimed, failed);
}
