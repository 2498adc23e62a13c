// SPDX-License-Identifier: GPL-3.0-or-later
// The climbs against the sandbox: for each task, what it sends and logs when there is something
// to do, nothing, the free attempt used, a feature closed for the day, maintenance, a refusal, a
// reply it cannot read and an expired login; the tower's guard (no new run on a used attempt, no
// revive ever, a stop ending its pause at once).
#include "game/Climbs.h"
#include "SandboxTaskCases.h"
#include "client/Qcdldrequest.h"
#include "platform/JsonReader.h"
#include "platform/Text.h"
#include "platform/Waiting.h"
#include "qq/Qqrequest.h"
#include "routine/Round.h"
#include "session/SessionFixture.h"
#include "support/InProcessSandbox.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

// Adds nothing to SandboxTaskTest; the tower, zodiac and misty cases below run with its setup and
// its RunCases helper under this suite's name.
class ClimbsTest : public SandboxTaskTest {};

// The four tower queries the cases expect. TowerNeverRevives also checks that any towerfight query
// sent is one of these four and nothing else.
const std::string TowerState = "cmd=towerfight&type=3";
const std::string TowerFight = "cmd=towerfight&type=0";
const std::string TowerEnd = "cmd=towerfight&type=7";
const std::string TowerRecords = "cmd=towerfight&type=4";

// Builds a tower state reply with every field quoted as a string. For example, Tower("2", "0/1",
// "0", "4") gives status 2, day_left_times 0/1, left_fihgt_time 0 and cur_layer 4. The key
// left_fihgt_time keeps its spelling because TowerStateTest reads the same key.
std::string Tower(const char* status, const char* left, const char* wait, const char* floor) {
    return std::string(R"({"result":"0","status":")") + status + R"(","day_left_times":")" + left +
           R"(","left_fihgt_time":")" + wait + R"(","cur_layer":")" + floor + R"("})";
}

// The sandbox's whole run: twelve floors, lost at the twelfth; the shares after the tenth.
Queries WholeRun() {
    // The run opens with one state read. Each floor then adds a fight followed by a state read, so
    // twelve floors give 1 + 12 × 2 = 25 queries before the share and ending queries are inserted.
    Queries queries{TowerState};
    for (int floor = 1; floor <= 12; ++floor) {
        queries.push_back(TowerFight);
        // After the tenth fight the sandbox takes the share round: one subtype 3 query, then the
        // two share types. This matches the one success line and the one limit line in
        // WholeRunLog.
        if (floor == 10) {
            queries.insert(queries.end(),
                           {"cmd=shareinfo&subtype=3", "cmd=shareinfo&subtype=1&shareinfo=1",
                            "cmd=shareinfo&subtype=1&shareinfo=2"});
        }
        queries.push_back(TowerState);
    }
    // After the lost twelfth floor the run is ended, the share reward is claimed and the records
    // are read last, in that fixed order.
    queries.insert(queries.end(), {TowerEnd, "cmd=shareinfo&subtype=4",
                                   "cmd=shareinfo&subtype=2&sharenums=1", TowerRecords});
    return queries;
}

// The floor lines follow the reward line, not the share lines, even though the fights came first.
// The floor lines are logged after the records read, as the hundred-floor case below shows with
// its "no record of this fight" lines.
Entries WholeRunLog() {
    Entries log{{ltInfo, "分享：分享成功"},
                {ltInfo, "分享：您今日的分享次数已达上限"},
                {ltInfo, "斗神塔挑战失败：本次挑战结束"},
                {ltInfo, "领取分享奖励：领取成功，获得 斗神塔徽章*1"}};
    // Floors 1 to 11 are won and floor 12 is lost, so the summary reads 12 floors, 11 wins and 1
    // loss.
    for (int floor = 1; floor <= 12; ++floor) {
        const std::string n = std::to_string(floor);
        log.emplace_back(ltInfo, "斗神塔第" + n + "层：" + (floor < 12 ? "您战胜了" : "您败给了") +
                                     "斗神塔第" + n + "层守卫");
    }
    log.emplace_back(ltInfo, "斗神塔：挑战12层，胜11场，负1场");
    return log;
}

} // namespace

