// SPDX-License-Identifier: GPL-3.0-or-later
// The escort and the guild's mine against the sandbox: for each task, what it sends and logs when
// there is something to do, nothing, the free part used, a feature closed for the day,
// maintenance, a refusal, a reply it cannot read and an expired login; the escort's guards (a
// refresh only while it is free, never the game's escort nor the player's own cart, three
// interceptions at most) and the mine's chosen floor and mode.
#include "SandboxTaskCases.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

// The fixture adds nothing to SandboxTaskTest; it gives these cases a suite name and reuses the
// base class's RunCases for both the escort and the mine.
class GuildDungeonTest : public SandboxTaskTest {};

// Each query string is compared exactly with what the task sends, so a changed op number breaks
// every expected list that names it. In the whole day's case, 16 claims yesterday's reward, 7
// reads the cart, 8 refreshes it, 6 sends it off, 3 lists the passers-by and 4 reads the fight
// feed.
const std::string Cargo = "cmd=cargo";
const std::string CargoReward = "cmd=cargo&op=16";
const std::string CargoCar = "cmd=cargo&op=7";
const std::string CargoRefresh = "cmd=cargo&op=8";
const std::string CargoEscort = "cmd=cargo&op=6";
const std::string CargoPasserbys = "cmd=cargo&op=3";
const std::string CargoFeeds = "cmd=cargo&op=4";

// Builds op 14 for one passer-by, so Intercept(20002) gives "cmd=cargo&op=14&passerby_uin=20002".
// The uin must match one listed in the op 3 reply, or the expected query list will not line up.
std::string Intercept(int uin) {
    return "cmd=cargo&op=14&passerby_uin=" + std::to_string(uin);
}

// Builds the cargo status reply with every value quoted as a string and result "0". For example,
// CargoState("0", "0", "0", "3") sends nothing to the account, no escort made and three
// interceptions already done.
std::string CargoState(const char* toAccount, const char* conveyed, const char* escortState,
                       const char* looted) {
    return std::string(R"({"result":"0","to_account":")") + toAccount + R"(","convey_count":")" +
           conveyed + R"(","escort_state":")" + escortState + R"(","looted_count":")" + looted +
           R"("})";
}

// Builds a cart reply in which reselect_times is the number of free refreshes left and car_lvl is
// the cart's quality. The cases show that a level above 0 stops further refreshes. Car("3", "2")
// is never refreshed, and the whole day stops refreshing after the refresh that reaches 品质1.
std::string Car(const char* reselect, const char* level) {
    return std::string(R"({"result":"0","msg":"刷新成功","reselect_times":")") + reselect +
           R"(","car_lvl":")" + level + R"("})";
}

// The escort done and no interception left: only the cart's part runs.
const std::string CartOnly = CargoState("0", "0", "0", "3");
// Today's escort done: only the interceptions run.
std::string InterceptOnly(const char* looted) {
    // With to_account, convey_count and escort_state all "1", the task skips the reward, the cart
    // and the escort and reads the passers-by at once. The looted value counts toward the
    // three-interception cap, so "1" leaves two interceptions and "2" leaves one.
    return CargoState("1", "1", "1", looted);
}

// These are the mine's query strings, compared exactly with what the task sends, in the same way
// as the cargo ones above.
const std::string Mine = "cmd=factionmine";
const std::string MineReward = "cmd=factionmine&op=reward";
const std::string MineFight = "cmd=factionmine&op=fight";
const std::string MineRecords = "cmd=factionmine&op=record";

// MineStart(1, 1) is what a run without a choice sends, and it is also what an out-of-range choice
// falls back to.
std::string MineStart(int floor, int mode) {
    return "cmd=factionmine&op=start&floor=" + std::to_string(floor) +
           "&mode=" + std::to_string(mode);
}

