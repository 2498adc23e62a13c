// SPDX-License-Identifier: GPL-3.0-or-later
// The free claims of the daily round (the bag, the guardian, the daily chest, the wish, the
// calendar) over a scripted game server: for each, what it sends and logs for something to
// claim, nothing, a feature not open now, maintenance, a refusal, a malformed reply and an
// expired login; and against the sandbox, what a round takes from the account's state and that
// an item that undoes progress never leaves the client, whatever the account's lists say.
#include "session/SessionFixture.h"

#include "SandboxSession.h"
#include "qq/Qqrequest.h"
#include "routine/Round.h"
#include "support/InProcessSandbox.h"

#include <algorithm>

#include <set>

using Entries = std::vector<std::pair<int, std::string>>;
using Queries = std::vector<std::string>;

namespace {

// Expired is the "-5" reply. RunCases below expects its query to be sent a second time before the
// session counts as expired.
const std::string Expired = R"({"result":"-5","msg":"登陆校验失败"})";
// This is the error line expected once the login is treated as expired.
const std::string ExpiredEntry = "登陆已失效，请重新登陆（菜单“操作”→“登陆”）";
// NotJson is an HTML body in place of JSON. No case logs it; whether it fails the task depends on
// where it arrives, as the bag-use and wish-reward cases show.
const std::string NotJson = "<html>502 Bad Gateway</html>";
const std::string NotOpen = R"({"result":"-102","msg":"当前不在活动时间!"})";
const std::string Maintenance = R"({"result":"-10086","msg":"系统维护中"})";
// Expected log lines repeat Ok's msg after the colon.
const std::string Ok = R"({"result":"0","msg":"好"})";

// Info and Friends are the player info and friend list every LoadedSession call is given, both for
// uin 10001, the selfuin of the bag queries.
const std::string Info = R"({"result":"0","uin":10001,"baseinfo":{"name":"我","lilian":"40",)"
                         R"("sp":"0"},"shifu":{},"tudi":[]})";
const std::string Friends = R"({"result":"0","info":[{"uin":"10001","name":"我","lilian":"40"}]})";

// An entry of the bag's reply.
std::string Item(int id, const std::string& name, int num, const std::string& storage = "1",
                 const std::string& price = "0") {
    // Every field, numbers included, is written as a JSON string. A price of "0" is what the feed
    // test treats as not for sale, and num sets how many uses or feeds an item allows.
    return R"({"id":")" + std::to_string(id) + R"(","name":")" + name + R"(","desc":"","num":")" +
           std::to_string(num) + R"(","canuse":"1","storage":")" + storage + R"(","price":")" +
           price + "\"}";
}

// The entries are joined with commas into the bag array. An empty vector yields an empty array.
std::string Bag(const std::vector<std::string>& items) {
    std::string list;
    for (const std::string& item : items) {
        list += (list.empty() ? "" : ",") + item;
    }
    return R"({"result":"0","bag":[)" + list + "]}";
}

// A command n times over.
Queries Times(int n, const std::string& query) {
    // n becomes the vector's size; the tests pass 2, 5 and 10.
    return Queries(static_cast<std::size_t>(n), query);
}

// The parts are concatenated in order, to build expected query lists such as the bag read followed
// by ten uses.
Queries Join(std::initializer_list<Queries> parts) {
    Queries all;
    for (const Queries& part : parts) {
        all.insert(all.end(), part.begin(), part.end());
    }
    return all;
}

// A Case holds one scenario: the replies to script, the queries expected in order, the log
// expected, the outcome, and whether the session must end expired.
struct Case {
    const char* name;
    // Answers by whole query; a query named again has that answer queued after the first.
    std::vector<std::pair<std::string, std::string>> replies;
    // For expired cases the query that got "-5" is listed once, and RunCases adds its re-send.
    Queries queries;
    Entries log;
    TaskOutcome outcome;
    bool expired = false;
};