TEST_F(ClimbsTest, TowerClimbsOnTheFreeAttemptOnlyAndTellsEachFloor) {
    // A fight reply that carries only a repid. In the hundred-floor case every fight gets this
    // reply, and the state stays at cur_layer 5, so each of the 100 log lines names floor 6 and
    // reports no record of that fight.
    const std::string oneFloor = R"({"result":"0","msg":"挑战","repid":"77"})";
    RunCases(DailyTask::Tower,
             {
                 {"a whole run", {}, WholeRun(), WholeRunLog(), TaskOutcome::Claimed},
                 // The run is over and ended, the free attempt used: nothing but the state is read.
                 {"climbed today", {}, {TowerState}, {}, TaskOutcome::Nothing, true},
                 {"free attempt used, no run",
                  {{TowerState, Tower("1", "0/1", "0", "0")}},
                  {TowerState},
                  {},
                  TaskOutcome::Nothing},
                 {"free attempt used, a lost run is ended and no other started",
                  {{TowerState, Tower("2", "0/1", "0", "4")},
                   {TowerEnd, R"({"result":"0","msg":"本次挑战结束"})"}},
                  {TowerState, TowerEnd},
                  {{ltInfo, "斗神塔挑战失败：本次挑战结束"}},
                  TaskOutcome::Nothing},
                 {"a cleared run is ended",
                  {{TowerState, Tower("3", "1/1", "0", "100")},
                   {TowerEnd, R"({"result":"0","msg":"本次挑战结束"})"}},
                  {TowerState, TowerEnd},
                  {{ltInfo, "斗神塔已通关：本次挑战结束"}},
                  TaskOutcome::Nothing},
                 // A state that never changes: the round stops after a hundred floors.
                 {"a hundred floors at most",
                  {{TowerState, Tower("1", "0/1", "0", "5")}, {TowerFight, oneFloor}},
                  [&] {
                      // One state read, then 100 fights, each followed by a state read. The tenth
                      // fight (i == 9) brings three share queries. Each later tenth (i = 19, 29 …
                      // 99) brings only two, because the first share type is taken once a day.
                      // That makes 1 + 200 + 3 + 9 × 2 + 3 = 225 queries in all.
                      Queries q{TowerState};
                      // The sandbox takes one share a day: the first type at the tenth floor, and
                      // only the limit after it.
                      for (int i = 0; i < 100; ++i) {
                          q.push_back(TowerFight);
                          if (i == 9) {
                              q.insert(q.end(), {"cmd=shareinfo&subtype=3",
                                                 "cmd=shareinfo&subtype=1&shareinfo=1",
                                                 "cmd=shareinfo&subtype=1&shareinfo=2"});
                          } else if (i % 10 == 9) {
                              q.insert(q.end(), {"cmd=shareinfo&subtype=3",
                                                 "cmd=shareinfo&subtype=1&shareinfo=2"});
                          }
                          q.push_back(TowerState);
                      }
                      // Unlike the whole run, no TowerEnd is expected here: after the hundredth
                      // floor only the share reward and the records follow.
                      q.insert(q.end(), {"cmd=shareinfo&subtype=4",
                                         "cmd=shareinfo&subtype=2&sharenums=1", TowerRecords});
                      return q;
                  }(),
                  [&] {
                      // One success and one limit line come from the tenth fight. The nine later
                      // share rounds add one limit line each, so ten limit lines in all.
                      Entries log{{ltInfo, "分享：分享成功"},
                                  {ltInfo, "分享：您今日的分享次数已达上限"}};
                      for (int i = 1; i < 10; ++i) {
                          log.emplace_back(ltInfo, "分享：您今日的分享次数已达上限");
                      }
                      log.emplace_back(ltInfo, "领取分享奖励：领取成功，获得 斗神塔徽章*1");
                      // With no record found for any fight, nothing is counted as won or lost, so
                      // the summary reads 100 floors, 0 wins and 0 losses.
                      for (int i = 0; i < 100; ++i) {
                          log.emplace_back(ltInfo, "斗神塔第6层：战报中没有这一战的记录");
                      }
                      log.emplace_back(ltInfo, "斗神塔：挑战100层，胜0场，负0场");
                      return log;
                  }(),
                  TaskOutcome::Claimed},
                 {"not open now",
                  {{TowerState, NotOpen}},
                  {TowerState},
                  {{ltInfo, "读取斗神塔：当前不在活动时间!"}},
                  TaskOutcome::Nothing},
                 {"maintenance",
                  {{TowerState, Maintenance}},
                  {TowerState},
                  {{ltError, "读取斗神塔：游戏维护中（系统维护中），本轮任务到此为止"}},
                  TaskOutcome::Failed},
                 {"a fight refused",
                  {{TowerFight, R"({"result":"-3","msg":"体力不足"})"}},
                  {TowerState, TowerFight},
                  {{ltError, "斗神塔挑战失败：体力不足"}},
                  TaskOutcome::Failed},
                 {"a status it cannot read",
                  {{TowerState, Tower("9", "1/1", "0", "0")}},
                  {TowerState},
                  {{ltError, "读取斗神塔失败：无法识别的回复（status：9，cur_layer：0）"}},
                  TaskOutcome::Failed},
                 {"not JSON", {{TowerState, NotJson}}, {TowerState}, {}, TaskOutcome::Failed},
                 {"expired at the first fight",
                  {},
                  {TowerState, TowerFight, TowerFight},
                  {{ltError, ExpiredEntry}},
                  TaskOutcome::Failed,
                  false,
                  1},
             });
}