// Builds the mine status reply. The cases read it as follows: MineState("1", "2", "0", "1") has
// floor 1 open with two of three fights done, so one fight is left. MineState("0", "0", "0", "0")
// has no floor and no right to open one, so the task does nothing. MineState("1", "0", "0", "0")
// has the right but no floor, so the start query is sent.
std::string MineState(const char* privilege, const char* fights, const char* reward,
                      const char* floor) {
    return std::string(R"({"result":"0","privilege_granted":")") + privilege +
           R"(","fight_times":")" + fights + R"(","reward_rank":")" + reward +
           R"(","current_dungeon_floor":")" + floor + R"("})";
}

// Only the mine's fields are set, and every other choice keeps its default. The result is passed
// as the last field of a case.
TaskChoices MineChoice(int floor, int mode) {
    TaskChoices choices;
    choices.mineFloor = floor;
    choices.mineMode = mode;
    return choices;
}

} // namespace

// The cases cover a whole day, repeat runs, partial states, each guard, closures, maintenance,
// refusals, unreadable replies and an expired login.
TEST_F(GuildDungeonTest, CargoClaimsEscortsAndInterceptsWithinTheFreePart) {
    // Every interception gets the same win and every passers-by read lists the same uin. So
    // nothing in the game ends the loop, and only the cap of three can stop it.
    const std::string sameFight = R"({"result":"0","msg":"拦截成功"})";
    // The cases for an empty feed and for a feed in words not known both count the fight as
    // neither a win nor a defeat. The case with unreadable counts shows that a missing
    // looted_count is printed as empty next to the bad convey_count.
    RunCases(
        DailyTask::Cargo,
        {
            // The sandbox's day: yesterday's cart arrived; three free refreshes, the second of
            // which makes the cart better, so the third is never sent; 蔡八斗 and the player's
            // own cart pass by first and are left alone.
            {"a whole day",
             {},
             {Cargo, CargoReward, CargoCar, CargoRefresh, CargoRefresh, CargoEscort, CargoPasserbys,
              Intercept(20002), CargoFeeds, CargoPasserbys, Intercept(20004), CargoFeeds,
              CargoPasserbys, Intercept(20006), CargoFeeds},
             {{ltInfo, "领取镖车奖励：领取成功，获得 经验*2000 声望*100"},
              {ltInfo, "刷新镖车：刷新成功（品质0）"},
              {ltInfo, "刷新镖车：刷新成功（品质1）"},
              {ltInfo, "押镖：镖车出发了"},
              {ltInfo, "拦截镖车（20002）：您战胜了大锤哥，抢得 金币*500"},
              {ltInfo, "拦截镖车（20004）：您败给了林间小鹿，拦截失败"},
              {ltInfo, "拦截镖车（20006）：您战胜了苏小妹，抢得 金币*500"},
              {ltInfo, "镖行天下：拦截3次，胜2场，负1场"}},
             TaskOutcome::Claimed},
            {"done today", {}, {Cargo}, {}, TaskOutcome::Nothing, true},
            // Interceptions made earlier count: one made, two left.
            {"the interceptions left",
             {{Cargo, InterceptOnly("1")}},
             {Cargo, CargoPasserbys, Intercept(20002), CargoFeeds, CargoPasserbys, Intercept(20004),
              CargoFeeds},
             {{ltInfo, "拦截镖车（20002）：您战胜了大锤哥，抢得 金币*500"},
              {ltInfo, "拦截镖车（20004）：您败给了林间小鹿，拦截失败"},
              {ltInfo, "镖行天下：拦截2次，胜1场，负1场"}},
             TaskOutcome::Claimed},
            // A game that would let it go on: three at most, the day's limit.
            {"three interceptions at most",
             {{Cargo, InterceptOnly("0")},
              {CargoPasserbys,
               R"({"result":"0","passerbys":[{"passerby_uin":"20002","escort_npc_name":"x"}]})"},
              {Intercept(20002), sameFight},
              {CargoFeeds, R"({"result":"0","feeds":[{"desc":"您战胜了x"}]})"}},
             {Cargo, CargoPasserbys, Intercept(20002), CargoFeeds, CargoPasserbys, Intercept(20002),
              CargoFeeds, CargoPasserbys, Intercept(20002), CargoFeeds},
             {{ltInfo, "拦截镖车（20002）：您战胜了x"},
              {ltInfo, "拦截镖车（20002）：您战胜了x"},
              {ltInfo, "拦截镖车（20002）：您战胜了x"},
              {ltInfo, "镖行天下：拦截3次，胜3场，负0场"}},
             TaskOutcome::Claimed},
            {"only the game's escort and the player's own cart pass by",
             {{Cargo, InterceptOnly("0")},
              {CargoPasserbys, R"({"result":"0","passerbys":[)"
                               R"({"passerby_uin":"20002","escort_npc_name":"蔡八斗"},)"
                               R"({"passerby_uin":"10001","escort_npc_name":"乐斗小王"},)"
                               R"({"passerby_uin":"","escort_npc_name":"无名"}]})"}},
             {Cargo, CargoPasserbys},
             {{ltInfo, "拦截镖车：没有可以拦截的镖车"}},
             TaskOutcome::Nothing},
            // A feed that tells nothing of the fight, or tells it in words not known: neither a
            // win nor a defeat.
            {"an empty feed",
             {{Cargo, InterceptOnly("2")}, {CargoFeeds, R"({"result":"0","feeds":[]})"}},
             {Cargo, CargoPasserbys, Intercept(20002), CargoFeeds},
             {{ltInfo, "拦截镖车（20002）：战报中没有这一战的记录"},
              {ltInfo, "镖行天下：拦截1次，胜0场，负0场"}},
             TaskOutcome::Claimed},
            {"a feed in words not known",
             {{Cargo, InterceptOnly("2")},
              {CargoFeeds,
               R"({"result":"0","feeds":[{"desc":"双方打成平手"},{"desc":"您战胜了y"}]})"}},
             {Cargo, CargoPasserbys, Intercept(20002), CargoFeeds},
             {{ltInfo, "拦截镖车（20002）：双方打成平手"},
              {ltInfo, "镖行天下：拦截1次，胜0场，负0场"}},
             TaskOutcome::Claimed},
            {"not open now",
             {{Cargo, NotOpen}},
             {Cargo},
             {{ltInfo, "读取镖行天下：当前不在活动时间!"}},
             TaskOutcome::Nothing},
            {"maintenance at an interception",
             {{Cargo, InterceptOnly("2")}, {Intercept(20002), Maintenance}},
             {Cargo, CargoPasserbys, Intercept(20002)},
             {{ltError, "拦截镖车（20002）：游戏维护中（系统维护中），本轮任务到此为止"}},
             TaskOutcome::Failed},
            {"escort refused",
             {{Cargo, CartOnly}, {CargoEscort, R"({"result":"-3","msg":"等级不足"})"}},
             {Cargo, CargoCar, CargoRefresh, CargoRefresh, CargoEscort},
             {{ltInfo, "刷新镖车：刷新成功（品质0）"},
              {ltInfo, "刷新镖车：刷新成功（品质1）"},
              {ltError, "押镖失败：等级不足"}},
             TaskOutcome::Failed},
            {"counts it cannot read",
             {{Cargo, R"({"result":"0","convey_count":"x"})"}},
             {Cargo},
             {{ltError, "读取镖行天下失败：无法识别的回复（convey_count：x，looted_count：）"}},
             TaskOutcome::Failed},
            {"not JSON", {{Cargo, NotJson}}, {Cargo}, {}, TaskOutcome::Failed},
            {"expired at the reward",
             {},
             {Cargo, CargoReward, CargoReward},
             {{ltError, ExpiredEntry}},
             TaskOutcome::Failed,
             false,
             1},
        });
}

