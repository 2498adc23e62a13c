// SPDX-License-Identifier: GPL-3.0-or-later
// The free draws, the login gifts, the guild's tasks and the liveness gifts against the sandbox:
// for each task, what it sends and logs when there is something to claim, nothing, a feature
// closed for the day, maintenance, a refusal, a reply it cannot read and an expired login; the
// sandbox's state after the claims; and the paid draws never leaving the client.
#include "SandboxTaskCases.h"
#include "client/Qcdldrequest.h"
#include "platform/Text.h"
#include "qq/Qqrequest.h"
#include "routine/Round.h"
#include "session/SessionFixture.h"
#include "support/InProcessSandbox.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

class ActivitiesTest : public SandboxTaskTest {};

} // namespace

// Each case in this test issues the look query first, and the grab reuses that command with op=1.
// The "grabbed today" case shows that a look alone, with no grab after it, is the expected result
// once the free grab is spent. An isFree of "2" is neither of the values the task reads, so it is
// logged as unrecognised and the task fails.
TEST_F(ActivitiesTest, ClawMachineGrabsOnlyWhenTheGrabIsFree) {
    const std::string look = "cmd=newAct&subtype=114";
    const std::string grab = "cmd=newAct&subtype=114&op=1";
    // In the expired case the trailing 1 matches grab's position in the expected queries, with
    // look at 0. Grab is also listed twice there. The same pairing of index and doubled query
    // holds in every expired case in this file.
    RunCases(DailyTask::Claw,
             {
                 {"a free grab",
                  {},
                  {look, grab},
                  {{ltInfo, "娃娃机免费抓取：恭喜你抓到了 黄金卷轴*1"}},
                  TaskOutcome::Claimed},
                 // Only a paid grab is left: the sandbox sees no grab.
                 {"grabbed today", {}, {look}, {}, TaskOutcome::Nothing, true},
                 {"not open now",
                  {{look, NotOpen}},
                  {look},
                  {{ltInfo, "读取娃娃机：当前不在活动时间!"}},
                  TaskOutcome::Nothing},
                 {"maintenance",
                  {{look, Maintenance}},
                  {look},
                  {{ltError, "读取娃娃机：游戏维护中（系统维护中），本轮任务到此为止"}},
                  TaskOutcome::Failed},
                 {"grab refused",
                  {{grab, R"({"result":"-3","msg":"机器故障"})"}},
                  {look, grab},
                  {{ltError, "娃娃机免费抓取失败：机器故障"}},
                  TaskOutcome::Failed},
                 {"isFree unreadable",
                  {{look, R"({"result":"0","isFree":"2"})"}},
                  {look},
                  {{ltError, "读取娃娃机失败：无法识别的回复（isFree：2）"}},
                  TaskOutcome::Failed},
                 {"not JSON", {{look, NotJson}}, {look}, {}, TaskOutcome::Failed},
                 {"expired at the grab",
                  {},
                  {look, grab, grab},
                  {{ltError, ExpiredEntry}},
                  TaskOutcome::Failed,
                  false,
                  1},
             });
}

// The look reports freeTimes as text. The task sends exactly one turn per run, so freeTimes "2"
// still yields a single turn. A numeric freeTimes is rejected, and its error shows an empty value
// because the field is only read as text.
TEST_F(ActivitiesTest, WheelTurnsOnceWhileAFreeTurnIsLeft) {
    const std::string look = "cmd=newAct&subtype=81";
    const std::string turn = "cmd=newAct&subtype=81&op=1";
    // turned is the one log line both claimed cases expect, since each of them sends exactly one
    // turn.
    const Entries turned = {{ltInfo, "神魔转盘免费转动：转盘停在了 神魔碎片*2"}};
    RunCases(DailyTask::Wheel,
             {
                 {"one free turn", {}, {look, turn}, turned, TaskOutcome::Claimed},
                 {"two free turns: one is taken",
                  {{look, R"({"result":"0","freeTimes":"2"})"}},
                  {look, turn},
                  turned,
                  TaskOutcome::Claimed},
                 {"turned today", {}, {look}, {}, TaskOutcome::Nothing, true},
                 {"not open now",
                  {{look, NotOpen}},
                  {look},
                  {{ltInfo, "读取神魔转盘：当前不在活动时间!"}},
                  TaskOutcome::Nothing},
                 {"maintenance at the turn",
                  {{turn, Maintenance}},
                  {look, turn},
                  {{ltError, "神魔转盘免费转动：游戏维护中（系统维护中），本轮任务到此为止"}},
                  TaskOutcome::Failed},
                 {"refused",
                  {{look, R"({"result":"-4","msg":"等级不足"})"}},
                  {look},
                  {{ltError, "读取神魔转盘失败：等级不足"}},
                  TaskOutcome::Failed},
                 {"freeTimes a number, not a text",
                  {{look, R"({"result":"0","freeTimes":1})"}},
                  {look},
                  {{ltError, "读取神魔转盘失败：无法识别的回复（freeTimes：）"}},
                  TaskOutcome::Failed},
                 {"expired at the look",
                  {},
                  {look, look},
                  {{ltError, ExpiredEntry}},
                  TaskOutcome::Failed,
                  false,
                  0},
             });
}