TEST_F(ClimbsTest, TowerNeverRevives) {
    // Whatever the state says, the revive never leaves: the client's list has no such type, and
    // the tasks never ask for it.
    EXPECT_FALSE(VIDUZRequest::IsAllowed(u"/cgi-bin/petpk?cmd=towerfight&type=2"));
    // The state reply is replaced in turn with each status, including 0 and x, which none of the
    // other cases use. The task runs after each replacement and once more after the loop.
    InProcessSandbox sandbox;
    const std::unique_ptr<UserData> session = LogIn(sandbox);
    ASSERT_TRUE(session);
    for (const char* status : {"1", "2", "3", "0", "x"}) {
        // The with value is the percent-encoded form of a reply holding only result 0 and the
        // given status. The answer value is the encoded TowerState query.
        ASSERT_EQ(
            sandbox.Post("/sandbox/quirks?uin=10001&answer=cmd%3Dtowerfight%26type%3D3&with=" +
                         std::string(R"(%7B%22result%22%3A%220%22%2C%22status%22%3A%22)") + status +
                         R"(%22%7D)"),
            200);
        RunTask(DailyTask::Tower, *session);
    }
    RunTask(DailyTask::Tower, *session);
    // Every query sent during all six runs is checked. None may contain type=2, and any towerfight
    // query must be one of the four expected ones.
    for (const std::string& query : sandbox.GameQueries()) {
        EXPECT_EQ(query.find("type=2"), std::string::npos) << query;
        if (query.starts_with("cmd=towerfight")) {
            EXPECT_TRUE(query == TowerState || query == TowerFight || query == TowerEnd ||
                        query == TowerRecords)
                << query;
        }
    }
}

TEST_F(ClimbsTest, AStopDuringTheTowersPauseEndsTheTaskAtOnce) {
    InProcessSandbox sandbox;
    const std::unique_ptr<UserData> session = LogIn(sandbox);
    ASSERT_TRUE(session);
    // The state reply asks for a 15-second pause with the attempt still free, so the task waits
    // before its first fight.
    ASSERT_EQ(sandbox.Post("/sandbox/quirks?uin=10001&answer=cmd%3Dtowerfight%26type%3D3&with=" +
                           Percent(Tower("1", "1/1", "15", "0"))),
              200);
    // The window's stop arrives while the task waits, as the window's events do.
    const auto start = std::chrono::steady_clock::now();
    // The hook runs while the task waits. Once 100 ms have passed it stops the session, so the
    // stop lands in the middle of the pause rather than before it.
    const KorvelSoft::ScopedWaitHook stop([&] {
        if (std::chrono::steady_clock::now() - start > std::chrono::milliseconds(100)) {
            session->Stop();
        }
    });
    RunTask(DailyTask::Tower, *session);
    // Finishing under a second, against a 15-second pause, shows the stop cut the wait short. The
    // only query sent is the state read, with no fight after it.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
    EXPECT_EQ(sandbox.GameQueries(), Queries{TowerState});
}

TEST(TowerStateTest, ThePauseIsCappedAndGuessedWhenUnreadable) {
    // Values from 0 to 15 are kept. Larger ones (16, 3600) are capped at 15. An empty string, a
    // negative number, a number with a suffix and a JSON null all give the guessed 10 seconds.
    const std::pair<const char*, int> cases[] = {
        {R"("0")", 0}, {R"("7")", 7},   {R"("15")", 15}, {R"("16")", 15}, {R"("3600")", 15},
        {R"("")", 10}, {R"("-1")", 10}, {R"("5s")", 10}, {"null", 10},
    };
    for (const auto& [wait, seconds] : cases) {
        SCOPED_TRACE(wait);
        std::unique_ptr<Json::Value> value =
            KorvelSoft::Json::ParseDocument(std::string(R"({"left_fihgt_time":)") + wait + "}");
        ASSERT_TRUE(value);
        // The parsed value's ownership passes to the state through release().
        Entity::TowerState state(value.release(), true);
        EXPECT_EQ(state.WaitSeconds(), seconds);
    }
}