// Refreshes depend on the free count read once from op 7, and on the cart's level. A refresh reply
// does not raise that count.
TEST_F(GuildDungeonTest, CargoRefreshesOnlyWhileTheRefreshIsFree) {
    // This log is shared by the cases where no refresh is logged and the cart leaves at once.
    const Entries escorted{{ltInfo, "押镖：镖车出发了"}};
    // When reselect_times is missing, the task acts as if no refresh were free and logs no error.
    // A refused refresh is logged as an error, yet the escort still runs and the outcome stays
    // Claimed.
    RunCases(DailyTask::Cargo,
             {
                 {"a better cart is never refreshed",
                  {{Cargo, CartOnly}, {CargoCar, Car("3", "2")}},
                  {Cargo, CargoCar, CargoEscort},
                  escorted,
                  TaskOutcome::Claimed},
                 {"no free refresh left",
                  {{Cargo, CartOnly}, {CargoCar, Car("0", "0")}},
                  {Cargo, CargoCar, CargoEscort},
                  escorted,
                  TaskOutcome::Claimed},
                 {"free refreshes that cannot be read",
                  {{Cargo, CartOnly}, {CargoCar, R"({"result":"0","car_lvl":"0"})"}},
                  {Cargo, CargoCar, CargoEscort},
                  escorted,
                  TaskOutcome::Claimed},
                 // A refresh that leaves the count as it was: no more refreshes than the count said
                 // at first.
                 {"no more refreshes than were free",
                  {{Cargo, CartOnly}, {CargoCar, Car("2", "0")}, {CargoRefresh, Car("2", "0")}},
                  {Cargo, CargoCar, CargoRefresh, CargoRefresh, CargoEscort},
                  {{ltInfo, "刷新镖车：刷新成功（品质0）"},
                   {ltInfo, "刷新镖车：刷新成功（品质0）"},
                   {ltInfo, "押镖：镖车出发了"}},
                  TaskOutcome::Claimed},
                 {"the last free refresh used",
                  {{Cargo, CartOnly}, {CargoCar, Car("1", "0")}, {CargoRefresh, Car("0", "0")}},
                  {Cargo, CargoCar, CargoRefresh, CargoEscort},
                  {{ltInfo, "刷新镖车：刷新成功（品质0）"}, {ltInfo, "押镖：镖车出发了"}},
                  TaskOutcome::Claimed},
                 // A refused refresh leaves the cart as it is, and it still leaves.
                 {"a refresh refused",
                  {{Cargo, CartOnly}, {CargoRefresh, R"({"result":"-1","msg":"斗豆不足"})"}},
                  {Cargo, CargoCar, CargoRefresh, CargoEscort},
                  {{ltError, "刷新镖车失败：斗豆不足"}, {ltInfo, "押镖：镖车出发了"}},
                  TaskOutcome::Claimed},
                 {"today's escort made",
                  {{Cargo, CargoState("1", "1", "1", "3")}},
                  {Cargo},
                  {},
                  TaskOutcome::Nothing},
             });
}