// The look returns a free list and a pay list, and the task claims at most one gift from each.
// With free [2,2,1,1] and pay [3,3], only free index 2 is sent: a 1 marks a claimable gift, the 1
// at index 3 waits, and the pay list has no 1. A refusal on the free list still lets the pay claim
// go out. Maintenance stops the task before the paid list.
TEST_F(ActivitiesTest, LoginGiftsClaimTheFirstClaimableOfEachList) {
    const std::string look = "cmd=newAct&subtype=49";
    // free1 and pay0 are the claims the sandbox's default day leads to: free gift index 1
    // (gift_type=1) and pay gift index 0 (gift_type=2).
    const std::string free1 = "cmd=newAct&subtype=49&op=draw&gift_type=1&gift_index=1";
    const std::string pay0 = "cmd=newAct&subtype=49&op=draw&gift_type=2&gift_index=0";
    // A list entry given as text, such as "1" in the "gifts as texts" case, makes the whole reply
    // unreadable; nothing is claimed and the task fails. In the expired case the trailing 2 is
    // pay0's position. The free gift claimed before it keeps the outcome at Claimed.
    RunCases(DailyTask::LoginGift,
             {
                 {"a free gift and one paid for",
                  {},
                  {look, free1, pay0},
                  {{ltInfo, "领取登录有礼：领取成功，获得 强化石*3"},
                   {ltInfo, "领取登录有礼：领取成功，获得 斗神符*1"}},
                  TaskOutcome::Claimed},
                 {"claimed today", {}, {look}, {}, TaskOutcome::Nothing, true},
                 {"the second claimable is left for tomorrow",
                  {{look, R"({"result":"0","free":[2,2,1,1],"pay":[3,3]})"},
                   {"cmd=newAct&subtype=49&op=draw&gift_type=1&gift_index=2",
                    R"({"result":"0","msg":"领取成功"})"}},
                  {look, "cmd=newAct&subtype=49&op=draw&gift_type=1&gift_index=2"},
                  {{ltInfo, "领取登录有礼：领取成功"}},
                  TaskOutcome::Claimed},
                 {"not open now",
                  {{look, NotOpen}},
                  {look},
                  {{ltInfo, "读取登录有礼：当前不在活动时间!"}},
                  TaskOutcome::Nothing},
                 {"maintenance at the first claim: the paid list waits",
                  {{free1, Maintenance}},
                  {look, free1},
                  {{ltError, "领取登录有礼：游戏维护中（系统维护中），本轮任务到此为止"}},
                  TaskOutcome::Failed},
                 {"free claim refused, the other claimed",
                  {{free1, R"({"result":"-3","msg":"礼包已过期"})"}},
                  {look, free1, pay0},
                  {{ltError, "领取登录有礼失败：礼包已过期"},
                   {ltInfo, "领取登录有礼：领取成功，获得 斗神符*1"}},
                  TaskOutcome::Claimed},
                 {"gifts as texts",
                  {{look, R"({"result":"0","free":["1"],"pay":[2]})"}},
                  {look},
                  {{ltError, "读取登录有礼失败：无法识别的回复（free）"}},
                  TaskOutcome::Failed},
                 {"not JSON", {{look, NotJson}}, {look}, {}, TaskOutcome::Failed},
                 {"expired at the paid claim: the free one stays claimed",
                  {},
                  {look, free1, pay0, pay0},
                  {{ltInfo, "领取登录有礼：领取成功，获得 强化石*3"}, {ltError, ExpiredEntry}},
                  TaskOutcome::Claimed,
                  false,
                  2},
             });
}