class ClaimTest : public SessionTest {
protected:
    // Runs the task once per case on a fresh session that has read the player info.
    void RunCases(DailyTask task, const Case* begin, const Case* end,
                  const TaskChoices& choices = {}) {
        // The range is given as pointers, so callers pass std::begin and std::end of a local
        // array.
        for (const Case* c = begin; c != end; ++c) {
            SCOPED_TRACE(c->name);
            UserData& s = LoadedSession(Info, Friends);
            // The first reply named for a query goes to Reply and later ones go to Queue. The wish
            // case relies on this to answer its read twice with different stages.
            std::set<std::string> seen;
            for (const auto& [query, body] : c->replies) {
                if (seen.insert(query).second) {
                    server.Reply(query, body);
                } else {
                    server.Queue(query, body);
                }
            }
            // choices defaults to empty, so tasks that depend only on the server's replies run
            // without them.
            EXPECT_EQ(RunTask(task, s, 0, choices), c->outcome);
            // A "-5" is sent once more before the login counts as expired.
            Queries sent = c->queries;
            // The empty check keeps back() off an empty list.
            if (c->expired && !sent.empty()) {
                sent.push_back(sent.back());
            }
            EXPECT_EQ(server.Queries(), sent);
            EXPECT_EQ(Log(), c->log);
            // This catches both directions: a "-5" that fails to expire the session, and any other
            // reply that does.
            EXPECT_EQ(s.IsExpired(), c->expired);
        }
    }
};

// BagQuery is the bag read for 10001, shared by the bag and feed tasks.
const std::string BagQuery = "cmd=view&kind=0&sub=2&type=4&selfuin=10001";

// The safety test below requires that no query ever carries id 3037, 3023, 3003 or 3001.
std::string Use(int id) {
    return "cmd=use&selfuin=10001&id=" + std::to_string(id);
}

} // namespace

// 3301 and 3303 are opened without being listed, and the pouch's num of 2 gives two uses. 3500 is
// opened only because bagOpen lists it, and 3302 is left because bagKeep lists it. 3037 and 3003
// are listed but never sent. 3023 and the priced 3401 are not listed and stay untouched.
TEST_F(ClaimTest, BagOpensWhatOnlyOpensAndNeverWhatUndoesProgress) {
    // The account opens 3500 too and keeps its gold chest; it also names, in vain, an item that
    // resets the level and a stamina potion.
    TaskChoices choices;
    choices.bagOpen = {3500, 3037, 3003};
    choices.bagKeep = {3302};
    const std::string full =
        Bag({Item(3301, "新手锦囊", 2, "5"), Item(3302, "黄金宝箱", 1), Item(3303, "美味食盒", 1),
             Item(3037, "孟婆汤", 1), Item(3023, "洗刷刷", 1), Item(3003, "体力药水(大)", 2),
             Item(3500, "神秘礼包", 1), Item(3401, "强化石", 6, "1", "100")});
    const std::string two = Bag({Item(3301, "新手锦囊", 2, "5"), Item(3303, "美味食盒", 1)});
    const std::string slips = Bag({Item(3178, "经验木简", 12)});
    // A bag-full refusal stops the pouch only; the food box is still opened, so the outcome stays
    // Claimed.
    const std::string refused = R"({"result":"-3","msg":"背包已满"})";
    // Twelve slips yield ten uses, the cap. A refusal that today's slips are spent counts as
    // Nothing, not Failed. A bag given as an object gives Nothing with no log, and an unreadable
    // use reply skips only that item. Maintenance at a use stops the food box from being sent.
    const Case cases[] = {
        {"pouch, food box and the listed item opened; the rest left alone",
         {{BagQuery, full}, {Use(3301), Ok}, {Use(3303), Ok}, {Use(3500), Ok}},
         {BagQuery, Use(3301), Use(3301), Use(3303), Use(3500)},
         {{ltInfo, "使用新手锦囊：好"},
          {ltInfo, "使用新手锦囊：好"},
          {ltInfo, "使用美味食盒：好"},
          {ltInfo, "使用神秘礼包：好"}},
         TaskOutcome::Claimed},
        {"experience slips ten at most",
         {{BagQuery, slips}, {Use(3178), Ok}},
         Join({{BagQuery}, Times(10, Use(3178))}),
         Entries(10, {ltInfo, "使用经验木简：好"}),
         TaskOutcome::Claimed},
        // A second round of the day: the game's refusal ends the slips, and is no failure.
        {"experience slips used up today",
         {{BagQuery, slips}, {Use(3178), R"({"result":"-1","msg":"今天的经验木简不能再使用了"})"}},
         {BagQuery, Use(3178)},
         {{ltInfo, "使用经验木简：今天的经验木简不能再使用了"}},
         TaskOutcome::Nothing},
        {"nothing that opens",
         {{BagQuery, Bag({Item(3401, "强化石", 6), Item(3001, "体力药水(小)", 3)})}},
         {BagQuery},
         {},
         TaskOutcome::Nothing},
        {"a refusal stops that item only",
         {{BagQuery, two}, {Use(3301), refused}, {Use(3303), Ok}},
         {BagQuery, Use(3301), Use(3303)},
         {{ltError, "使用新手锦囊失败：背包已满"}, {ltInfo, "使用美味食盒：好"}},
         TaskOutcome::Claimed},
        {"not open now",
         {{BagQuery, NotOpen}},
         {BagQuery},
         {{ltInfo, "读取背包：当前不在活动时间!"}},
         TaskOutcome::Nothing},
        {"maintenance at the bag",
         {{BagQuery, Maintenance}},
         {BagQuery},
         {{ltError, "读取背包：游戏维护中（系统维护中），本轮任务到此为止"}},
         TaskOutcome::Failed},
        {"maintenance at a use ends the task",
         {{BagQuery, two}, {Use(3301), Maintenance}, {Use(3303), Ok}},
         {BagQuery, Use(3301)},
         {{ltError, "使用新手锦囊：游戏维护中（系统维护中），本轮任务到此为止"}},
         TaskOutcome::Failed},
        {"bag refused",
         {{BagQuery, R"({"result":"-3","msg":"参数错误"})"}},
         {BagQuery},
         {{ltError, "读取背包失败：参数错误"}},
         TaskOutcome::Failed},
        {"bag not JSON", {{BagQuery, NotJson}}, {BagQuery}, {}, TaskOutcome::Failed},
        {"bag of the wrong shape",
         {{BagQuery, R"({"result":"0","bag":{"id":"3301","num":"2","storage":"5"}})"}},
         {BagQuery},
         {},
         TaskOutcome::Nothing},
        {"a use not JSON stops that item",
         {{BagQuery, two}, {Use(3301), NotJson}, {Use(3303), Ok}},
         {BagQuery, Use(3301), Use(3303)},
         {{ltInfo, "使用美味食盒：好"}},
         TaskOutcome::Claimed},
        {"expired at the bag",
         {{BagQuery, Expired}},
         {BagQuery},
         {{ltError, ExpiredEntry}},
         TaskOutcome::Failed,
         true},
        {"expired at a use",
         {{BagQuery, two}, {Use(3301), Expired}},
         {BagQuery, Use(3301)},
         {{ltError, ExpiredEntry}},
         TaskOutcome::Failed,
         true},
    };
    RunCases(DailyTask::Bag, std::begin(cases), std::end(cases), choices);
}

