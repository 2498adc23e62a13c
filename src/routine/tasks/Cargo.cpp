// SPDX-License-Identifier: GPL-3.0-or-later
// cargo: 镖行天下. Claims an arrived cart's reward; when no cart left today, refreshes the cart
// while the refresh is free (free ones left and the cart the plainest) and escorts it; then
// intercepts up to three carts passing by, never 蔡八斗's (the game's own escort) nor the
// player's own, each fight's outcome read from the newest entry of the escort's feed.
#include "game/Guilds.h"
#include "platform/Format.h"
#include "platform/Text.h"
#include "routine/Claim.h"
#include "routine/FightOutcomes.h"
#include "routine/TaskTable.h"

#include <algorithm>
#include <optional>
#include <string>
#include <utility>

namespace {

// Interceptions a day, the game's limit, and at most in one round.
constexpr int MostInterceptions = 3;
// Refreshes in one round at most, whatever the count of free ones says.
constexpr int MostRefreshes = 10;
// The game's own escort, whose cart is never intercepted.
constexpr std::u16string_view GameEscort = u"蔡八斗";

// Refreshes the cart while that is free, then escorts it.
void Escort(TaskRun& run, ClaimTally& tally) {
    Answer<Entity::CargoCar> car =
        Ask<Entity::CargoCar>(run, u"读取镖车", VIDUZRequest::CmdCargoCar);
    if (!car.done) {
        tally.Missed(car);
        return;
    }
    const int most = std::min(car.done->FreeRefreshes().value_or(0), MostRefreshes);
    for (int refreshes = 0; refreshes < most && car.done->RefreshIsFree(); ++refreshes) {
        Answer<Entity::CargoCar> refreshed =
            Ask<Entity::CargoCar>(run, u"刷新镖车", VIDUZRequest::CmdCargoRefresh);
        if (!refreshed.done) {
            tally.Missed(refreshed);
            if (tally.stop) {
                return;
            }
            // The cart as it was: it leaves as it is.
            break;
        }
        car = std::move(refreshed);
        run.session.LogFormat(ltInfo, u"刷新镖车：%s（品质%s）", car.done->GetMsg(),
                              KorvelSoft::AnsiToUtf16(car.done->GetText("car_lvl")));
    }
    const ClaimResult escort = SendClaim(run, u"押镖", VIDUZRequest::CmdCargoEscort);
    tally.Add(escort);
}

// The first cart passing by that may be intercepted: not the game's escort, not the player's.
std::optional<int> Prey(Entity::Passerbys& list, int self) {
    for (Entity::Passerby* passerby : *list.GetPasserbys()) {
        const std::optional<int> uin = passerby->Uin();
        if (uin && *uin != self && std::u16string_view(passerby->GetName()) != GameEscort) {
            return uin;
        }
    }
    return std::nullopt;
}

// Intercepts carts until today's interceptions are made, and logs each fight's outcome from
// the feed's newest entry, then the tally of wins and defeats the feed's texts tell.
void Intercept(TaskRun& run, int intercepted, ClaimTally& tally) {
    UserData& session = run.session;
    int fights = 0;
    FightTally outcomes;
    while (intercepted < MostInterceptions && fights < MostInterceptions) {
        const Answer<Entity::Passerbys> list =
            Ask<Entity::Passerbys>(run, u"读取过往镖车", VIDUZRequest::CmdCargoPasserbys);
        if (!list.done) {
            tally.Missed(list);
            break;
        }
        const std::optional<int> uin = Prey(*list.done, session.QQ);
        if (!uin) {
            session.LogFormat(ltInfo, u"拦截镖车：没有可以拦截的镖车");
            break;
        }
        const Answer<Entity::Result> fight = Ask(run, KorvelSoft::Format(u"拦截镖车（%d）", *uin),
                                                 VIDUZRequest::CmdCargoIntercept, *uin);
        if (!fight.done) {
            tally.Missed(fight);
            break;
        }
        ++fights;
        ++intercepted;
        tally.claimed = true;
        const Answer<Entity::CargoFeeds> feeds =
            Ask<Entity::CargoFeeds>(run, u"读取镖行战报", VIDUZRequest::CmdCargoFeeds);
        if (!feeds.done) {
            tally.Missed(feeds);
            break;
        }
        Entity::Feed* newest = feeds.done->Newest();
        if (newest == nullptr) {
            session.LogFormat(ltInfo, u"拦截镖车（%d）：战报中没有这一战的记录", *uin);
            continue;
        }
        const std::u16string_view desc = newest->GetDesc();
        session.LogFormat(ltInfo, u"拦截镖车（%d）：%s", *uin, desc);
        outcomes.Count(desc);
    }
    if (fights > 0) {
        session.LogFormat(ltInfo, u"镖行天下：拦截%d次，胜%d场，负%d场", fights, outcomes.won,
                          outcomes.lost);
    }
}

} // namespace

TaskOutcome EscortCargo(TaskRun& run) {
    const Answer<Entity::Cargo> cargo =
        Ask<Entity::Cargo>(run, u"读取镖行天下", VIDUZRequest::CmdCargo);
    if (!cargo.done) {
        return cargo.outcome;
    }
    const std::optional<int> escorted = cargo.done->Escorted();
    const std::optional<int> intercepted = cargo.done->Intercepted();
    if (!escorted || !intercepted) {
        LogUnreadable(run.session, u"读取镖行天下", *cargo.done, {"convey_count", "looted_count"});
        return TaskOutcome::Failed;
    }
    ClaimTally tally;
    if (cargo.done->RewardWaiting()) {
        const ClaimResult reward = SendClaim(run, u"领取镖车奖励", VIDUZRequest::CmdCargoReward);
        tally.Add(reward);
    }
    if (!tally.stop && *escorted == 0) {
        Escort(run, tally);
    }
    if (!tally.stop) {
        Intercept(run, *intercepted, tally);
    }
    return ClaimsOutcome(tally.claimed, tally.failed);
}