// The task views the guild first; a reply of type "2" means no guild, and it stops there silently.
// Otherwise it reads the task list and visits each unfinished task's page in list order. It then
// reads the list again and claims every task that now shows done. The shop task is logged as one
// to do by hand and skipped.
TEST_F(ActivitiesTest, GuildTasksLookAtTheirPagesThenClaimWhatIsDone) {
    const std::string guild = "cmd=viewfaction&id=0";
    const std::string list = "cmd=factiontask&sub=1";
    // claim builds the sub=2 query from a numeric id. The text-id case writes its query out in
    // full because that id holds an ampersand.
    const auto claim = [](int id) { return "cmd=factiontask&sub=2&taskid=" + std::to_string(id); };
    const Entries left = {{ltInfo, "帮派任务（帮派商店购物）需要亲自完成，跳过"}};
    // claimed builds the success line for one task, ending with the sandbox's +10 contribution
    // message.
    const auto claimed = [](const char* task) {
        return std::pair{ltInfo,
                         std::string("领取帮派任务奖励（") + task + "）：领取成功，帮贡+10"};
    };
    // In the text-id case the reply is keyed by the raw id "7&8", yet the expected query carries
    // the & escaped as %26. The four unfinished tasks map to forage_war, fac_challenge,
    // factioninfo&page=1 and factiontask&sub=3. Only the entry in state "1", named x, is claimed.
    // A refused page drops claim(1) while the other claims still go out, and the outcome stays
    // Claimed. In the expired case the trailing 5 is claim(1)'s position.
    RunCases(
        DailyTask::Faction,
        {
            // The war's page serves two tasks and is looked at once; 查看帮贡 is done already.
            {"two pages finish three tasks",
             {},
             {guild, list, "cmd=altar", "cmd=facwarrsp&id=1", list, claim(1), claim(2), claim(3),
              claim(4)},
             {left[0], claimed("查看祭坛"), claimed("查看帮战"), claimed("帮战冠军"),
              claimed("查看帮贡")},
             TaskOutcome::Claimed},
            {"claimed today", {}, {guild, list, list}, left, TaskOutcome::Nothing, true},
            {"in no guild",
             {{guild, R"({"result":"0","type":"2"})"}},
             {guild},
             {},
             TaskOutcome::Nothing},
            {"every page of the list, a task id sent as a text",
             {{list,
               R"({"result":"0","array":[{"id":"7&8","name":"粮草掠夺","state":"0"},)"
               R"({"id":"9","name":"查看踢馆","state":"0"},{"id":"10","name":"查看要闻","state":"0"},)"
               R"({"id":"11","name":"查看帮贡","state":"0"},{"id":"7&8","name":"x","state":"1"}]})"},
              {"cmd=factiontask&sub=2&taskid=7&8", R"({"result":"-3","msg":"没有这个任务"})"}},
             {guild, list, "cmd=forage_war", "cmd=fac_challenge", "cmd=factioninfo&page=1",
              "cmd=factiontask&sub=3", list, "cmd=factiontask&sub=2&taskid=7%268"},
             {{ltError, "领取帮派任务奖励（x）失败：没有这个任务"}},
             TaskOutcome::Failed},
            {"not open now",
             {{list, NotOpen}},
             {guild, list},
             {{ltInfo, "读取帮派任务：当前不在活动时间!"}},
             TaskOutcome::Nothing},
            {"maintenance at a page",
             {{"cmd=altar", Maintenance}},
             {guild, list, "cmd=altar"},
             {{ltError, "帮派任务（查看祭坛）：游戏维护中（系统维护中），本轮任务到此为止"}},
             TaskOutcome::Failed},
            {"a page refused, the rest claimed",
             {{"cmd=altar", R"({"result":"-3","msg":"祭坛未开放"})"}},
             {guild, list, "cmd=altar", "cmd=facwarrsp&id=1", list, claim(2), claim(3), claim(4)},
             {{ltError, "帮派任务（查看祭坛）失败：祭坛未开放"},
              left[0],
              claimed("查看帮战"),
              claimed("帮战冠军"),
              claimed("查看帮贡")},
             TaskOutcome::Claimed},
            {"list not JSON", {{list, NotJson}}, {guild, list}, {}, TaskOutcome::Failed},
            {"expired at the first claim",
             {},
             {guild, list, "cmd=altar", "cmd=facwarrsp&id=1", list, claim(1), claim(1)},
             {left[0], {ltError, ExpiredEntry}},
             TaskOutcome::Failed,
             false,
             5},
        });
}