// After reading the bag, the task goes through choices.feed in order. It feeds up to five of each
// item, or the whole stock if smaller. An item priced "0" is logged as not for sale and a missing
// one as absent. A "full" reply stops all feeding.
TEST_F(ClaimTest, GuardianIsFedTheListedItemsThatCanBeSold) {
    TaskChoices choices;
    // Each name covers a branch: duck 8 (capped at 5), badge priced "0", stone 2 (all fed), peach
    // not in the bag.
    choices.feed = {u"烤鸭", u"纪念徽章", u"强化石", u"仙桃"};
    const std::string bag =
        Bag({Item(3402, "烤鸭", 8, "1", "20"), Item(3403, "纪念徽章", 1, "1", "0"),
             Item(3401, "强化石", 2, "1", "100")});
    const std::string feedDuck = "cmd=feeddemo&id=3402";
    const std::string feedStone = "cmd=feeddemo&id=3401";
    const std::string fed = R"({"result":"0","msg":"供奉成功，守护神饥饿度+1"})";
    // full has the same result "0" as fed, so the stop can only be told apart by its message.
    const std::string full =
        R"({"result":"0","msg":"供奉成功，但守护神已经达到饥饿度上限，今天不用再供奉了"})";
    const Entries skipped = {{ltInfo, "供奉守护神：纪念徽章是非卖品，不能用于供奉"}};
    const Entries absent = {{ltInfo, "供奉守护神：背包里没有仙桃"}};
    // This builds log lists the way Join builds query lists.
    const auto entries = [](std::initializer_list<Entries> parts) {
        Entries all;
        for (const Entries& part : parts) {
            all.insert(all.end(), part.begin(), part.end());
        }
        return all;
    };
    // The one reply scripted for feedDuck answers all five feeds. In the full case the queued
    // second reply ends feeding before the stone, and the peach is never reported absent. A duck
    // refused at its daily limit moves on to the badge and the stone, and stays Claimed.
    const Case cases[] = {
        {"five of a kind at most, all of a smaller stock",
         {{BagQuery, bag}, {feedDuck, fed}, {feedStone, fed}},
         Join({{BagQuery}, Times(5, feedDuck), Times(2, feedStone)}),
         entries({Entries(5, {ltInfo, "供奉烤鸭：供奉成功，守护神饥饿度+1"}), skipped,
                  Entries(2, {ltInfo, "供奉强化石：供奉成功，守护神饥饿度+1"}), absent}),
         TaskOutcome::Claimed},
        {"a full guardian ends the feeding",
         {{BagQuery, bag}, {feedDuck, fed}, {feedDuck, full}},
         {BagQuery, feedDuck, feedDuck},
         {{ltInfo, "供奉烤鸭：供奉成功，守护神饥饿度+1"},
          {ltInfo, "供奉烤鸭：供奉成功，但守护神已经达到饥饿度上限，今天不用再供奉了"}},
         TaskOutcome::Claimed},
        // Today's limit reached is the end of that item's feeding, no failure.
        {"a refusal stops that item",
         {{BagQuery, bag},
          {feedDuck, R"({"result":"-3","msg":"今天供奉烤鸭的次数已达上限"})"},
          {feedStone, fed}},
         {BagQuery, feedDuck, feedStone, feedStone},
         entries({{{ltInfo, "供奉烤鸭：今天供奉烤鸭的次数已达上限"}},
                  skipped,
                  Entries(2, {ltInfo, "供奉强化石：供奉成功，守护神饥饿度+1"}),
                  absent}),
         TaskOutcome::Claimed},
        {"not open now",
         {{BagQuery, bag}, {feedDuck, NotOpen}},
         {BagQuery, feedDuck},
         {{ltInfo, "供奉烤鸭：当前不在活动时间!"}},
         TaskOutcome::Nothing},
        {"maintenance",
         {{BagQuery, bag}, {feedDuck, Maintenance}},
         {BagQuery, feedDuck},
         {{ltError, "供奉烤鸭：游戏维护中（系统维护中），本轮任务到此为止"}},
         TaskOutcome::Failed},
        {"bag not JSON", {{BagQuery, NotJson}}, {BagQuery}, {}, TaskOutcome::Failed},
        {"expired",
         {{BagQuery, bag}, {feedDuck, Expired}},
         {BagQuery, feedDuck},
         {{ltError, ExpiredEntry}},
         TaskOutcome::Failed,
         true},
    };
    RunCases(DailyTask::Feed, std::begin(cases), std::end(cases), choices);

    // Nothing chosen: nothing is read or fed.
    UserData& s = LoadedSession(Info, Friends);
    EXPECT_EQ(RunTask(DailyTask::Feed, s), TaskOutcome::Nothing);
    EXPECT_TRUE(server.Queries().empty());
}

