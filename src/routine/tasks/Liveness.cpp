// SPDX-License-Identifier: GPL-3.0-or-later
// liveness: the day's liveness gifts, last of the round (the other tasks raise the liveness).
// Claims each of the four gifts the liveness reaches and the record shows unclaimed, then the
// guild's liveness reward when anything was claimed and the player has a guild's share, then
// draws the two 活跃礼包 not drawn today.
#include "game/Activities.h"
#include "routine/Claim.h"
#include "routine/TaskTable.h"

#include <memory>

namespace {

// The 活跃礼包's answers that mean nothing is to be drawn: too little liveness, drawn already.
bool NothingToDraw(const std::u16string_view msg) {
    return msg == u"您活跃度不足50点！" || msg == u"您今天已抽取该奖励!";
}

} // namespace

TaskOutcome ClaimLivenessGifts(TaskRun& run) {
    UserData& session = run.session;
    const std::unique_ptr<Entity::Liveness> day(
        session.Request->Query<Entity::Liveness>(VIDUZRequest::CmdLiveness));
    if (!day) {
        return NoReply(run);
    }
    if (KindOf(*day) != ReplyKind::Done) {
        return Unclaimed(run, *day, u"读取活跃度");
    }
    if (!day->HasMarks()) {
        session.LogFormat(ltInfo, u"活跃度礼包：无法识别的领取记录（%s），跳过",
                          KorvelSoft::AnsiToUtf16(day->GetText("giftmarkseq")));
        return TaskOutcome::Nothing;
    }
    const std::optional<int> today = day->Today();
    if (!today) {
        LogUnreadable(session, u"读取活跃度", *day, {"liveness"});
        return TaskOutcome::Failed;
    }
    bool claimed = false;
    bool failed = false;
    const auto count = [&claimed, &failed](const ClaimResult& claim) {
        claimed = claimed || claim.outcome == TaskOutcome::Claimed;
        failed = failed || claim.outcome == TaskOutcome::Failed;
        return claim.stop;
    };
    for (int gift = 1; gift <= Entity::Liveness::Gifts; ++gift) {
        if (day->Claimable(gift, *today) &&
            count(SendClaim(run, u"领取活跃度礼包", VIDUZRequest::CmdLivenessGift, gift))) {
            return ClaimsOutcome(claimed, true);
        }
    }
    if (claimed && day->HasGuildLiveness() &&
        count(SendClaim(run, u"领取帮派活跃奖励", VIDUZRequest::CmdGuildLiveness))) {
        return ClaimsOutcome(claimed, true);
    }

    const std::unique_ptr<Entity::Result> active(
        session.Request->Query<Entity::Result>(VIDUZRequest::CmdActiveGifts));
    if (!active) {
        NoReply(run);
        return ClaimsOutcome(claimed, true);
    }
    if (KindOf(*active) != ReplyKind::Done) {
        return ClaimsOutcome(
            claimed, Unclaimed(run, *active, u"读取活跃礼包") == TaskOutcome::Failed || failed);
    }
    for (const auto& [key, op] : {std::pair{"isGetLow", 1}, std::pair{"isGetHigh", 2}}) {
        const std::string got = active->GetText(key);
        if (got == "1") {
            continue;
        }
        if (got != "0") {
            LogUnreadable(session, u"读取活跃礼包", *active, {key});
            failed = true;
            continue;
        }
        const std::unique_ptr<Entity::Result> drawn(
            session.Request->Query<Entity::Result>(VIDUZRequest::CmdDrawActiveGift, op));
        if (drawn && NothingToDraw(drawn->GetMsg())) {
            session.LogFormat(ltInfo, u"活跃礼包：%s", drawn->GetMsg());
        } else if (count(ClaimReply(run, drawn.get(), u"抽取活跃礼包"))) {
            return ClaimsOutcome(claimed, true);
        }
    }
    return ClaimsOutcome(claimed, failed);
}