// The mine opens the chosen floor and mode, falls back to 1 and 1 outside the range, and fights
// what is left of the day's three fights.
TEST_F(GuildDungeonTest, MineOpensTheChosenFloorAndFightsTodaysThreeFights) {
    // This is a fresh day's query list: the state is read, the reward is claimed, the floor is
    // started, three fights are made and the records are read once at the end.
    const auto day = [](int floor, int mode) {
        return Queries{Mine,      MineReward, MineStart(floor, mode), MineFight, MineFight,
                       MineFight, MineRecords};
    };
    // This is the log the sandbox's records produce, two wins and then a defeat. The guard's name
    // carries both numbers, so dayLog(3, 2) expects 第3层矿洞守卫（模式2）.
    const auto dayLog = [](int floor, int mode) {
        const std::string f = std::to_string(floor);
        const std::string guard = "层矿洞守卫（模式" + std::to_string(mode) + "）";
        return Entries{{ltInfo, "领取矿洞奖励：领取成功，获得 矿石*20"},
                       {ltInfo, "开启矿洞（第" + f + "层，模式" + std::to_string(mode) +
                                    "）：开启了矿洞第" + f + "层"},
                       {ltInfo, "矿洞第1战：您战胜了第" + f + guard},
                       {ltInfo, "矿洞第2战：您战胜了第" + f + guard},
                       {ltInfo, "矿洞第3战：您败给了第" + f + guard},
                       {ltInfo, "矿洞：挑战3次，胜2场，负1场"}};
    };
    // A repid of 999 matches no record, so each fight logs that there is no record and counts
    // neither as a win nor as a defeat, ending with 挑战3次，胜0场，负0场.
    const std::string noRecord = R"({"result":"0","msg":"挑战","repid":"999"})";
    // A choice of floor 6 and mode 4 gives the same queries and log as no choice at all. When the
    // status is unreadable, the log names both fields as read, here fight_times "a" and
    // current_dungeon_floor "0".
    RunCases(
        DailyTask::Mine,
        {
            {"floor 1 on mode 1 by default", {}, day(1, 1), dayLog(1, 1), TaskOutcome::Claimed},
            {"the chosen floor and mode",
             {},
             day(3, 2),
             dayLog(3, 2),
             TaskOutcome::Claimed,
             false,
             -1,
             MineChoice(3, 2)},
            {"the highest floor and mode",
             {},
             day(5, 3),
             dayLog(5, 3),
             TaskOutcome::Claimed,
             false,
             -1,
             MineChoice(5, 3)},
            {"a floor and a mode out of range fall back to the first",
             {},
             day(1, 1),
             dayLog(1, 1),
             TaskOutcome::Claimed,
             false,
             -1,
             MineChoice(6, 4)},
            {"done today", {}, {Mine}, {}, TaskOutcome::Nothing, true},
            // The floor open already: the fights left only, each found by its record's id.
            {"the fights left on the open floor",
             {{Mine, MineState("1", "2", "0", "1")},
              {MineFight, R"({"result":"0","msg":"挑战","repid":"7001"})"}},
             {Mine, MineFight, MineRecords},
             {{ltInfo, "矿洞第1战：您战胜了第1层矿洞守卫（模式1）"},
              {ltInfo, "矿洞：挑战1次，胜1场，负0场"}},
             TaskOutcome::Claimed,
             true},
            {"no floor open and no right to open one",
             {{Mine, MineState("0", "0", "0", "0")}},
             {Mine},
             {},
             TaskOutcome::Nothing},
            {"fights without records",
             {{MineFight, noRecord}},
             {Mine, MineReward, MineStart(1, 1), MineFight, MineFight, MineFight, MineRecords},
             {{ltInfo, "领取矿洞奖励：领取成功，获得 矿石*20"},
              {ltInfo, "开启矿洞（第1层，模式1）：开启了矿洞第1层"},
              {ltInfo, "矿洞第1战：战报中没有这一战的记录"},
              {ltInfo, "矿洞第2战：战报中没有这一战的记录"},
              {ltInfo, "矿洞第3战：战报中没有这一战的记录"},
              {ltInfo, "矿洞：挑战3次，胜0场，负0场"}},
             TaskOutcome::Claimed},
            {"not open now",
             {{Mine, NotOpen}},
             {Mine},
             {{ltInfo, "读取矿洞：当前不在活动时间!"}},
             TaskOutcome::Nothing},
            {"maintenance",
             {{Mine, Maintenance}},
             {Mine},
             {{ltError, "读取矿洞：游戏维护中（系统维护中），本轮任务到此为止"}},
             TaskOutcome::Failed},
            // Without a floor open there is nothing to fight on.
            {"opening refused",
             {{Mine, MineState("1", "0", "0", "0")},
              {MineStart(1, 1), R"({"result":"-1","msg":"帮派等级不足"})"}},
             {Mine, MineStart(1, 1)},
             {{ltError, "开启矿洞（第1层，模式1）失败：帮派等级不足"}},
             TaskOutcome::Failed},
            {"a count it cannot read",
             {{Mine, R"({"result":"0","fight_times":"a","current_dungeon_floor":"0"})"}},
             {Mine},
             {{ltError,
               "读取矿洞失败：无法识别的回复（fight_times：a，current_dungeon_floor：0）"}},
             TaskOutcome::Failed},
            {"not JSON", {{Mine, NotJson}}, {Mine}, {}, TaskOutcome::Failed},
            {"expired at the reward",
             {},
             {Mine, MineReward, MineReward},
             {{ltError, ExpiredEntry}},
             TaskOutcome::Failed,
             false,
             1},
        });
}