// The task reads fragment counts, then opens gold (type=2), silver (type=1) and copper (type=0)
// chests as far as the counts allow. A refusal ends only that kind. 65 gold fragments give two
// openings, and the sandbox test leaves 5, so each gold chest takes 30; 29 is one short.
TEST_F(ClaimTest, ChestsOpenAsTheFragmentsAllowEachKindUntilRefused) {
    const std::string state = "cmd=dailychest";
    const std::string gold = "cmd=dailychest&op=open&type=2";
    const std::string silver = "cmd=dailychest&op=open&type=1";
    const std::string copper = "cmd=dailychest&op=open&type=0";
    // The counts are JSON text. An array, a negative count or a non-number is treated as nothing
    // to open, with no log and no failure.
    const std::string fragments = R"({"result":"0","au_num":"65","ag_num":"13","cu_num":"48"})";
    const std::string opened = R"({"result":"0","msg":"获得经验+30"})";
    const std::string tooFew = R"({"result":"-3","msg":"钥匙碎片不足哦！"})";
    const Case cases[] = {
        {"two gold, no silver, two copper",
         {{state, fragments}, {gold, opened}, {copper, opened}},
         {state, gold, gold, copper, copper},
         {{ltInfo, "开启金宝箱：获得经验+30"},
          {ltInfo, "开启金宝箱：获得经验+30"},
          {ltInfo, "开启铜宝箱：获得经验+30"},
          {ltInfo, "开启铜宝箱：获得经验+30"}},
         TaskOutcome::Claimed},
        {"too few fragments",
         {{state, R"({"result":"0","au_num":"29","ag_num":"0","cu_num":"23"})"}},
         {state},
         {},
         TaskOutcome::Nothing},
        // Too few fragments is the end of that kind's chests, no failure.
        {"a refusal stops its kind only",
         {{state, fragments}, {gold, tooFew}, {copper, opened}},
         {state, gold, copper, copper},
         {{ltInfo, "开启金宝箱：钥匙碎片不足哦！"},
          {ltInfo, "开启铜宝箱：获得经验+30"},
          {ltInfo, "开启铜宝箱：获得经验+30"}},
         TaskOutcome::Claimed},
        {"not open now",
         {{state, NotOpen}},
         {state},
         {{ltInfo, "读取每日宝箱：当前不在活动时间!"}},
         TaskOutcome::Nothing},
        {"maintenance at an opening ends the task",
         {{state, fragments}, {gold, Maintenance}},
         {state, gold},
         {{ltError, "开启金宝箱：游戏维护中（系统维护中），本轮任务到此为止"}},
         TaskOutcome::Failed},
        {"refused",
         {{state, R"({"result":"-3","msg":"等级不足"})"}},
         {state},
         {{ltError, "读取每日宝箱失败：等级不足"}},
         TaskOutcome::Failed},
        {"fragments of the wrong shape",
         {{state, R"({"result":"0","au_num":["90"],"ag_num":"-28","cu_num":"x"})"}},
         {state},
         {},
         TaskOutcome::Nothing},
        {"not JSON", {{state, NotJson}}, {state}, {}, TaskOutcome::Failed},
        {"expired",
         {{state, Expired}},
         {state},
         {{ltError, ExpiredEntry}},
         TaskOutcome::Failed,
         true},
    };
    RunCases(DailyTask::Chest, std::begin(cases), std::end(cases));
}

