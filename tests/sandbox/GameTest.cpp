// SPDX-License-Identifier: GPL-3.0-or-later
// The game commands over a logged-in session, and what they change in the account.
#include "SandboxFixture.h"

#include <regex>

namespace SandboxTesting {
namespace {

// Only a JSON text made of digits counts: the number 40 and the texts "", "-1" and "4a" all fail,
// which is how these tests check that a key is sent as digits in a text.
bool IsDigits(const Json::Value& value) {
    const std::string text = value.isString() ? value.asString() : "";
    return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
}

// Each test logs 10001 in first and keeps its cookie; several tests rely on that account starting
// at 65 stamina.
class SandboxGame : public SandboxTest {
protected:
    void SetUp() override {
        SandboxTest::SetUp();
        cookie = Login("10001", "abc123");
        ASSERT_FALSE(cookie.empty());
    }

    Json::Value Visit() { return Game("cmd=visit&puin=10001&kind=1", cookie); }
    // sp arrives as text and is parsed with std::stoi, which throws on a reply without digits
    // there.
    int Stamina() { return std::stoi(Visit()["baseinfo"]["sp"].asString()); }
    // Friend fights name the opponent with puin, guild fights with uin.
    Json::Value Fight(int uin) { return Game("cmd=fight&puin=" + std::to_string(uin), cookie); }
    Json::Value Use(int id) {
        return Game("cmd=use&selfuin=10001&id=" + std::to_string(id), cookie);
    }