TEST_F(ClimbsTest, ZodiacSweepsTheChosenSceneOrTheHighestOpen) {
    const std::string look = "cmd=zodiacdungeon&op=query";
    // Builds the sweep query for one scene. The sandbox's default reply has 6 as the highest open
    // scene.
    const auto sweep = [](int scene) {
        return "cmd=zodiacdungeon&op=autofight&scene_id=" + std::to_string(scene);
    };
    // The sandbox rewards scene n with n fragments, so the log line shows which scene was swept,
    // for example 6 fragments for scene 6.
    const auto swept = [](int scene) {
        const std::string n = std::to_string(scene);
        return Entries{{ltInfo, "十二宫扫荡（第" + n + "关）：扫荡成功，获得 十二宫碎片*" + n}};
    };
    // Scene 4 is at or below the sandbox's highest open scene, 6, so it is swept. Scene 9 is above
    // it, so the task falls back to 6.
    TaskChoices four;
    four.zodiacScene = 4;
    TaskChoices tooHigh;
    tooHigh.zodiacScene = 9;
    // A reply with left_challenge_times 2, or with max_scene_id 0, is reported as unreadable and
    // fails the task without a sweep. An expiry at the sweep shows the sweep query twice in the
    // expected queries, with only the expired entry logged.
    RunCases(
        DailyTask::Zodiac,
        {
            {"the highest scene by default", {}, {look, sweep(6)}, swept(6), TaskOutcome::Claimed},
            {"the chosen scene",
             {},
             {look, sweep(4)},
             swept(4),
             TaskOutcome::Claimed,
             false,
             -1,
             four},
            {"a chosen scene not open falls back to the highest",
             {},
             {look, sweep(6)},
             swept(6),
             TaskOutcome::Claimed,
             false,
             -1,
             tooHigh},
            {"swept today", {}, {look}, {}, TaskOutcome::Nothing, true},
            {"not open now",
             {{look, NotOpen}},
             {look},
             {{ltInfo, "读取十二宫：当前不在活动时间!"}},
             TaskOutcome::Nothing},
            {"maintenance",
             {{look, Maintenance}},
             {look},
             {{ltError, "读取十二宫：游戏维护中（系统维护中），本轮任务到此为止"}},
             TaskOutcome::Failed},
            {"sweep refused",
             {{sweep(6), R"({"result":"-1","msg":"今日挑战次数已用完"})"}},
             {look, sweep(6)},
             {{ltError, "十二宫扫荡（第6关）失败：今日挑战次数已用完"}},
             TaskOutcome::Failed},
            {"a count it cannot read",
             {{look, R"({"result":"0","left_challenge_times":"2","max_scene_id":"6"})"}},
             {look},
             {{ltError, "读取十二宫失败：无法识别的回复（left_challenge_times：2，"
                        "max_scene_id：6）"}},
             TaskOutcome::Failed},
            {"no scene open",
             {{look, R"({"result":"0","left_challenge_times":"1","max_scene_id":"0"})"}},
             {look},
             {{ltError, "读取十二宫失败：无法识别的回复（left_challenge_times：1，"
                        "max_scene_id：0）"}},
             TaskOutcome::Failed},
            {"not JSON", {{look, NotJson}}, {look}, {}, TaskOutcome::Failed},
            {"expired at the sweep",
             {},
             {look, sweep(6), sweep(6)},
             {{ltError, ExpiredEntry}},
             TaskOutcome::Failed,
             false,
             1},
        });
}