// The reply's fb holds the stage: 1 means a reward waits, 2 a wish to make, 3 and 4 nothing to do;
// 7 is unrecognised. canchest "1" makes the task claim the chest first. After the chest and
// reward, the wish is read again for the new stage, which is why the first case scripts it twice.
TEST_F(ClaimTest, WishClaimsItsChestAndRewardAndMakesTodaysWish) {
    const std::string wish = "cmd=wish&sub=1";
    const std::string make = "cmd=wish&sub=2";
    const std::string reward = "cmd=wish&sub=3";
    const std::string chest = "cmd=wish&sub=6";
    // stage builds a read reply from the canchest and fb texts.
    const auto stage = [](const char* canchest, const char* fb) {
        return std::string(R"({"result":"0","canchest":")") + canchest + R"(","fb":")" + fb + "\"}";
    };
    // The reward reply has no result field and is logged as name*num. Without a name it is logged
    // as unrecognised, with an empty value.
    const std::string got = R"({"name":"经验丹","num":"2"})";
    // A reward reply that is not JSON fails the task with no log line. In the bag task, a use
    // reply that is not JSON only skips that item.
    const Case cases[] = {
        {"chest, reward, then today's wish",
         {{wish, stage("1", "1")},
          {wish, stage("0", "2")},
          {chest, Ok},
          {reward, got},
          {make, R"({"result":"0","msg":"许愿成功"})"}},
         {wish, chest, reward, wish, make},
         {{ltInfo, "领取许愿宝箱：好"},
          {ltInfo, "许愿：获得 经验丹*2"},
          {ltInfo, "许愿：许愿成功"}},
         TaskOutcome::Claimed},
        {"wish made and waiting", {{wish, stage("0", "3")}}, {wish}, {}, TaskOutcome::Nothing},
        {"wish done", {{wish, stage("0", "4")}}, {wish}, {}, TaskOutcome::Nothing},
        {"reward refused",
         {{wish, stage("0", "1")}, {reward, R"({"result":"-3","msg":"没有可以领取的许愿奖励"})"}},
         {wish, reward},
         {{ltError, "领取许愿奖励失败：没有可以领取的许愿奖励"}},
         TaskOutcome::Failed},
        {"a stage it does not know",
         {{wish, stage("0", "7")}},
         {wish},
         {{ltError, "许愿：无法识别的许愿状态“7”"}},
         TaskOutcome::Failed},
        {"a reward it cannot read",
         {{wish, stage("0", "1")}, {reward, R"({"num":"2"})"}},
         {wish, reward},
         {{ltError, "领取许愿奖励：无法识别的回复（）"}},
         TaskOutcome::Failed},
        {"not open now",
         {{wish, NotOpen}},
         {wish},
         {{ltInfo, "读取许愿：当前不在活动时间!"}},
         TaskOutcome::Nothing},
        {"maintenance at the chest",
         {{wish, stage("1", "2")}, {chest, Maintenance}},
         {wish, chest},
         {{ltError, "领取许愿宝箱：游戏维护中（系统维护中），本轮任务到此为止"}},
         TaskOutcome::Failed},
        {"not JSON", {{wish, NotJson}}, {wish}, {}, TaskOutcome::Failed},
        {"reward not JSON ends the task",
         {{wish, stage("0", "1")}, {reward, NotJson}},
         {wish, reward},
         {},
         TaskOutcome::Failed},
        {"expired at the wish",
         {{wish, stage("0", "2")}, {make, Expired}},
         {wish, make},
         {{ltError, ExpiredEntry}},
         TaskOutcome::Failed,
         true},
    };
    RunCases(DailyTask::Wish, std::begin(cases), std::end(cases));
}