// The task reads liveness and the gift marks, then claims each gift reached. Next it claims the
// guild's liveness reward, but not when facLiveness is empty. Last, op=0 reports the active draws,
// and op=1 (low) and op=2 (high) are sent only for those not yet taken. A refused gift skips the
// guild's reward and fails the task, though the active draws still run.
TEST_F(ActivitiesTest, LivenessClaimsTheGiftsItReachesThenTheActiveGifts) {
    const std::string look = "cmd=liveness";
    // gift(i) claims gift i with action=1. The same command with action=2 is one the allow list
    // below refuses.
    const auto gift = [](int i) {
        return "cmd=liveness&giftbagid=" + std::to_string(i) + "&action=1";
    };
    const std::string guildGift = "cmd=factionOp&subtype=4";
    const std::string active = "cmd=newAct&subtype=85&op=0";
    const std::string low = "cmd=newAct&subtype=85&op=1";
    const std::string high = "cmd=newAct&subtype=85&op=2";
    // ok is a bare success reply used for gifts 3 and 4, so their log lines carry no item name.
    const std::string ok = R"({"result":"0","msg":"领取成功"})";
    // At the sandbox's starting liveness of 30, both the low and the high draw are refused with
    // the same notice. It is logged as info, so by itself it leaves the outcome at Nothing.
    const Entries tooLow = {{ltInfo, "活跃礼包：您活跃度不足50点！"},
                            {ltInfo, "活跃礼包：您活跃度不足50点！"}};
    // with appends the second list to the first. Because first is taken by value, the caller's
    // list stays unchanged.
    const auto with = [](Entries first, const Entries& then) {
        first.insert(first.end(), then.begin(), then.end());
        return first;
    };
    // marks is a 32-character record, the length the task requires; the 4-character record in a
    // later case is skipped as unreadable. It has a 1 at indexes 1 and 2. Read with the comment
    // that the first two gifts are claimed, gift n's mark sits at index n.
    const std::string marks = "0110" + std::string(28, '0');
    // A liveness written as "10/20" is still read without error; no gift is claimed there, and
    // both "already drawn" refusals give Nothing. A liveness that is not a number fails before any
    // claim. In the last case the trailing 2 is guildGift's position, and gift 1 claimed before it
    // keeps the outcome at Claimed.
    RunCases(
        DailyTask::Liveness,
        {
            // The sandbox's day starts at 30: the first gift only.
            {"the first gift, then the guild's reward",
             {},
             {look, gift(1), guildGift, active, low, high},
             with({{ltInfo, "领取活跃度礼包：领取成功，获得 活跃礼包1"},
                   {ltInfo, "领取帮派活跃奖励：帮派活跃度+20"}},
                  tooLow),
             TaskOutcome::Claimed},
            {"claimed today", {}, {look, active, low, high}, tooLow, TaskOutcome::Nothing, true},
            // "T" alone, the first two gifts claimed already, no guild's share: gifts 3 and 4.
            {"every gift the liveness reaches",
             {{look, R"({"result":"0","liveness":"115","facLiveness":"","giftmarkseq":")" + marks +
                         R"("})"},
              {gift(3), ok},
              {gift(4), ok},
              {active, R"({"result":"0","isGetLow":"1","isGetHigh":"0"})"},
              {high, R"({"result":"0","msg":"抽取成功"})"}},
             {look, gift(3), gift(4), active, high},
             {{ltInfo, "领取活跃度礼包：领取成功"},
              {ltInfo, "领取活跃度礼包：领取成功"},
              {ltInfo, "抽取活跃礼包：抽取成功"}},
             TaskOutcome::Claimed},
            {"active gifts drawn already",
             {{look, R"({"result":"0","liveness":"10/20","giftmarkseq":")" + marks + R"("})"},
              {low, R"({"result":"-1","msg":"您今天已抽取该奖励!"})"},
              {high, R"({"result":"-1","msg":"您今天已抽取该奖励!"})"}},
             {look, active, low, high},
             {{ltInfo, "活跃礼包：您今天已抽取该奖励!"}, {ltInfo, "活跃礼包：您今天已抽取该奖励!"}},
             TaskOutcome::Nothing},
            {"a record that is not 32 characters",
             {{look, R"({"result":"0","liveness":"200","giftmarkseq":"0000"})"}},
             {look},
             {{ltInfo, "活跃度礼包：无法识别的领取记录（0000），跳过"}},
             TaskOutcome::Nothing},
            {"not open now",
             {{look, NotOpen}},
             {look},
             {{ltInfo, "读取活跃度：当前不在活动时间!"}},
             TaskOutcome::Nothing},
            {"maintenance at the gift",
             {{gift(1), Maintenance}},
             {look, gift(1)},
             {{ltError, "领取活跃度礼包：游戏维护中（系统维护中），本轮任务到此为止"}},
             TaskOutcome::Failed},
            {"gift refused: no guild's reward",
             {{gift(1), R"({"result":"-3","msg":"礼包已领完"})"}},
             {look, gift(1), active, low, high},
             with({{ltError, "领取活跃度礼包失败：礼包已领完"}}, tooLow),
             TaskOutcome::Failed},
            {"liveness unreadable",
             {{look, R"({"result":"0","liveness":"很多","giftmarkseq":")" + marks + R"("})"}},
             {look},
             {{ltError, "读取活跃度失败：无法识别的回复（liveness：很多）"}},
             TaskOutcome::Failed},
            {"not JSON", {{look, NotJson}}, {look}, {}, TaskOutcome::Failed},
            {"expired at the guild's reward",
             {},
             {look, gift(1), guildGift, guildGift},
             {{ltInfo, "领取活跃度礼包：领取成功，获得 活跃礼包1"}, {ltError, ExpiredEntry}},
             TaskOutcome::Claimed,
             false,
             2},
        });
}

