// SPDX-License-Identifier: GPL-3.0-or-later
// wish: claims the wish's chest when it can be claimed; claims the reward of yesterday's wish
// when it waits ("fb" "1", then reads the wish again) and makes today's wish when it is not made
// yet ("fb" "2"). A wish made and waiting ("3") or done ("4") is nothing to do.
#include "routine/Claim.h"
#include "routine/TaskTable.h"

#include "game/Claims.h"

namespace {

constexpr std::u16string_view ReadWish = u"读取许愿";

// What the task achieved so far; a step that ends the task says so with its outcome.
struct Tally {
    bool claimed = false;
    bool failed = false;

    TaskOutcome Outcome() const { return ClaimsOutcome(claimed, failed); }
    // Counts a claim's answer; true when the task ends here.
    bool Count(const Answer<Entity::Result>& answer) {
        claimed = claimed || answer.done != nullptr;
        failed = failed || (!answer.done && answer.outcome == TaskOutcome::Failed);
        return !answer.done && answer.final;
    }
};

// Claims the reward of the wish made before: its reply names what it brought ("name", "num"),
// and says "result" only when it refuses. True when the task ends here: without the reward the
// wish cannot be made again.
bool ClaimReward(TaskRun& run, Tally& tally) {
    UserData& session = run.session;
    const std::unique_ptr<Entity::WishReward> reward(
        session.Request->Query<Entity::WishReward>(VIDUZRequest::CmdWishReward));
    if (!reward) {
        session.StopWhenExpired();
        tally.failed = true;
        return true;
    }
    const std::u16string name = reward->GetName();
    if (reward->GetText("result").empty() || KindOf(*reward) == ReplyKind::Done) {
        if (!name.empty()) {
            session.LogFormat(ltInfo, u"许愿：获得 %s*%s", name, reward->GetCount());
            tally.claimed = true;
            return false;
        }
        if (!reward->GetText("result").empty()) {
            session.LogFormat(ltInfo, u"领取许愿奖励：%s", reward->GetMsg());
            tally.claimed = true;
            return false;
        }
        session.LogFormat(ltError, u"领取许愿奖励：无法识别的回复（%s）", reward->GetMsg());
        tally.failed = true;
        return true;
    }
    tally.failed = Unclaimed(run, *reward, u"领取许愿奖励") == TaskOutcome::Failed || tally.failed;
    return true;
}

void MakeWish(TaskRun& run, Tally& tally) {
    const Answer<Entity::Result> made = Ask(run, u"许愿", VIDUZRequest::CmdMakeWish);
    if (made.done) {
        run.session.LogFormat(ltInfo, u"许愿：%s", made.done->GetMsg());
    }
    tally.Count(made);
}

} // namespace

TaskOutcome ClaimWish(TaskRun& run) {
    UserData& session = run.session;
    Answer<Entity::Wish> wish = Ask<Entity::Wish>(run, ReadWish, VIDUZRequest::CmdWish);
    if (!wish.done) {
        return wish.outcome;
    }
    Tally tally;
    if (wish.done->CanClaimChest()) {
        const Answer<Entity::Result> chest = Ask(run, u"领取许愿宝箱", VIDUZRequest::CmdWishChest);
        if (chest.done) {
            session.LogFormat(ltInfo, u"领取许愿宝箱：%s", chest.done->GetMsg());
        }
        if (tally.Count(chest)) {
            return tally.Outcome();
        }
    }
    std::string stage = wish.done->GetStage();
    if (stage == "1") {
        if (ClaimReward(run, tally)) {
            return tally.Outcome();
        }
        wish = Ask<Entity::Wish>(run, ReadWish, VIDUZRequest::CmdWish);
        if (!wish.done) {
            tally.failed = tally.failed || wish.outcome == TaskOutcome::Failed;
            return tally.Outcome();
        }
        stage = wish.done->GetStage();
        if (stage == "1") {
            // The reward still waits after its claim: asking again would only repeat that.
            session.Log(ltError, u"许愿：奖励领取后仍未到账");
            tally.failed = true;
            return tally.Outcome();
        }
    }
    if (stage == "2") {
        MakeWish(run, tally);
    } else if (stage != "3" && stage != "4") {
        session.LogFormat(ltError, u"许愿：无法识别的许愿状态“%s”", KorvelSoft::AnsiToUtf16(stage));
        tally.failed = true;
    }
    return tally.Outcome();
}