// taskStatus "1" leads to a reward claim and "0" to none; any other value is an error that stops
// before the fate view. After a known status, the fate is viewed. A divination is sent only when
// fate is empty and num is not "0", and a refused reward does not prevent it.
TEST_F(ClaimTest, CalendarClaimsItsRewardAndDivinesOnce) {
    const std::string calendar = "cmd=calender";
    const std::string claim = "cmd=calender&op=gettortsh";
    const std::string fate = "cmd=calender&op=viewfate";
    const std::string divine = "cmd=calender&op=dodivination";
    const std::string waiting = R"({"result":"0","taskStatus":"1"})";
    const std::string done = R"({"result":"0","taskStatus":"0"})";
    const std::string unread = R"({"result":"0","num":"1","fate":""})";
    const std::string read = R"({"result":"0","num":"0","fate":"大吉"})";
    const Case cases[] = {
        {"reward and divination",
         {{calendar, waiting}, {claim, Ok}, {fate, unread}, {divine, Ok}},
         {calendar, claim, fate, divine},
         {{ltInfo, "领取黄历奖励：好"}, {ltInfo, "黄历占卜：好"}},
         TaskOutcome::Claimed},
        {"all done today",
         {{calendar, done}, {fate, read}},
         {calendar, fate},
         {},
         TaskOutcome::Nothing},
        {"fate read already, a divination left",
         {{calendar, done}, {fate, R"({"result":"0","num":"1","fate":"小吉"})"}},
         {calendar, fate},
         {},
         TaskOutcome::Nothing},
        {"reward refused, divination goes on",
         {{calendar, waiting},
          {claim, R"({"result":"-3","msg":"已经领取过了"})"},
          {fate, unread},
          {divine, Ok}},
         {calendar, claim, fate, divine},
         {{ltError, "领取黄历奖励失败：已经领取过了"}, {ltInfo, "黄历占卜：好"}},
         TaskOutcome::Claimed},
        {"a task state it does not know",
         {{calendar, R"({"result":"0","taskStatus":"2"})"}},
         {calendar},
         {{ltError, "乐斗黄历：无法识别的任务状态“2”"}},
         TaskOutcome::Failed},
        {"not open now",
         {{calendar, NotOpen}},
         {calendar},
         {{ltInfo, "读取乐斗黄历：当前不在活动时间!"}},
         TaskOutcome::Nothing},
        {"maintenance at the reward",
         {{calendar, waiting}, {claim, Maintenance}},
         {calendar, claim},
         {{ltError, "领取黄历奖励：游戏维护中（系统维护中），本轮任务到此为止"}},
         TaskOutcome::Failed},
        {"fate not JSON",
         {{calendar, done}, {fate, NotJson}},
         {calendar, fate},
         {},
         TaskOutcome::Failed},
        {"expired",
         {{calendar, Expired}},
         {calendar},
         {{ltError, ExpiredEntry}},
         TaskOutcome::Failed,
         true},
    };
    RunCases(DailyTask::Calendar, std::begin(cases), std::end(cases));
}

