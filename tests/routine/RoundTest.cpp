// SPDX-License-Identifier: GPL-3.0-or-later
// The daily round over a scripted game server: which steps it takes for which player info, the
// order of its commands, the potions, and the one re-login when the login expires; and the whole
// round against the sandbox: its tasks in their order, their outcomes and the switches.
#include "session/SessionFixture.h"

#include "SandboxSession.h"
#include "qq/Qqrequest.h"
#include "routine/Round.h"
#include "support/InProcessSandbox.h"

#include <algorithm>
#include <cstring>
#include <set>

using Queries = std::vector<std::string>;

namespace {

const std::string Ok = R"({"result":"0","msg":"好"})";
const std::string Refused = R"({"result":"-1","msg":"没有了"})";
const std::string Expired = R"({"result":"-5","msg":"登陆校验失败"})";
const std::string Gift = "cmd=get";
const std::string Exp = "cmd=getexp";
const std::string Large = "cmd=use&selfuin=10001&id=3003";
const std::string Small = "cmd=use&selfuin=10001&id=3001";
const std::string FightA = "cmd=fight&puin=4";
const std::string FightB = "cmd=fight&puin=5";
const std::string Visit = "cmd=visit&puin=10001&kind=1";
const std::string Won = R"({"result":"0","string":"&Win:0&Exp:12;"})";

// The tasks of the window's buttons: gift, experience, fight, potions.
DailyTaskSet Tasks(std::initializer_list<DailyTask> tasks) {
    DailyTaskSet set;
    for (const DailyTask task : tasks) {
        set.set(static_cast<std::size_t>(task));
    }
    return set;
}
const DailyTaskSet OldFour =
    Tasks({DailyTask::Gift, DailyTask::Exp, DailyTask::Fight, DailyTask::Potions});

std::string Info(int sp, int giftflag, int expflag, bool apprentices) {
    const std::string tudi =
        apprentices ? R"([{"uin":"7","name":"徒","level":"5","get":"10","flag":"0"}])" : "[]";
    return R"({"result":"0","uin":10001,"baseinfo":{"name":"我","lilian":"50","sp":")" +
           std::to_string(sp) + R"(","giftflag":")" + std::to_string(giftflag) +
           R"(","expflag":")" + std::to_string(expflag) + R"("},"shifu":{},"tudi":)" + tudi + "}";
}

// Two friends to fight, one level either side of the player.
const std::string Friends =
    R"({"result":"0","info":[{"uin":"4","name":"甲","lilian":"51","enable":"1"},)"
    R"({"uin":"10001","name":"我","lilian":"50","enable":"1"},)"
    R"({"uin":"5","name":"乙","lilian":"49","enable":"1"}]})";

} // namespace

