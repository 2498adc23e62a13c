// SPDX-License-Identifier: GPL-3.0-or-later
// logingift: claims the first claimable login gift of each list, the free one and the one paid
// for already (claiming that costs nothing more).
#include "game/Activities.h"
#include "routine/Claim.h"
#include "routine/TaskTable.h"

#include <memory>

TaskOutcome ClaimLoginGifts(TaskRun& run) {
    UserData& session = run.session;
    const std::unique_ptr<Entity::LoginGifts> gifts(
        session.Request->Query<Entity::LoginGifts>(VIDUZRequest::CmdLoginGifts));
    // A null reply means the game sent no answer, so NoReply decides the outcome.
    if (!gifts) {
        return NoReply(run);
    }
    // Any reply kind other than Done leaves the gift lists unknown, so nothing is claimed and
    // Unclaimed reports it under the read label.
    if (KindOf(*gifts) != ReplyKind::Done) {
        return Unclaimed(run, *gifts, u"读取登录有礼");
    }
    struct List {
        const char* key;
        int type;
    };
    bool claimed = false;
    bool failed = false;
    // The free list is handled before the pay list; each pairs the key its gifts are read under
    // with the type number sent in the claim command.
    for (const List list : {List{"free", 1}, List{"pay", 2}}) {
        const std::optional<int> first = gifts->FirstClaimable(list.key);
        // An empty optional means that list could not be read. It is logged and counted as failed,
        // but the other list is still tried.
        if (!first) {
            session.LogFormat(ltError, u"读取登录有礼失败：无法识别的回复（%s）",
                              KorvelSoft::AnsiToUtf16(list.key));
            failed = true;
            continue;
        }
        // A negative index means the list has nothing claimable. It is skipped without counting as
        // claimed or failed.
        if (*first < 0) {
            continue;
        }
        const ClaimResult drawn =
            SendClaim(run, u"领取登录有礼", VIDUZRequest::CmdDrawLoginGift, list.type, *first);
        claimed = claimed || drawn.outcome == TaskOutcome::Claimed;
        failed = failed || drawn.outcome == TaskOutcome::Failed;
        // A claim that stops the run ends the task as failed, keeping any earlier claim.
        if (drawn.stop) {
            return ClaimsOutcome(claimed, true);
        }
    }
    return ClaimsOutcome(claimed, failed);
}