TEST_F(ClimbsTest, MistyFightsUntilAFightEarnsNothingThenClaimsTheBoxesAndLeaves) {
    const std::string look = "cmd=misty";
    const auto start = [](int stage) {
        return "cmd=misty&op=start&stage_id=" + std::to_string(stage);
    };
    const std::string fight = "cmd=misty&op=fight";
    const std::string leave = "cmd=misty&op=return";
    const Queries boxes{"cmd=misty&op=reward&box_id=1", "cmd=misty&op=reward&box_id=2"};
    // The default sandbox run: entry, three fights with the third lost for 0 points, which ends
    // the fighting, then both boxes and the leave query.
    const auto whole = [&](int stage) {
        Queries q{look, start(stage), fight, fight, fight};
        q.insert(q.end(), boxes.begin(), boxes.end());
        q.push_back(leave);
        return q;
    };
    // The fight lines and box lines do not depend on the stage. Only the entry line names it.
    const auto wholeLog = [](int stage) {
        const std::string n = std::to_string(stage);
        return Entries{{ltInfo, "进入幻境（第" + n + "关）：进入幻境第" + n + "关"},
                       {ltInfo, "幻境第1战：您战胜了幻境守卫（积分10）"},
                       {ltInfo, "幻境第2战：您战胜了幻境守卫（积分10）"},
                       {ltInfo, "幻境第3战：您败给了幻境守卫（积分0）"},
                       {ltInfo, "幻境：挑战3次，负1场"},
                       {ltInfo, "领取幻境宝箱（1）：获得 幻境宝箱1"},
                       {ltInfo, "领取幻境宝箱（2）：获得 幻境宝箱2"},
                       {ltInfo, "离开幻境：离开了幻境"}};
    };
    // Stage 2 lies within the open stages. Stage 5 is above the last open stage, 3, so the task
    // falls back to 3.
    TaskChoices two;
    two.mistyStage = 2;
    TaskChoices tooHigh;
    tooHigh.mistyStage = 5;
    // Every fight earns 10 points, so no zero-point fight ever ends the run. The task stops at
    // five fights, which the summary reports as 5 fights and 0 losses.
    const std::string fiveWins = R"({"result":"0","msg":"赢了","reward_points":"10"})";
    Entries fiveLog{{ltInfo, "进入幻境（第3关）：进入幻境第3关"}};
    for (int i = 1; i <= 5; ++i) {
        fiveLog.emplace_back(ltInfo, "幻境第" + std::to_string(i) + "战：赢了（积分10）");
    }
    fiveLog.emplace_back(ltInfo, "幻境：挑战5次，负0场");
    fiveLog.emplace_back(ltInfo, "领取幻境宝箱（1）：获得 幻境宝箱1");
    fiveLog.emplace_back(ltInfo, "领取幻境宝箱（2）：获得 幻境宝箱2");
    fiveLog.emplace_back(ltInfo, "离开幻境：离开了幻境");
    // Five fights, then both boxes and the leave query, as in whole(3).
    Queries fiveQueries{look, start(3), fight, fight, fight, fight, fight};
    fiveQueries.insert(fiveQueries.end(), boxes.begin(), boxes.end());
    fiveQueries.push_back(leave);
    // When maintenance is reported at a fight, the task stops there: no boxes are claimed and no
    // leave is sent. A stage_num that is not a number fails the task right after the first read.
    RunCases(
        DailyTask::Misty,
        {
            // The default: the lower of the stages there are (5) and the last open (3).
            {"the last stage open by default", {}, whole(3), wholeLog(3), TaskOutcome::Claimed},
            {"the chosen stage", {}, whole(2), wholeLog(2), TaskOutcome::Claimed, false, -1, two},
            {"a chosen stage not open falls back",
             {},
             whole(3),
             wholeLog(3),
             TaskOutcome::Claimed,
             false,
             -1,
             tooHigh},
            {"five fights at most",
             {{fight, fiveWins}},
             fiveQueries,
             fiveLog,
             TaskOutcome::Claimed},
            {"the attempt used", {}, {look}, {}, TaskOutcome::Nothing, true},
            {"not open now",
             {{look, NotOpen}},
             {look},
             {{ltInfo, "读取幻境：当前不在活动时间!"}},
             TaskOutcome::Nothing},
            {"maintenance at a fight",
             {{fight, Maintenance}},
             {look, start(3), fight},
             {{ltInfo, "进入幻境（第3关）：进入幻境第3关"},
              {ltError, "幻境挑战：游戏维护中（系统维护中），本轮任务到此为止"}},
             TaskOutcome::Failed},
            {"entry refused",
             {{start(3), R"({"result":"-3","msg":"无法进入"})"}},
             {look, start(3)},
             {{ltError, "进入幻境（第3关）失败：无法进入"}},
             TaskOutcome::Failed},
            {"stages it cannot read",
             {{look, R"({"result":"0","challenge_times":"1/1","stage_num":"x","max_stage":"3"})"}},
             {look},
             {{ltError, "读取幻境失败：无法识别的回复（stage_num：x，max_stage：3）"}},
             TaskOutcome::Failed},
            {"not JSON", {{look, NotJson}}, {look}, {}, TaskOutcome::Failed},
            {"expired at the entry",
             {},
             {look, start(3), start(3)},
             {{ltError, ExpiredEntry}},
             TaskOutcome::Failed,
             false,
             1},
        });
}