// Maintenance on the first of three tasks ends the round. The two tasks never reached also count
// as Failed, and nothing else is queried.
TEST_F(ClaimTest, MaintenanceEndsTheRoundAtTheTaskThatHeardIt) {
    UserData& s = LoadedSession(Info, Friends);
    server.Reply("cmd=dailychest", Maintenance);
    server.Reply("cmd=wish&sub=1", R"({"result":"0","canchest":"0","fb":"3"})");
    server.Reply("cmd=calender", R"({"result":"0","taskStatus":"0"})");
    DailyRoundOptions options;
    // Clearing the set and then setting these three indexes runs exactly these tasks.
    options.tasks.reset();
    for (const DailyTask task : {DailyTask::Chest, DailyTask::Wish, DailyTask::Calendar}) {
        options.tasks.set(static_cast<std::size_t>(task));
    }
    const DailyRoundResult result = RunDailyRound(s, options);
    EXPECT_TRUE(result.maintenance);
    EXPECT_FALSE(result.expired);
    EXPECT_EQ(result.Outcome(DailyTask::Chest), TaskOutcome::Failed);
    EXPECT_EQ(result.Outcome(DailyTask::Wish), TaskOutcome::Failed) << "never reached";
    EXPECT_EQ(result.Outcome(DailyTask::Calendar), TaskOutcome::Failed) << "never reached";
    EXPECT_EQ(server.Queries(), Queries{"cmd=dailychest"}) << "not even the last player info";
}

namespace {

// Claims is the set of five claim tasks, built once by a lambda that is called on the spot.
const DailyTaskSet Claims = [] {
    DailyTaskSet set;
    for (const DailyTask task : {DailyTask::Bag, DailyTask::Chest, DailyTask::Wish,
                                 DailyTask::Calendar, DailyTask::Feed}) {
        set.set(static_cast<std::size_t>(task));
    }
    return set;
}();

TaskOutcome OutcomeOf(const DailyRoundResult& result, DailyTask task) {
    return result.Outcome(task);
}

// The count of an item in the sandbox's bag of the account.
int InBag(const Json::Value& state, int id) {
    // InBag returns -1 when the id is absent, so a count of 0 means the sandbox still lists the
    // item with none left.
    for (const Json::Value& item : state["claims"]["bag"]) {
        if (item["id"].asInt() == id) {
            return item["num"].asInt();
        }
    }
    return -1;
}

} // namespace

