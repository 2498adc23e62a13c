// SPDX-License-Identifier: GPL-3.0-or-later
// 历练 against the sandbox: what it sends and logs with scenes left and then the boss maps (in the
// game's order and in a chosen one), with the energy not full, the game's word that the energy
// is spent or today's fights are over, a feature closed, maintenance, a refusal, replies it
// cannot read and an expired login; the five-fight cap; each fight's outcome from the records.
#include "SandboxTaskCases.h"
#include "client/Qcdldrequest.h"
#include "routine/Round.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

class LilianTest : public SandboxTaskTest {};

const std::string Visit = "cmd=visit&puin=10001&kind=1";
const std::string Scenes = "cmd=mappush&type=0";
const std::string Records = "cmd=view&kind=2&sub=1&selfuin=10001";

std::string Fight(int npc) {
    return "cmd=mappush&type=1&npcid=" + std::to_string(npc);
}

std::string Map(int map) {
    return "cmd=mappush&type=2&mapid=" + std::to_string(map);
}

// The sandbox's two scenes left (opponents 102 and 103), read again after each fight, and the
// scenes cleared.
const Queries SceneFights{Visit, Scenes, Fight(102), Scenes, Fight(103), Scenes};
const Entries SceneOutcomes{{ltInfo, "历练第1战：您战胜了历练场景102的对手"},
                            {ltInfo, "历练第2战：您战胜了历练场景103的对手"}};

Queries Then(Queries queries, const Queries& more) {
    queries.insert(queries.end(), more.begin(), more.end());
    return queries;
}

Entries Then(Entries entries, const Entries& more) {
    entries.insert(entries.end(), more.begin(), more.end());
    return entries;
}

std::string BossOutcome(int fight, int map, bool won = true) {
    return "历练第" + std::to_string(fight) + "战（地图" + std::to_string(map) + "）：" +
           (won ? "您战胜了" : "您败给了") + "历练地图" + std::to_string(map) + "的首领";
}

TaskChoices Bosses(std::vector<int> maps) {
    TaskChoices choices;
    choices.lilianBosses = std::move(maps);
    return choices;
}

} // namespace

TEST_F(LilianTest, FightsTheScenesLeftThenTheBossMapsOnAFullEnergyOnly) {
    const std::string oneScene = R"({"result":"0","cur_npc_id":"102","next_npc_id":"103"})";
    const std::string foughtOnce = R"({"result":"0","msg":"挑战结束","repid":"77"})";
    RunCases(
        DailyTask::Lilian,
        {
            // Map 4's boss has no fight left today; map 3's wins; the fifth fight is the last.
            {"the scenes left, then the bosses in the game's order",
             {},
             Then(SceneFights, {Map(2), Fight(209), Map(3), Fight(309), Map(4), Map(5), Fight(509),
                                Records, Visit}),
             Then(SceneOutcomes, {{ltInfo, BossOutcome(3, 2)},
                                  {ltInfo, BossOutcome(4, 3, false)},
                                  {ltInfo, BossOutcome(5, 5)},
                                  {ltInfo, "历练：挑战5次，胜4场，负1场"}}),
             TaskOutcome::Claimed},
            // Maps outside 2 to 10, and a map again, are passed over.
            {"the bosses in the account's order",
             {},
             Then(SceneFights, {Map(6), Fight(609), Map(4), Map(2), Fight(209), Records, Visit}),
             Then(SceneOutcomes, {{ltInfo, BossOutcome(3, 6)},
                                  {ltInfo, BossOutcome(4, 2)},
                                  {ltInfo, "历练：挑战4次，胜4场，负0场"}}),
             TaskOutcome::Claimed,
             false,
             -1,
             Bosses({6, 11, 4, 6, 1, 2})},
            // The first run spent the energy, and the player info it read again says so.
            {"fought today",
             {},
             {},
             {{ltInfo, "历练：活力未满（0/50），今天不再历练"}},
             TaskOutcome::Nothing,
             true},
            {"the energy not full",
             {{Visit, R"({"result":"0","baseinfo":{"energy":"40"}})"}},
             {Visit},
             {{ltInfo, "历练：活力未满（40/50），今天不再历练"}},
             TaskOutcome::Nothing},
            {"an energy it cannot read",
             {{Visit, R"({"result":"0","baseinfo":{"sp":"80"}})"}},
             {Visit},
             {{ltError, "读取历练失败：无法识别的活力（energy：）"}},
             TaskOutcome::Failed},
            {"the energy spent at a boss",
             {{Fight(209), R"({"result":"-1","msg":"活力不足"})"}},
             Then(SceneFights, {Map(2), Fight(209), Records, Visit}),
             Then({{ltInfo, "历练第3战（地图2）：活力不足"}},
                  Then(SceneOutcomes, {{ltInfo, "历练：挑战2次，胜2场，负0场"}})),
             TaskOutcome::Claimed},
            {"today's fights over",
             {{Scenes, R"({"result":"-1","msg":"今天的挑战次数已用完，请明天再来挑战吧"})"}},
             {Visit, Scenes},
             {{ltInfo, "读取历练：今天的挑战次数已用完，请明天再来挑战吧"}},
             TaskOutcome::Nothing},
            // A scene that never clears: the fifth fight ends the task, the scenes not read
            // again; the records have none of the fights.
            {"five fights at most",
             {{Scenes, oneScene}, {Fight(102), foughtOnce}},
             {Visit, Scenes, Fight(102), Scenes, Fight(102), Scenes, Fight(102), Scenes, Fight(102),
              Scenes, Fight(102), Records, Visit},
             [] {
                 Entries log;
                 for (int i = 1; i <= 5; ++i) {
                     log.emplace_back(ltInfo,
                                      "历练第" + std::to_string(i) + "战：战报中没有这一战的记录");
                 }
                 log.emplace_back(ltInfo, "历练：挑战5次，胜0场，负0场");
                 return log;
             }(),
             TaskOutcome::Claimed},
            {"not open now",
             {{Scenes, NotOpen}},
             {Visit, Scenes},
             {{ltInfo, "读取历练：当前不在活动时间!"}},
             TaskOutcome::Nothing},
            // The fight done stays claimed; the records are not read.
            {"maintenance at a fight",
             {{Fight(103), Maintenance}},
             {Visit, Scenes, Fight(102), Scenes, Fight(103)},
             {{ltError, "历练第2战：游戏维护中（系统维护中），本轮任务到此为止"}},
             TaskOutcome::Claimed},
            {"a fight refused",
             {{Fight(102), R"({"result":"-3","msg":"对手不存在"})"}},
             {Visit, Scenes, Fight(102)},
             {{ltError, "历练第1战失败：对手不存在"}},
             TaskOutcome::Failed},
            {"scenes it cannot read",
             {{Scenes, R"({"result":"0"})"}},
             {Visit, Scenes},
             {{ltError, "读取历练失败：无法识别的回复（cur_npc_id：，next_npc_id：）"}},
             TaskOutcome::Failed},
            {"a boss map it cannot read",
             {{Map(2), R"({"result":"0","monster_infos_":[{"monster_id_":"209"}]})"}},
             Then(SceneFights, {Map(2), Records, Visit}),
             Then({{ltError,
                    "读取历练地图2失败：无法识别的回复（monster_id_：209，challenge_times_：）"}},
                  Then(SceneOutcomes, {{ltInfo, "历练：挑战2次，胜2场，负0场"}})),
             TaskOutcome::Claimed},
            {"not JSON", {{Scenes, NotJson}}, {Visit, Scenes}, {}, TaskOutcome::Failed},
            {"expired at the first fight",
             {},
             {Visit, Scenes, Fight(102), Fight(102)},
             {{ltError, ExpiredEntry}},
             TaskOutcome::Failed,
             false,
             2},
        });
}