TEST_F(SessionTest, DailyRoundTakesTheStepsThePlayerInfoOffers) {
    struct Case {
        const char* name;
        std::string info;
        int potions;
        std::vector<std::pair<std::string, std::string>> replies; // queued, in order
        Queries queries;
        DailyRoundResult expected;
    };
    const Case cases[] = {
        {"nothing offered, no stamina", Info(9, 0, 1, false), 0, {}, {}, {}},
        {"gift and experience, no stamina",
         Info(0, 1, 1, true),
         0,
         {{Gift, Ok}, {Exp, Ok}},
         {Gift, Exp},
         {0, 0, 10, true, true, 0, 0, false, false}},
        {"refused claims are not claimed",
         Info(0, 1, 1, true),
         0,
         {{Gift, Refused}, {Exp, Refused}},
         {Gift, Exp},
         {}},
        // Stamina left after the fight means nobody was left to fight: no potion is wasted.
        {"stamina left after the fight",
         Info(25, 0, 0, false),
         3,
         {{FightA, Won}, {FightB, Won}, {Visit, Info(15, 0, 0, false)}},
         {FightA, FightB, Visit},
         {2, 0, 24, false, false, 0, 15, false, false}},
        // No large potion: the small ones, then nothing when they run out too.
        {"potions large first, then small, each with a fight",
         Info(0, 0, 0, false),
         2,
         {{Large, Refused},
          {Small, Ok},
          {Visit, Info(20, 0, 0, false)},
          {FightA, Won},
          {FightB, Won},
          {Visit, Info(0, 0, 0, false)},
          {Small, Refused}},
         {Large, Small, Visit, FightA, FightB, Visit, Small},
         {2, 0, 24, false, false, 1, 0, false, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UserData& s = LoadedSession(c.info, Friends);
        for (const std::string& key : {Gift, Exp, Large, Small}) {
            server.Reply(key, Refused);
        }
        // The first reply of a command replaces what it answered before, the others follow it.
        std::set<std::string> seen;
        for (const auto& [query, body] : c.replies) {
            if (seen.insert(query).second) {
                server.Reply(query, body);
            } else {
                server.Queue(query, body);
            }
        }
        DailyRoundOptions options;
        options.potions = c.potions;
        options.tasks = OldFour;
        const DailyRoundResult result = RunDailyRound(s, options);
        // Every round ends with a read of the player info.
        Queries queries = c.queries;
        queries.push_back(Visit);
        EXPECT_EQ(server.Queries(), queries);
        EXPECT_EQ(result.fightsWon, c.expected.fightsWon);
        EXPECT_EQ(result.experience, c.expected.experience);
        EXPECT_EQ(result.giftClaimed, c.expected.giftClaimed);
        EXPECT_EQ(result.experienceClaimed, c.expected.experienceClaimed);
        EXPECT_EQ(result.potionsUsed, c.expected.potionsUsed);
        // The fights a potion paid for are the fight task's: it fought, though not at first.
        EXPECT_EQ(result.Outcome(DailyTask::Fight) == TaskOutcome::Claimed,
                  result.fightsWon + result.fightsLost > 0);
        if (c.expected.stamina >= 0) { // -1: not looked at
            EXPECT_EQ(result.stamina, c.expected.stamina);
        }
        EXPECT_FALSE(result.expired);
        EXPECT_FALSE(result.relogged);
        // Having no potion of a kind is normal in a round: said, but not as an error.
        if (c.potions > 0) {
            for (const LogInfo* entry : s.Logs) {
                EXPECT_NE(entry->Type, ltError) << KorvelSoft::Utf16ToUtf8(entry->Msg);
            }
        }
    }
}

TEST_F(SessionTest, ExpiredLoginIsEstablishedOnceAndTheRefusedCommandSentOnceMore) {
    struct Case {
        const char* name;
        bool hook;           // a re-login is offered
        bool hookSucceeds;   // and it works
        Queries giftReplies; // the gift's answers, in order
        Queries queries;
        bool relogged;
        bool expired;
        bool claimed;
    };
    const Case cases[] = {
        // A single "-5" is sent once more and is no expiry; a second one in a row is. A round
        // that ends with its login ends with the player info read again.
        {"a single -5", true, true, {Expired, Ok}, {Gift, Gift, Visit}, false, false, true},
        {"expired once",
         true,
         true,
         {Expired, Expired, Ok},
         {Gift, Gift, Visit, Gift, Visit},
         true,
         false,
         true},
        {"expired again",
         true,
         true,
         {Expired, Expired, Expired, Expired},
         {Gift, Gift, Visit, Gift, Gift},
         true,
         true,
         false},
        {"no re-login", false, false, {Expired}, {Gift, Gift}, false, true, false},
        {"re-login fails", true, false, {Expired}, {Gift, Gift}, false, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Gift offered, nothing else; the fight has no stamina.
        UserData& s = LoadedSession(Info(0, 1, 0, false), Friends);
        server.Reply(Gift, c.giftReplies.front());
        for (std::size_t i = 1; i < c.giftReplies.size(); ++i) {
            server.Queue(Gift, c.giftReplies[i]);
        }
        int relogins = 0;
        DailyRoundOptions options;
        options.tasks = OldFour;
        if (c.hook) {
            options.relogin = [&](UserData& expired) {
                ++relogins;
                if (c.hookSucceeds) {
                    expired.ReplaceRequest(NewClient());
                }
                return c.hookSucceeds;
            };
        }
        const DailyRoundResult result = RunDailyRound(s, options);
        EXPECT_EQ(server.Queries(), c.queries);
        EXPECT_EQ(relogins, c.hook && (c.relogged || c.expired) ? 1 : 0);
        EXPECT_EQ(result.relogged, c.relogged);
        EXPECT_EQ(result.expired, c.expired);
        EXPECT_EQ(result.giftClaimed, c.claimed);
        // Each refusal said so in the log, as the buttons' actions do.
        const auto log = Log();
        const auto expiredEntries = std::count_if(log.begin(), log.end(), [](const auto& entry) {
            return entry.second == KorvelSoft::Utf16ToUtf8(UserData::ExpiredText);
        });
        EXPECT_EQ(expiredEntries, c.expired && c.relogged ? 2 : (c.expired || c.relogged ? 1 : 0));
    }
}

namespace {

// The game commands with the numbers of fought friends and the gifts' keys left out, and a
// run of the same command shown once: the order of the round's steps.
Queries Steps(const Queries& queries) {
    Queries steps;
    for (std::string query : queries) {
        for (const char* open : {"cmd=fight&puin=", "&key="}) {
            if (const auto at = query.find(open); at != std::string::npos) {
                query = query.substr(0, at + std::strlen(open)) + "*";
            }
        }
        if (steps.empty() || steps.back() != query) {
            steps.push_back(query);
        }
    }
    return steps;
}

std::vector<TaskOutcome> Outcomes(const DailyRoundResult& result) {
    return {result.outcomes.begin(), result.outcomes.end()};
}

} // namespace

TEST(DailyRoundInSandbox, TasksRunInTheirOrderAndLeaveTheirMarkOnTheWorld) {
    InProcessSandbox sandbox;
    RecordingView view;
    const std::unique_ptr<UserData> session = SandboxSession(sandbox, view);
    ASSERT_TRUE(session);

    DailyRoundOptions options;
    options.start = true;
    options.potions = 1;
    const DailyRoundResult first = RunDailyRound(*session, options);
    const std::string visit = "cmd=visit&puin=10001&kind=1";
    const std::string fight = "cmd=fight&puin=*";
    Queries expected{visit,
                     "cmd=view&kind=1&sub=1", // start
                     "cmd=get",
                     "cmd=getexp", // gift, exp
                     "cmd=dailygift",
                     "cmd=dailygift&op=draw&key=*", // dailygift
                     "cmd=award&op=1&type=0",       // award
                     "cmd=task&sub=1",
                     "cmd=task&sub=4&id=101", // tasks
                     "cmd=viewmember",
                     "cmd=fight&uin=30001",
                     "cmd=fight&uin=30002",
                     visit,
                     fight,
                     visit, // fight
                     "cmd=use&selfuin=10001&id=3003",
                     visit,
                     fight,
                     visit, // potions
                     "cmd=view&kind=0&sub=2&type=4&selfuin=10001",
                     "cmd=use&selfuin=10001&id=3178",
                     "cmd=use&selfuin=10001&id=3301",
                     "cmd=use&selfuin=10001&id=3302",
                     "cmd=use&selfuin=10001&id=3303", // bag
                     "cmd=dailychest",
                     "cmd=dailychest&op=open&type=2",
                     "cmd=dailychest&op=open&type=1", // chest
                     "cmd=wish&sub=1",
                     "cmd=wish&sub=6",
                     "cmd=wish&sub=3",
                     "cmd=wish&sub=1",
                     "cmd=wish&sub=2", // wish
                     "cmd=calender",
                     "cmd=calender&op=gettortsh",
                     "cmd=calender&op=viewfate",
                     "cmd=calender&op=dodivination", // calendar
                     "cmd=newAct&subtype=114",
                     "cmd=newAct&subtype=114&op=1", // claw
                     "cmd=newAct&subtype=81",
                     "cmd=newAct&subtype=81&op=1", // wheel
                     "cmd=newAct&subtype=49",
                     "cmd=newAct&subtype=49&op=draw&gift_type=1&"
                     "gift_index=1",
                     "cmd=newAct&subtype=49&op=draw&gift_type=2&"
                     "gift_index=0", // logingift
                     "cmd=viewfaction&id=0",
                     "cmd=factiontask&sub=1",
                     "cmd=altar",
                     "cmd=facwarrsp&id=1",
                     "cmd=factiontask&sub=1",
                     "cmd=factiontask&sub=2&taskid=1",
                     "cmd=factiontask&sub=2&taskid=2",
                     "cmd=factiontask&sub=2&taskid=3",
                     "cmd=factiontask&sub=2&taskid=4"}; // faction
    // tower: the sandbox's pet climbs eleven floors and loses at the twelfth; the tenth is
    // shared (one share a day), the share's gift claimed, the run ended, the records read.
    expected.push_back("cmd=towerfight&type=3");
    for (int floor = 1; floor <= 12; ++floor) {
        expected.push_back("cmd=towerfight&type=0");
        if (floor == 10) {
            expected.insert(expected.end(),
                            {"cmd=shareinfo&subtype=3", "cmd=shareinfo&subtype=1&shareinfo=1",
                             "cmd=shareinfo&subtype=1&shareinfo=2"});
        }
        expected.push_back("cmd=towerfight&type=3");
    }
    expected.insert(
        expected.end(),
        {"cmd=towerfight&type=7", "cmd=shareinfo&subtype=4", "cmd=shareinfo&subtype=2&sharenums=1",
         "cmd=towerfight&type=4",
         // lilian: the two scenes left, then the bosses of maps 2,
         // 3 and 5 (4's has no fight left): five fights.
         "cmd=mappush&type=0", "cmd=mappush&type=1&npcid=102", "cmd=mappush&type=0",
         "cmd=mappush&type=1&npcid=103", "cmd=mappush&type=0", "cmd=mappush&type=2&mapid=2",
         "cmd=mappush&type=1&npcid=209", "cmd=mappush&type=2&mapid=3",
         "cmd=mappush&type=1&npcid=309", "cmd=mappush&type=2&mapid=4", "cmd=mappush&type=2&mapid=5",
         "cmd=mappush&type=1&npcid=509", "cmd=view&kind=2&sub=1&selfuin=10001", visit,
         "cmd=zodiacdungeon&op=query",
         "cmd=zodiacdungeon&op=autofight&scene_id=6", // zodiac
         "cmd=misty", "cmd=misty&op=start&stage_id=3", "cmd=misty&op=fight",
         "cmd=misty&op=reward&box_id=1", "cmd=misty&op=reward&box_id=2",
         "cmd=misty&op=return", // misty
         "cmd=cargo", "cmd=cargo&op=16", "cmd=cargo&op=7", "cmd=cargo&op=8", "cmd=cargo&op=6",
         "cmd=cargo&op=3", "cmd=cargo&op=14&passerby_uin=20002", "cmd=cargo&op=4", "cmd=cargo&op=3",
         "cmd=cargo&op=14&passerby_uin=20004", "cmd=cargo&op=4", "cmd=cargo&op=3",
         "cmd=cargo&op=14&passerby_uin=20006",
         "cmd=cargo&op=4", // cargo
         "cmd=factionmine", "cmd=factionmine&op=reward", "cmd=factionmine&op=start&floor=1&mode=1",
         "cmd=factionmine&op=fight",
         "cmd=factionmine&op=record", // mine
         "cmd=task&sub=1",
         "cmd=task&sub=4&id=102", // tasks again
         "cmd=liveness", "cmd=liveness&giftbagid=1&action=1", "cmd=liveness&giftbagid=2&action=1",
         "cmd=liveness&giftbagid=3&action=1", "cmd=factionOp&subtype=4",
         "cmd=newAct&subtype=85&op=0", "cmd=newAct&subtype=85&op=1",
         "cmd=newAct&subtype=85&op=2", // liveness
         visit});
    EXPECT_EQ(Steps(sandbox.GameQueries()), expected);
    std::vector<TaskOutcome> claimedAll(DailyTaskCount, TaskOutcome::Claimed);
    claimedAll[static_cast<std::size_t>(DailyTask::Feed)] = TaskOutcome::Off;
    EXPECT_EQ(Outcomes(first), claimedAll);
    EXPECT_TRUE(first.giftClaimed);
    EXPECT_TRUE(first.experienceClaimed);
    EXPECT_EQ(first.potionsUsed, 1);
    EXPECT_EQ(first.fightsWon + first.fightsLost, 2 + 4 + 4) << "guild, fight, potion's fight";
    EXPECT_FALSE(first.expired);

    const Json::Value state = sandbox.State(10001);
    EXPECT_EQ(state["pet"]["sp"].asInt(), first.stamina);
    EXPECT_EQ(state["pet"]["giftflag"].asInt(), 0);
    EXPECT_EQ(state["sparred"].size(), 2u);
    EXPECT_EQ(state["dailyGiftsDrawn"].size(), 4u);
    EXPECT_TRUE(state["signedIn"].asBool());
    EXPECT_EQ(state["tasksClaimed"].size(), 2u);
    EXPECT_EQ(state["potions"]["3003"].asInt(), 1);
    EXPECT_EQ(state["lilian"]["energy"].asInt(), 0);
    std::vector<std::string> log;
    for (const LogInfo* entry : session->Logs) {
        log.push_back(KorvelSoft::Utf16ToUtf8(entry->Msg));
    }
    for (const char* entry :
         {"领取每日礼包：领取成功，获得经脉丹×2", "签到成功：已连续签到3天 签到奖励：经验+50",
          "领取任务奖励（每日登陆）：领取成功，获得经验+20",
          "领取任务奖励（小试身手）：领取成功，获得经验+40", "历练：挑战5次，胜4场，负1场"}) {
        EXPECT_NE(std::find(log.begin(), log.end(), entry), log.end()) << entry;
    }

    // The same day again: nothing is left to claim, and nothing is refused.
    const std::size_t sent = sandbox.GameQueries().size();
    const DailyRoundResult second = RunDailyRound(*session, DailyRoundOptions{});
    std::vector<TaskOutcome> nothing(DailyTaskCount, TaskOutcome::Nothing);
    nothing[static_cast<std::size_t>(DailyTask::Feed)] = TaskOutcome::Off;
    EXPECT_EQ(Outcomes(second), nothing);

    // Tasks switched off send nothing and say so.
    const std::size_t before = sandbox.GameQueries().size();
    EXPECT_GT(before, sent);
    DailyRoundOptions one;
    one.tasks = Tasks({DailyTask::Award});
    const DailyRoundResult third = RunDailyRound(*session, one);
    const Queries all = sandbox.GameQueries();
    EXPECT_EQ(Queries(all.begin() + static_cast<std::ptrdiff_t>(before), all.end()),
              (Queries{"cmd=award&op=1&type=0", visit}));
    std::vector<TaskOutcome> offButAward(DailyTaskCount, TaskOutcome::Off);
    offButAward[static_cast<std::size_t>(DailyTask::Award)] = TaskOutcome::Nothing;
    EXPECT_EQ(Outcomes(third), offButAward);
}

TEST(DailyTaskNames, EachTaskHasTheNameItIsSwitchedBy) {
    for (std::size_t i = 0; i < DailyTaskCount; ++i) {
        EXPECT_EQ(DailyTaskByName(DailyTasks[i].name), static_cast<DailyTask>(i));
    }
    EXPECT_EQ(RowOf(DailyTask::Guild).name, "guild");
    EXPECT_EQ(DailyTaskByName("Gift"), std::nullopt);
    EXPECT_EQ(DailyTaskByName(""), std::nullopt);
}