// The five tasks run in order on one logged-in session. After that, the activities part of account
// 10001's sandbox state should show every claim. The liveness task runs last, so it sees the 80
// points the claims before it earned.
TEST_F(ActivitiesTest, ClaimsLeaveTheirMarkOnTheSandboxsDay) {
    InProcessSandbox sandbox;
    const std::unique_ptr<UserData> session = LogIn(sandbox);
    ASSERT_TRUE(session);
    for (const DailyTask task : {DailyTask::Claw, DailyTask::Wheel, DailyTask::LoginGift,
                                 DailyTask::Faction, DailyTask::Liveness}) {
        EXPECT_EQ(RunTask(task, *session), TaskOutcome::Claimed);
    }
    const Json::Value day = sandbox.State(10001)["activities"];
    // The grab and the single turn spend both free counters.
    EXPECT_FALSE(day["clawFree"].asBool());
    EXPECT_EQ(day["wheelFree"].asInt(), 0);
    // Each list is read as plain ints in order, and both are expected to match after one claim
    // each.
    for (const char* list : {"loginFree", "loginPay"}) {
        std::vector<int> gifts;
        for (const Json::Value& gift : day[list]) {
            gifts.push_back(gift.asInt());
        }
        EXPECT_EQ(gifts, (std::vector<int>{2, 2, 3})) << list;
    }
    // Ten for each claim: the grab, the turn, two login gifts and four guild tasks.
    EXPECT_EQ(day["liveness"].asInt(), 30 + 80);
    // Index 0 stays unmarked and gifts 1 to 3 are marked. At 110 points the liveness task reaches
    // three gifts, whereas at the starting 30 only gift 1 is reached.
    EXPECT_EQ(day["giftMarks"].asString().substr(0, 5), "01110");
    // The guild reward and both active draws are taken at 110. At the default of 30, the liveness
    // test shows both draws refused.
    EXPECT_TRUE(day["guildGift"].asBool());
    EXPECT_TRUE(day["activeLow"].asBool());
    EXPECT_TRUE(day["activeHigh"].asBool());
}

// Each command varies a query the tasks above send, by op=2, gift_type=3, op=3, action=2,
// subtype=5 or an added buy=1, and IsAllowed must refuse all of them. The paid login gift at
// gift_type=2, which the login-gift task sends as pay0, must stay allowed. A tighter list would
// otherwise break that task.
TEST(ActivitiesAllowList, PaidDrawsAndOtherListsCannotLeaveTheClient) {
    for (const char16_t* command : {
             u"/cgi-bin/petpk?cmd=newAct&subtype=114&op=2",
             u"/cgi-bin/petpk?cmd=newAct&subtype=81&op=2",
             u"/cgi-bin/petpk?cmd=newAct&subtype=49&op=draw&gift_type=3&gift_index=0",
             u"/cgi-bin/petpk?cmd=newAct&subtype=85&op=3",
             u"/cgi-bin/petpk?cmd=liveness&giftbagid=1&action=2",
             u"/cgi-bin/petpk?cmd=factionOp&subtype=5",
             u"/cgi-bin/petpk?cmd=factiontask&sub=2&taskid=1&buy=1",
         }) {
        // Converting to UTF-8 puts the failing command in the failure message.
        EXPECT_FALSE(VIDUZRequest::IsAllowed(command)) << KorvelSoft::Utf16ToUtf8(command);
    }
    EXPECT_TRUE(VIDUZRequest::IsAllowed(
        u"/cgi-bin/petpk?cmd=newAct&subtype=49&op=draw&gift_type=2&gift_index=0"));
}