    std::string cookie;
};

TEST_F(SandboxGame, EveryCommandRefusesWithoutAValidLogin) {
    // One command of each kind, including a fight and a potion, so any of them that changed the
    // account would show in the stamina check at the end.
    const std::string queries[] = {"cmd=get",
                                   "cmd=getexp",
                                   "cmd=view&kind=1&sub=1",
                                   "cmd=visit&puin=10001&kind=1",
                                   "cmd=viewmember",
                                   "cmd=fight&puin=20002",
                                   "cmd=use&selfuin=10001&id=3001"};
    // The real skey and everything after it, to pair a valid key with the wrong uin.
    const std::string skey = cookie.substr(cookie.find("skey="));
    // No cookie; the right uin alone; the right uin with a wrong skey; the real skey with another
    // account's uin; and the real skey with the uin written without its o-prefix and zero padding.
    const std::string cookies[] = {"", "uin=o0000010001; ", "uin=o0000010001; skey=@AAAAAAAAA; ",
                                   "uin=o0000010002; " + skey, "uin=10001; " + skey};
    for (const std::string& query : queries) {
        for (const std::string& bad : cookies) {
            SCOPED_TRACE(query + " with cookie: " + bad);
            const std::string body = Body("/cgi-bin/petpk?" + query, bad);
            // The message goes out in the game's code page, not in UTF-8.
            EXPECT_EQ(body, KorvelSoft::Utf16ToAnsi(
                                u"{\"msg\":\"登陆校验失败，请重新登陆\",\"result\":\"-5\"}"));
        }
    }
    // With the fight and the potion both refused, the starting 65 is still there.
    EXPECT_EQ(Stamina(), 65) << "nothing may have changed";
}

TEST_F(SandboxGame, PlayerInfoCarriesEveryKeyAsDigits) {
    const Json::Value info = Visit();
    // uin is the one key sent as a JSON number; every key in the list below must be a text of
    // digits.
    EXPECT_TRUE(info["uin"].isInt());
    EXPECT_EQ(info["uin"].asInt(), 10001);
    EXPECT_EQ(info["baseinfo"]["name"].asString(), "旺财");
    for (const char* key :
         {"lilian", "exp", "beginexp", "maxexp", "sp", "hp", "basehp", "strong", "basestrong",
          "minjie", "baseminjie", "speed", "basespeed", "giftflag", "expflag"}) {
        SCOPED_TRACE(key);
        EXPECT_TRUE(IsDigits(info["baseinfo"][key])) << info["baseinfo"][key];
    }
    EXPECT_EQ(info["shifu"]["name"].asString(), "风清云淡");
    EXPECT_TRUE(IsDigits(info["shifu"]["uin"]));
    EXPECT_TRUE(IsDigits(info["shifu"]["level"]));
    // Three apprentices, each flag "0", with digits for uin, level and get.
    ASSERT_EQ(info["tudi"].size(), 3u);
    for (const Json::Value& apprentice : info["tudi"]) {
        EXPECT_EQ(apprentice["flag"].asString(), "0");
        for (const char* key : {"uin", "level", "get"}) {
            EXPECT_TRUE(IsDigits(apprentice[key])) << key;
        }
        EXPECT_FALSE(apprentice["name"].asString().empty());
    }
}

TEST_F(SandboxGame, FriendListIsOrderedByLevelAndHoldsThePlayer) {
    const Json::Value list = Game("cmd=view&kind=1&sub=1", cookie);
    const Json::Value& info = list["info"];
    ASSERT_GE(info.size(), 30u);
    // Starting at INT32_MAX lets the first entry pass the descending check; each later level must
    // be no higher than the one before it.
    int previous = INT32_MAX;
    int self = 0;
    std::set<std::string> uins;
    for (const Json::Value& entry : info) {
        for (const char* key : {"uin", "lilian", "enable"}) {
            ASSERT_TRUE(IsDigits(entry[key])) << key;
        }
        EXPECT_FALSE(entry["name"].asString().empty());
        const int level = std::stoi(entry["lilian"].asString());
        EXPECT_LE(level, previous);
        previous = level;
        self += entry["uin"].asString() == "10001" ? 1 : 0;
        uins.insert(entry["uin"].asString());
    }
    EXPECT_EQ(self, 1);
    // The set drops duplicates, so equal sizes mean that no uin appears twice.
    EXPECT_EQ(uins.size(), info.size()) << "each friend once";
    // The master and the apprentices are among the friends, so they can be fought.
    for (const char* uin : {"20001", "20026", "20027", "20028"}) {
        EXPECT_EQ(uins.count(uin), 1u) << uin;
    }
}

TEST_F(SandboxGame, FightCostsStaminaGivesExperienceAndDisablesTheFriend) {
    const Json::Value before = State(10001);
    const Json::Value reply = Fight(20011);
    ASSERT_EQ(reply["result"].asString(), "0");
    const std::string record = reply["string"].asString();
    std::smatch match;
    // Win is 0 or 1 and Exp one to four digits; group 2 is the experience checked against the
    // account below.
    ASSERT_TRUE(std::regex_search(record, match, std::regex("&Win:([01])&Exp:([0-9]{1,4});")))
        << record;
    const int experience = std::stoi(match[2]);
    EXPECT_GT(experience, 0);

    const Json::Value after = State(10001);
    // The State endpoint gives numbers, so one fight costs exactly 10 stamina and adds exactly the
    // fight's Exp.
    EXPECT_EQ(after["pet"]["sp"].asInt(), before["pet"]["sp"].asInt() - 10);
    EXPECT_EQ(after["pet"]["exp"].asInt(), before["pet"]["exp"].asInt() + experience);
    EXPECT_EQ(Stamina(), after["pet"]["sp"].asInt());

    const Json::Value list = Game("cmd=view&kind=1&sub=1", cookie);
    for (const Json::Value& entry : list["info"]) {
        const std::string uin = entry["uin"].asString();
        // After the fight only the opponent and the player have enable "0"; every other friend
        // stays "1".
        EXPECT_EQ(entry["enable"].asString(), uin == "20011" || uin == "10001" ? "0" : "1") << uin;
    }
}

TEST_F(SandboxGame, FightsThatAreRefusedCostNothing) {
    const struct {
        int uin;
        const char* why;
    } cases[] = {{20011, "fought already"}, {10001, "oneself"}, {20026 + 1000, "not a friend"}};
    // Fighting 20011 first makes the first case a repeat fight.
    ASSERT_EQ(Fight(20011)["result"].asString(), "0");
    const int stamina = Stamina();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        const Json::Value reply = Fight(c.uin);
        EXPECT_EQ(reply["result"].asString(), "-1");
        EXPECT_FALSE(reply["msg"].asString().empty());
    }
    // A fight with no uin at all is refused too.
    EXPECT_EQ(Game("cmd=fight", cookie)["result"].asString(), "-1");
    EXPECT_EQ(Stamina(), stamina);
}

// Fights every enabled friend in list order until a refusal; at 10 per fight, 65 stamina pays for
// six fights and leaves 5.
TEST_F(SandboxGame, FightsStopWhenStaminaRunsOut) {
    const Json::Value list = Game("cmd=view&kind=1&sub=1", cookie);
    int fights = 0;
    Json::Value last;
    for (const Json::Value& entry : list["info"]) {
        if (entry["enable"].asString() == "1") {
            last = Fight(std::stoi(entry["uin"].asString()));
            if (last["result"].asString() != "0") {
                break;
            }
            ++fights;
        }
    }
    // 65 - 6 × 10 = 5 left, and the seventh fight is the refused one.
    EXPECT_EQ(fights, 6) << "65 stamina is six fights";
    EXPECT_EQ(last["result"].asString(), "-1");
    EXPECT_EQ(last["msg"].asString(), "体力不足，无法乐斗");
    EXPECT_EQ(Stamina(), 5);
}

TEST_F(SandboxGame, GiftAndApprenticeExperienceAreClaimedOnce) {
    const Json::Value before = State(10001);
    const Json::Value gift = Game("cmd=get", cookie);
    EXPECT_EQ(gift["result"].asString(), "0");
    EXPECT_EQ(gift["name"].asString(), "体力药水(小)×1");
    const Json::Value exp = Game("cmd=getexp", cookie);
    EXPECT_EQ(exp["result"].asString(), "0");

    const Json::Value info = Visit();
    EXPECT_EQ(info["baseinfo"]["giftflag"].asString(), "0");
    EXPECT_EQ(info["baseinfo"]["expflag"].asString(), "0");
    const Json::Value after = State(10001);
    // The gift and the apprentices' experience together add 75 (30 + 25 + 20), and the bag gains
    // one small potion.
    EXPECT_EQ(after["pet"]["exp"].asInt(), before["pet"]["exp"].asInt() + 30 + 25 + 20);
    EXPECT_EQ(after["potions"]["3001"].asInt(), before["potions"]["3001"].asInt() + 1);

    // A second claim of either is refused, and the experience stays where it was.
    for (const char* query : {"cmd=get", "cmd=getexp"}) {
        SCOPED_TRACE(query);
        const Json::Value again = Game(query, cookie);
        EXPECT_EQ(again["result"].asString(), "-1");
        EXPECT_FALSE(again["msg"].asString().empty());
    }
    EXPECT_EQ(State(10001)["pet"]["exp"], after["pet"]["exp"]);
}

TEST_F(SandboxGame, PotionsRaiseStaminaUpToTheCapAndRunOut) {
    // 65 stamina, two large and three small potions.
    Json::Value reply = Use(3001);
    EXPECT_EQ(reply["result"].asString(), "0");
    EXPECT_EQ(reply["msg"].asString(), "使用体力药水(小)成功，体力+15，还剩2瓶");
    EXPECT_EQ(Stamina(), 80);

    reply = Use(3003);
    // At 80 the large potion is refused and the bag still holds both large ones.
    EXPECT_EQ(reply["result"].asString(), "-1") << "full stamina takes no potion";
    EXPECT_EQ(State(10001)["potions"]["3003"].asInt(), 2);

    for (int used = 0; used < 2; ++used) {
        for (int i = 0; i < 4; ++i) {
            // Uins 20002 to 20005, then 20006 to 20009, so no opponent is fought twice; four
            // fights take 80 to 40, and a large potion brings it back to 80.
            Fight(20002 + used * 4 + i);
        }
        EXPECT_EQ(Stamina(), 40);
        reply = Use(3003);
        EXPECT_EQ(reply["result"].asString(), "0") << reply["msg"];
        EXPECT_EQ(Stamina(), 80);
    }
    // One more fight leaves 70, and the third large potion is refused because both are used.
    Fight(20010);
    reply = Use(3003);
    EXPECT_EQ(reply["result"].asString(), "-1");
    EXPECT_EQ(reply["msg"].asString(), "你的体力药水(大)已经用完了");
    EXPECT_EQ(Stamina(), 70);

    // Another account's selfuin, id 3002, and no id: each is refused and the stamina stays 70.
    for (const char* query : {"cmd=use&selfuin=10002&id=3001", "cmd=use&selfuin=10001&id=3002",
                              "cmd=use&selfuin=10001"}) {
        SCOPED_TRACE(query);
        EXPECT_EQ(Game(query, cookie)["result"].asString(), "-1");
    }
    EXPECT_EQ(Stamina(), 70);
}

TEST_F(SandboxGame, GuildMembersHaveNameLevelAndFight) {
    const Json::Value members = Game("cmd=viewmember", cookie);
    ASSERT_GE(members["list"].size(), 5u);
    // Counts members with fight "0"; at least one must sit out.
    int idle = 0;
    for (const Json::Value& member : members["list"]) {
        EXPECT_FALSE(member["name"].asString().empty());
        EXPECT_TRUE(IsDigits(member["level"]));
        EXPECT_TRUE(IsDigits(member["fight"]));
        idle += member["fight"].asString() == "0" ? 1 : 0;
    }
    EXPECT_GT(idle, 0);
}

TEST_F(SandboxGame, GuildSparringFightsOnlyTheGuildsOpponentsOncePerDay) {
    EXPECT_EQ(Visit()["baseinfo"]["factionid"].asString(), "1001");
    // Reads the member list anew on each call, so it shows the state after the fights; a uin
    // missing from the list gives a null value.
    const auto member = [this](const std::string& uin) {
        const Json::Value members = Game("cmd=viewmember", cookie);
        for (const Json::Value& entry : members["list"]) {
            if (entry["uin"].asString() == uin) {
                return entry;
            }
        }
        return Json::Value();
    };
    EXPECT_EQ(member("30001")["pos"].asString(), "10");
    EXPECT_EQ(member("30001")["fight"].asString(), "1");
    EXPECT_EQ(member("30009")["pos"].asString(), "11");
    EXPECT_TRUE(IsDigits(member("20001")["value"]));

    // A guild fight costs 10 like a friend fight (65 to 55), its record names the opponent, and
    // the account's state remembers who was sparred.
    const Json::Value won = Game("cmd=fight&uin=30001", cookie);
    ASSERT_EQ(won["result"].asString(), "0") << won;
    EXPECT_NE(won["string"].asString().find("&PUin:30001&"), std::string::npos);
    EXPECT_EQ(Stamina(), 55);
    EXPECT_EQ(member("30001")["fight"].asString(), "0");
    EXPECT_EQ(State(10001)["sparred"], ParseJson("[30001]"));

    // Fought already, the guardian, a player, a stranger, an opponent who sits today out:
    // refused, and they cost nothing.
    for (const char* uin : {"30001", "30009", "20001", "30011", "30003", "x"}) {
        SCOPED_TRACE(uin);
        const Json::Value refused = Game(std::string("cmd=fight&uin=") + uin, cookie);
        EXPECT_EQ(refused["result"].asString(), "-1");
        EXPECT_FALSE(refused["msg"].asString().empty());
    }
    EXPECT_EQ(Stamina(), 55);
}

TEST_F(SandboxGame, DailyGiftsAreDrawnOnceEachWithTheirKeys) {
    const Json::Value gifts = Game("cmd=dailygift", cookie);
    ASSERT_EQ(gifts["result"].asString(), "0");
    // All four gifts start undrawn, and each has its own non-empty key.
    for (const char* name : {"login", "meridian", "daren", "wuzitianshu"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(gifts[name]["status"].asString(), "0");
        EXPECT_FALSE(gifts[name]["key"].asString().empty());
    }
    const std::string key = gifts["login"]["key"].asString();
    const int potions = State(10001)["potions"]["3001"].asInt();
    // Drawing with the login gift's key puts one small potion in the bag and sets only that gift's
    // status to "1".
    const Json::Value drawn = Game("cmd=dailygift&op=draw&key=" + key, cookie);
    EXPECT_EQ(drawn["result"].asString(), "0");
    EXPECT_EQ(drawn["msg"].asString(), "领取成功，获得体力药水(小)×1");
    EXPECT_EQ(State(10001)["potions"]["3001"].asInt(), potions + 1) << "the gift is in the bag";
    EXPECT_EQ(Game("cmd=dailygift", cookie)["login"]["status"].asString(), "1");
    EXPECT_EQ(Game("cmd=dailygift", cookie)["meridian"]["status"].asString(), "0");
    // Drawing the same key again, an unknown key, and an op other than draw are all refused, so
    // only "login" is recorded as drawn.
    for (const std::string& query :
         {"cmd=dailygift&op=draw&key=" + key, std::string("cmd=dailygift&op=draw&key=nokey"),
          "cmd=dailygift&op=take&key=" + gifts["daren"]["key"].asString()}) {
        SCOPED_TRACE(query);
        EXPECT_EQ(Game(query, cookie)["result"].asString(), "-1");
    }
    EXPECT_EQ(State(10001)["dailyGiftsDrawn"], ParseJson(R"(["login"])"));

    // A gift the game does not offer an account is absent from its reply.
    const Json::Value other = Game("cmd=dailygift", Login("10002", "letmein"));
    EXPECT_FALSE(other.isMember("wuzitianshu"));
    EXPECT_TRUE(other.isMember("daren"));
}

TEST_F(SandboxGame, SignInOnceADayCountsTheDaysInARow) {
    const int experience = State(10001)["pet"]["exp"].asInt();
    const Json::Value first = Game("cmd=award&op=1&type=0", cookie);
    // Sign-in replies with ret as a JSON number; the first one adds 50 experience.
    EXPECT_TRUE(first["ret"].isInt());
    EXPECT_EQ(first["ret"].asInt(), 0);
    EXPECT_EQ(first["ContinueLogin"].asString(), "已连续签到3天");
    EXPECT_FALSE(first["DailyAward"].asString().empty());
    EXPECT_EQ(State(10001)["pet"]["exp"].asInt(), experience + 50);

    const Json::Value again = Game("cmd=award&op=1&type=0", cookie);
    // The second sign-in that day gives ret -1 with the same day count, and no experience.
    EXPECT_EQ(again["ret"].asInt(), -1);
    EXPECT_EQ(again["ContinueLogin"].asString(), "已连续签到3天");
    EXPECT_EQ(State(10001)["pet"]["exp"].asInt(), experience + 50);
    // op 2 is refused with result "-1".
    EXPECT_EQ(Game("cmd=award&op=2&type=0", cookie)["result"].asString(), "-1");
}

TEST_F(SandboxGame, TasksAreFinishedByFightsAndClaimedOnce) {
    // Builds "id:status " for every task, in list order, and checks that each task has a title and
    // a gift.
    const auto statuses = [this] {
        std::string all;
        const Json::Value list = Game("cmd=task&sub=1", cookie);
        for (const Json::Value& task : list["tasklist"]) {
            EXPECT_FALSE(task["title"].asString().empty());
            EXPECT_FALSE(task["gift"].asString().empty());
            all += task["id"].asString() + ":" + task["status"].asString() + " ";
        }
        return all;
    };
    // Task 101 is finished (3) at the start; 102 and 103 are open (1), so claiming 102 is refused.
    EXPECT_EQ(statuses(), "101:3 102:1 103:1 ");
    EXPECT_EQ(Game("cmd=task&sub=4&id=102", cookie)["result"].asString(), "-1") << "unfinished";
    const Json::Value claimed = Game("cmd=task&sub=4&id=101", cookie);
    EXPECT_EQ(claimed["result"].asString(), "0");
    EXPECT_EQ(claimed["msg"].asString(), "领取成功，获得经验+20");
    // A claimed task moves to status 4 and cannot be claimed again.
    EXPECT_EQ(Game("cmd=task&sub=4&id=101", cookie)["result"].asString(), "-1") << "claimed";

    // Friends and guild sparring both count.
    ASSERT_EQ(Fight(20011)["result"].asString(), "0");
    ASSERT_EQ(Fight(20012)["result"].asString(), "0");
    ASSERT_EQ(Game("cmd=fight&uin=30002", cookie)["result"].asString(), "0");
    EXPECT_EQ(statuses(), "101:4 102:3 103:1 ");
    EXPECT_EQ(Game("cmd=task&sub=4&id=102", cookie)["result"].asString(), "0");
    EXPECT_EQ(State(10001)["tasksClaimed"], ParseJson(R"(["101","102"])"));
    // An unknown id, a missing id, and an unknown sub are all refused.
    for (const char* query : {"cmd=task&sub=4&id=999", "cmd=task&sub=4", "cmd=task&sub=9&id=103"}) {
        SCOPED_TRACE(query);
        EXPECT_EQ(Game(query, cookie)["result"].asString(), "-1");
    }
}

TEST_F(SandboxGame, PaidDrawsAreRefusedAndChangeNothing) {
    // The one free draw of each subtype is taken first; after that isFree and freeTimes read "0".
    ASSERT_EQ(Game("cmd=newAct&subtype=114&op=1", cookie)["result"].asString(), "0");
    ASSERT_EQ(Game("cmd=newAct&subtype=81&op=1", cookie)["result"].asString(), "0");
    const Json::Value before = State(10001);
    EXPECT_EQ(Game("cmd=newAct&subtype=114", cookie)["isFree"].asString(), "0");
    EXPECT_EQ(Game("cmd=newAct&subtype=81", cookie)["freeTimes"].asString(), "0");
    // Every further draw, including the two draws of subtype 49, is refused, and the whole account
    // state is unchanged.
    for (const char* query : {"cmd=newAct&subtype=114&op=1", "cmd=newAct&subtype=81&op=1",
                              "cmd=newAct&subtype=49&op=draw&gift_type=2&gift_index=2",
                              "cmd=newAct&subtype=49&op=draw&gift_type=3&gift_index=0"}) {
        SCOPED_TRACE(query);
        EXPECT_EQ(Game(query, cookie)["result"].asString(), "-1");
    }
    EXPECT_EQ(State(10001), before);
}

TEST_F(SandboxGame, GuildTasksAreFinishedByTheirPagesAndClaimedOnce) {
    const auto states = [this] {
        std::string all;
        const Json::Value list = Game("cmd=factiontask&sub=1", cookie);
        for (const Json::Value& task : list["array"]) {
            all += task["id"].asString() + ":" + task["state"].asString() + " ";
        }
        return all;
    };
    EXPECT_EQ(Game("cmd=viewfaction&id=0", cookie)["type"].asString(), "1");
    // Task 4 starts claimable (1), task 6 at state 2, and the rest at 0.
    EXPECT_EQ(states(), "1:0 2:0 3:0 4:1 5:0 6:2 ");
    // Opening that page moves tasks 2 and 3 to state 1.
    EXPECT_EQ(Game("cmd=facwarrsp&id=1", cookie)["result"].asString(), "0");
    EXPECT_EQ(states(), "1:0 2:1 3:1 4:1 5:0 6:2 ");
    // Task 1 is still at 0 and cannot be claimed.
    EXPECT_EQ(Game("cmd=factiontask&sub=2&taskid=1", cookie)["result"].asString(), "-1");
    const int liveness = State(10001)["activities"]["liveness"].asInt();
    // Claiming task 2 pays 10, which the account counts in liveness; a second claim is refused.
    EXPECT_EQ(Game("cmd=factiontask&sub=2&taskid=2", cookie)["msg"].asString(),
              "领取成功，帮贡+10");
    EXPECT_EQ(Game("cmd=factiontask&sub=2&taskid=2", cookie)["result"].asString(), "-1");
    EXPECT_EQ(State(10001)["activities"]["liveness"].asInt(), liveness + 10);
    // The liveness command reports the same total as text, against 115.
    EXPECT_EQ(Game("cmd=liveness", cookie)["liveness"].asString(),
              std::to_string(liveness + 10) + "/115");
}

TEST_F(SandboxGame, UnknownCommandIsRefused) {
    // An unknown command and an empty query both get result "-1".
    EXPECT_EQ(Game("cmd=dance", cookie)["result"].asString(), "-1");
    EXPECT_EQ(Game("", cookie)["result"].asString(), "-1");
}

} // namespace
} // namespace SandboxTesting