// In the first round every claim task gets Claimed, and the account's claims state is checked item
// by item. A second round on the same day gets Nothing from every task and leaves that state
// unchanged.
TEST(ClaimsInSandbox, ARoundTakesTheDaysFreeClaimsAndTheSecondFindsNothing) {
    InProcessSandbox sandbox;
    RecordingView view;
    const std::unique_ptr<UserData> session = SandboxSession(sandbox, view);
    ASSERT_TRUE(session);
    const Json::Value before = sandbox.State(10001);

    DailyRoundOptions options;
    options.start = true;
    options.tasks = Claims;
    options.choices.feed = {u"烤鸭", u"纪念徽章"};
    const DailyRoundResult first = RunDailyRound(*session, options);
    for (const DailyTask task : {DailyTask::Bag, DailyTask::Chest, DailyTask::Wish,
                                 DailyTask::Calendar, DailyTask::Feed}) {
        EXPECT_EQ(OutcomeOf(first, task), TaskOutcome::Claimed) << RowOf(task).name;
    }
    const Json::Value state = sandbox.State(10001);
    const Json::Value& claims = state["claims"];
    // The bag: ten slips of twelve, the pouches, chest and food box opened; the gem and the
    // souvenir (not for sale) kept; five roast ducks fed.
    EXPECT_EQ(InBag(state, 3178), 2);
    // Ten uses of the twelve slips leave the 2 checked above.
    EXPECT_EQ(claims["slipsUsed"].asInt(), 10);
    for (const int id : {3301, 3302, 3303}) {
        EXPECT_EQ(InBag(state, id), 0) << id;
    }
    // The gem and the duck are compared with their starting counts. The duck drops by exactly the
    // feed cap of five.
    EXPECT_EQ(InBag(state, 3401), InBag(before, 3401));
    EXPECT_EQ(InBag(state, 3403), 1);
    EXPECT_EQ(InBag(state, 3402), InBag(before, 3402) - 5);
    EXPECT_EQ(claims["fed"]["3402"].asInt(), 5);
    // Chests: 65 gold fragments open two, 20 silver one, 10 copper none.
    EXPECT_EQ(claims["chestsOpened"]["2"].asInt(), 2);
    EXPECT_EQ(claims["chestsOpened"]["1"].asInt(), 1);
    EXPECT_FALSE(claims["chestsOpened"].isMember("0"));
    // Two gold chests at 30 each leave 5 of the 65 fragments.
    EXPECT_EQ(claims["fragments"]["2"].asInt(), 5);
    // The wish's chest and reward claimed, today's wish made; the calendar claimed and divined.
    EXPECT_FALSE(claims["wishChest"].asBool());
    // Stage "3" is the made-and-waiting stage that the wish test treats as nothing to do.
    EXPECT_EQ(claims["wishStage"].asString(), "3");
    EXPECT_FALSE(claims["calendarReward"].asBool());
    EXPECT_EQ(claims["divinations"].asInt(), 0);
    EXPECT_FALSE(claims["fate"].asString().empty());
    EXPECT_GT(state["pet"]["exp"].asInt64(), before["pet"]["exp"].asInt64());

    // The same day again: nothing left, nothing taken; the slips' refusal is no failure.
    const std::size_t sent = sandbox.GameQueries().size();
    const DailyRoundResult second = RunDailyRound(*session, options);
    for (const DailyTask task : {DailyTask::Bag, DailyTask::Chest, DailyTask::Wish,
                                 DailyTask::Calendar, DailyTask::Feed}) {
        EXPECT_EQ(OutcomeOf(second, task), TaskOutcome::Nothing) << RowOf(task).name;
    }
    const Queries all = sandbox.GameQueries();
    // Exactly one slip use goes out in the second round; its refusal ends the slips.
    EXPECT_EQ(std::count(all.begin() + static_cast<std::ptrdiff_t>(sent), all.end(),
                         "cmd=use&selfuin=10001&id=3178"),
              1);
    // The whole claims object must equal the one after the first round.
    EXPECT_EQ(sandbox.State(10001)["claims"], claims);
}

// The account starts with one level reset (3037) and one point wash (3023). Although the choices
// name them and both potions, the task still opens its other items and gets Claimed. Each query
// the sandbox received, from the task or the direct use, is searched for those ids.
TEST(ClaimsInSandbox, NoItemThatUndoesProgressLeavesTheClientWhateverTheListsSay) {
    InProcessSandbox sandbox;
    RecordingView view;
    const std::unique_ptr<UserData> session = SandboxSession(sandbox, view);
    ASSERT_TRUE(session);
    const Json::Value before = sandbox.State(10001);
    ASSERT_EQ(InBag(before, 3037), 1);
    ASSERT_EQ(InBag(before, 3023), 1);

    // The account asks for the level reset, the point wash and both stamina potions.
    TaskChoices choices;
    choices.bagOpen = {3037, 3023, 3003, 3001};
    EXPECT_EQ(RunTask(DailyTask::Bag, *session, 0, choices), TaskOutcome::Claimed);
    // Asked for directly, the client refuses before anything leaves.
    session->UseItem(3037);
    for (const std::string& query : sandbox.GameQueries()) {
        for (const char* never : {"id=3037", "id=3023", "id=3003", "id=3001"}) {
            EXPECT_EQ(query.find(never), std::string::npos) << query;
        }
    }
    const Json::Value after = sandbox.State(10001);
    EXPECT_EQ(InBag(after, 3037), 1);
    EXPECT_EQ(InBag(after, 3023), 1);
    // The potions are unchanged and lilian has not dropped.
    EXPECT_EQ(after["potions"], before["potions"]);
    EXPECT_GE(after["pet"]["lilian"].asInt(), before["pet"]["lilian"].asInt()); // not reset
    // A direct use of 3037 is expected to log this refusal, naming the full command path.
    EXPECT_EQ(session->Logs.back()->Msg,
              u"命令不在允许的范围内，没有发送：/cgi-bin/petpk?cmd=use&selfuin=10001&id=3037");
}