TEST_F(LilianTest, TellsEachFightFromItsRecordAndCountsOnlyKnownTexts) {
    // Fights 1 to 5 have repids 1 to 5: the list names the first (a win) and the third (a text
    // that is neither a win nor a defeat), not the others.
    const std::string records =
        R"({"result":"0","info":[)"
        R"({"url":"/cgi-bin/petpk?cmd=view&kind=2&sub=2&repid=3","desc":"双方战成平手"},)"
        R"({"url":"/cgi-bin/petpk?cmd=view&kind=2&sub=2&myrepid=2","desc":"您败给了别人"},)"
        R"({"url":"/cgi-bin/petpk?cmd=view&kind=2&sub=2&repid=1","desc":"您战胜了对手"}]})";
    RunCases(DailyTask::Lilian, {{"records with and without the fights",
                                  {{Records, records}},
                                  Then(SceneFights, {Map(2), Fight(209), Map(3), Fight(309), Map(4),
                                                     Map(5), Fight(509), Records, Visit}),
                                  {{ltInfo, "历练第1战：您战胜了对手"},
                                   {ltInfo, "历练第2战：战报中没有这一战的记录"},
                                   {ltInfo, "历练第3战（地图2）：双方战成平手"},
                                   {ltInfo, "历练第4战（地图3）：战报中没有这一战的记录"},
                                   {ltInfo, "历练第5战（地图5）：战报中没有这一战的记录"},
                                   {ltInfo, "历练：挑战5次，胜1场，负0场"}},
                                  TaskOutcome::Claimed}});
}

TEST(LilianCommandsTest, OnlyTheScenesMapsFightsAndRecordsLeave) {
    for (const std::u16string_view command :
         {u"/cgi-bin/petpk?cmd=mappush&type=0", u"/cgi-bin/petpk?cmd=mappush&type=2&mapid=5",
          u"/cgi-bin/petpk?cmd=mappush&type=1&npcid=209",
          u"/cgi-bin/petpk?cmd=view&kind=2&sub=1&selfuin=10001"}) {
        EXPECT_TRUE(VIDUZRequest::IsAllowed(command)) << KorvelSoft::Utf16ToUtf8(command);
    }
    // Other types (a paid refill of the energy among them) never leave.
    for (const std::u16string_view command :
         {u"/cgi-bin/petpk?cmd=mappush&type=3", u"/cgi-bin/petpk?cmd=mappush&type=1",
          u"/cgi-bin/petpk?cmd=mappush&type=1&npcid=209&type=3"}) {
        EXPECT_FALSE(VIDUZRequest::IsAllowed(command)) << KorvelSoft::Utf16ToUtf8(command);
    }
}
