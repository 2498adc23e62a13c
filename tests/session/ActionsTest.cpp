// SPDX-License-Identifier: GPL-3.0-or-later
#include "session/SessionFixture.h"

#include "platform/Text.h"

using Entries = std::vector<std::pair<int, std::string>>;
using Queries = std::vector<std::string>;

namespace {

// One friend-list entry as the game sends it, with every value quoted as a string; enable defaults
// to 1, and the fight tests read a 0 there as a friend already fought.
std::string Friend(int uin, const std::string& name, int level, int enable = 1) {
    return R"({"uin":")" + std::to_string(uin) + R"(","name":")" + name + R"(","lilian":")" +
           std::to_string(level) + R"(","enable":")" + std::to_string(enable) + R"("})";
}

// Wraps entries in a successful friend-list reply, putting a comma only between entries, so an
// empty vector gives an empty info array.
std::string Friends(const std::vector<std::string>& entries) {
    std::string body = R"({"result":"0","info":[)";
    for (std::size_t i = 0; i < entries.size(); ++i) {
        body += (i ? "," : "") + entries[i];
    }
    return body + "]}";
}

// Player info of 10001 at level, with stamina sp, and optional master and apprentices (JSON).
std::string Visit(int sp, int level = 50, const std::string& shifu = "{}",
                  const std::string& tudi = "[]") {
    // Only uin is a bare number. shifu and tudi are pasted in unquoted, so callers pass JSON text
    // such as "{}" or an array built from Apprentice.
    return R"({"result":"0","uin":10001,"baseinfo":{"name":"大白","lilian":")" +
           std::to_string(level) + R"(","sp":")" + std::to_string(sp) + R"("},"shifu":)" + shifu +
           R"(,"tudi":)" + tudi + "}";
}

// get is the experience the apprentice contributes: GetExp adds these up in its log entry. flag
// "1" marks where the apprentice list is cut off.
std::string Apprentice(const std::string& flag, int uin, const std::string& name = "徒",
                       int level = 10, int get = 0) {
    return R"({"flag":")" + flag + R"(","uin":")" + std::to_string(uin) + R"(","name":")" + name +
           R"(","level":")" + std::to_string(level) + R"(","get":")" + std::to_string(get) +
           R"("})";
}

// The exact query the scripted server is keyed by, so AllWin and the expected query lists must
// build it the same way.
std::string FightQuery(int uin) {
    return "cmd=fight&puin=" + std::to_string(uin);
}

// As the expected logs show, Win:0 is logged as a win and Win:1 as a loss; the number after Exp:
// is the experience in the log entry.
const std::string Won = R"({"result":"0","string":"a=1&Win:0&Exp:12;b=2"})";
const std::string Lost = R"({"result":"0","string":"a=1&Win:1&Exp:3;"})";

} // namespace

class FightTest : public SessionTest {
protected:
    // Every friend and the master and apprentices answer a won fight unless scripted otherwise.
    void AllWin(std::initializer_list<int> uins) {
        for (int uin : uins) {
            // Scripting uins that are never fought does no harm; a fight query that is left
            // unscripted gets no answer from the server.
            server.Queue(FightQuery(uin), Won);
        }
    }
    Queries Fights() const {
        Queries fights;
        for (const std::string& q : server.Queries()) {
            // rfind from position 0 is a prefix test, so the visit, friend and gift queries are
            // dropped and only fights stay, in the order they were sent.
            if (q.rfind("cmd=fight", 0) == 0) {
                fights.push_back(q);
            }
        }
        return fights;
    }
    // The friends of the rings example: own level 50; 60, 52, self, 50, 49, 40.
    static std::string RingFriends() {
        // The list is in falling level order with the player's own entry among them; the ring
        // tests depend on that order.
        return Friends({Friend(1, "六十", 60), Friend(2, "五二", 52), Friend(OwnQQ, "我", 50),
                        Friend(4, "五十", 50), Friend(5, "四九", 49), Friend(6, "四十", 40)});
    }
};

// Each fight costs ten stamina, so 9 gives a budget of zero: the call reports false and neither
// sends a query nor writes a log entry.
TEST_F(FightTest, StaminaBelowTenSendsNothing) {
    UserData& s = LoadedSession(Visit(9), RingFriends());
    EXPECT_FALSE(s.OneClickFight());
    EXPECT_TRUE(server.Queries().empty());
    EXPECT_TRUE(s.Logs.empty());
}

TEST_F(FightTest, RingsTakeTheNearestLevelsBelowBeforeFurtherOnes) {
    UserData& s = LoadedSession(Visit(20), RingFriends());
    std::vector<Entity::FriendInfo*> targets;
    // With a budget of 2 the selection still returns all five opponents in ring order: 4 (50) and
    // 5 (49) first, then 2 (52), 1 (60) and 6 (40).
    s.SelectFriendTargets(targets, 2);
    std::vector<int> uins;
    for (Entity::FriendInfo* entry : targets) {
        uins.push_back(entry->GetInt("uin"));
    }
    EXPECT_EQ(uins, (std::vector<int>{4, 5, 2, 1, 6}));

    AllWin({1, 2, 4, 5, 6});
    EXPECT_TRUE(s.OneClickFight());
    // 20 stamina allows two fights, so only the first two targets are fought, and the player info
    // is read again afterwards.
    EXPECT_EQ(server.Queries(), (Queries{FightQuery(4), FightQuery(5), VisitQuery}));
    EXPECT_EQ(Log(), (Entries{{ltInfo, "你成功的击败了五十 (Lv50)，经验+12"},
                              {ltInfo, "你成功的击败了四九 (Lv49)，经验+12"}}));
}

// 25 / 10 rounds down to two fights; the leftover five stamina is not enough for a third.
TEST_F(FightTest, TwentyFiveStaminaAllowsTwoFights) {
    UserData& s = LoadedSession(Visit(25), RingFriends());
    AllWin({1, 2, 4, 5, 6});
    EXPECT_TRUE(s.OneClickFight());
    EXPECT_EQ(Fights(), (Queries{FightQuery(4), FightQuery(5)}));
}

TEST_F(FightTest, OneDistanceMayAppendMoreThanNeededButOnlyTheBudgetIsFought) {
    std::vector<std::string> entries{Friend(OwnQQ, "我", 50)};
    for (int uin = 1; uin <= 6; ++uin) {
        entries.push_back(Friend(uin, "同级", 50));
    }
    UserData& s = LoadedSession(Visit(20), Friends(entries));
    std::vector<Entity::FriendInfo*> targets;
    s.SelectFriendTargets(targets, 2);
    // All six same-level friends share one distance and are added together, so the list outgrows
    // the budget of 2.
    EXPECT_EQ(targets.size(), 6u);
    AllWin({1, 2, 3, 4, 5, 6});
    s.OneClickFight();
    EXPECT_EQ(Fights(), (Queries{FightQuery(1), FightQuery(2)}));
}

TEST_F(FightTest, ApprenticesThenMasterThenFriends) {
    const std::string tudi = "[" + Apprentice("0", 7) + "," + Apprentice("0", 8) + "," +
                             Apprentice("0", 9) + "," + Apprentice("0", 5) + "]";
    // 8 is not a friend and 9 is already fought: both are passed over; the fourth apprentice
    // position is never tried.
    const std::string friends =
        Friends({Friend(1, "六十", 60), Friend(OwnQQ, "我", 50), Friend(7, "徒一", 50),
                 Friend(3, "师傅", 45), Friend(9, "徒三", 44, 0), Friend(5, "四九", 40)});
    // The master is given as shifu with a quoted uin; 50 stamina makes the budget five fights.
    UserData& s =
        LoadedSession(Visit(50, 50, R"({"uin":"3","name":"师傅","level":"45"})", tudi), friends);
    // 8 and 9 are left out because they are never fought.
    AllWin({1, 3, 5, 7});
    s.OneClickFight();
    // Budget 5: apprentice 7, master 3; then friends: 7 again (already fought, skipped free),
    // 1 and 5 from the further rings.
    EXPECT_EQ(Fights(), (Queries{FightQuery(7), FightQuery(3), FightQuery(1), FightQuery(5)}));
}

TEST_F(FightTest, FirstApprenticeFlaggedOneMeansNoApprenticeIsFought) {
    const std::string tudi = "[" + Apprentice("1", 7) + "," + Apprentice("0", 8) + "]";
    UserData& s = LoadedSession(
        Visit(10, 50, "{}", tudi),
        Friends({Friend(OwnQQ, "我", 50), Friend(7, "徒一", 30), Friend(8, "徒二", 20)}));
    AllWin({7, 8});
    s.OneClickFight();
    // 10 stamina allows one fight. A first apprentice flagged "1" stops the apprentice pass at
    // once, so 7 is reached only as the nearest friend below (30).
    EXPECT_EQ(Fights(), (Queries{FightQuery(7)})); // the nearest friend, not as apprentice
    server.ClearQueries();
    // Without friend 7, apprentice 8 is still not fought as an apprentice; it is chosen only as
    // the nearest friend left.
    UserData& t = LoadedSession(Visit(10, 50, "{}", tudi),
                                Friends({Friend(OwnQQ, "我", 50), Friend(8, "徒二", 20)}));
    t.OneClickFight();
    EXPECT_EQ(Fights(), (Queries{FightQuery(8)}));
}

TEST_F(FightTest, MasterWhoIsAlsoARingNeighbourIsFoughtOnce) {
    UserData& s = LoadedSession(Visit(30, 50, R"({"uin":"4"})"), RingFriends());
    AllWin({1, 2, 4, 5, 6});
    s.OneClickFight();
    // 30 stamina gives three fights. Master 4 is chosen first and also sits in the nearest ring,
    // yet the list shows a single fight against 4.
    EXPECT_EQ(Fights(), (Queries{FightQuery(4), FightQuery(5), FightQuery(2)}));
}

TEST_F(FightTest, OutcomesAreLoggedAndFoughtFriendsDisabled) {
    UserData& s = LoadedSession(Visit(40), RingFriends());
    server.Queue(FightQuery(4), Won);
    server.Queue(FightQuery(5), Lost);
    server.Queue(FightQuery(2), R"({"result":"-1","msg":"对方保护中"})");
    // An HTTP error counts as no reply: no log entry is written, and the friend stays enabled.
    server.Fail(FightQuery(1));
    s.OneClickFight();
    EXPECT_EQ(Fights(), (Queries{FightQuery(4), FightQuery(5), FightQuery(2), FightQuery(1)}));
    EXPECT_EQ(Log(), (Entries{{ltInfo, "你成功的击败了五十 (Lv50)，经验+12"},
                              {ltInfo, "与四九 (Lv49)的乐斗，你输了，经验+3"},
                              {ltError, "与五二 (Lv52)的乐斗记请求失败：对方保护中"}}));
    Entity::FriendList& list = *s.FriendList;
    EXPECT_EQ(list.FindByUin(4)->GetInt("enable"), 0);
    // A refusal from the game (result -1) disables the friend just as a finished fight does, and
    // it is logged as an error quoting the msg.
    EXPECT_EQ(list.FindByUin(2)->GetInt("enable"), 0);
    EXPECT_EQ(list.FindByUin(1)->GetInt("enable"), 1); // no reply: still usable
    EXPECT_EQ(server.Queries().back(), VisitQuery);
}

TEST_F(FightTest, RefusalForWantOfStaminaEndsTheFightsWithOneEntryAndReadsThePlayerInfo) {
    // The player info says 80 stamina, but it was spent since: the game refuses the first
    // fight. Eight opponents are at hand; none more is tried, and the refused one stays usable.
    std::vector<std::string> entries{Friend(OwnQQ, "我", 50)};
    for (int uin = 1; uin <= 8; ++uin) {
        entries.push_back(Friend(uin, "同级", 50));
    }
    UserData& s = LoadedSession(Visit(80), Friends(entries));
    // Every fight is refused for want of stamina; the visit that follows reports 0 stamina, which
    // the session then takes over.
    server.Reply("fight", R"({"result":"-1","msg":"体力不足，无法乐斗"})");
    server.Reply(VisitQuery, Visit(0));
    EXPECT_TRUE(s.OneClickFight());
    EXPECT_EQ(server.Queries(), (Queries{FightQuery(1), VisitQuery}));
    EXPECT_EQ(Log(), (Entries{{ltInfo, "你没有足够的体力来进行乐斗了！"}}));
    EXPECT_EQ(s.FriendList->FindByUin(1)->GetInt("enable"), 1);
    EXPECT_EQ(s.UserInfo->GetBaseInfo()->GetInt("sp"), 0);
    // This refusal ends the run with an info entry and no message box.
    EXPECT_TRUE(view.boxes.empty());

    // After fights that went through, the refusal ends the run the same way.
    UserData& t = LoadedSession(Visit(80), Friends(entries));
    server.Reply("fight", R"({"result":"-1","msg":"体力不足，无法乐斗"})");
    // The queued answers cover friends 1 and 2, so the refusal reaches only the third fight.
    server.Queue(FightQuery(1), Won);
    server.Queue(FightQuery(2), Lost);
    EXPECT_TRUE(t.OneClickFight());
    EXPECT_EQ(Fights(), (Queries{FightQuery(1), FightQuery(2), FightQuery(3)}));
    EXPECT_EQ(Log(), (Entries{{ltInfo, "你成功的击败了同级 (Lv50)，经验+12"},
                              {ltInfo, "与同级 (Lv50)的乐斗，你输了，经验+3"},
                              {ltInfo, "你没有足够的体力来进行乐斗了！"}}));
    EXPECT_EQ(server.Queries().back(), VisitQuery);
}

TEST_F(FightTest, SecondRunSkipsTheFriendsFoughtInTheFirst) {
    UserData& s = LoadedSession(Visit(20), RingFriends());
    AllWin({1, 2, 4, 5, 6});
    s.OneClickFight();
    server.ClearQueries();
    s.OneClickFight();
    // After the first run, 4 and 5 keep enable 0, so the second run goes on to 2 and 1.
    EXPECT_EQ(Fights(), (Queries{FightQuery(2), FightQuery(1)}));
}

TEST_F(FightTest, StopEndsTheRunAfterTheCommandInFlight) {
    // The window stops the session while the first fight's entry is shown, as a close during
    // the run does.
    struct StopAtFirstEntry : RecordingView {
        void RefreshLog(UserData* s) override {
            RecordingView::RefreshLog(s);
            s->Stop();
        }
    } stopper;
    server.Reply(VisitQuery, Visit(40));
    server.Reply(FriendsQuery, RingFriends());
    // Built by hand and not through LoadedSession, so that the view which stops the session is the
    // one it reports to.
    session = std::make_unique<UserData>(NewClient(), OwnQQ, &stopper);
    UserData& s = *session;
    s.Visit();
    s.ViewFriends();
    AllWin({1, 2, 4, 5, 6});
    server.ClearQueries();
    // Kept to prove later that a stopped session does not replace its player info.
    const Entity::UserInfo* info = s.UserInfo.get();

    EXPECT_TRUE(s.OneClickFight());
    // The stop takes effect after the first fight's entry: neither the second fight nor the
    // closing visit is sent.
    EXPECT_EQ(server.Queries(), (Queries{FightQuery(4)}));
    EXPECT_EQ(Log(), (Entries{{ltInfo, "你成功的击败了五十 (Lv50)，经验+12"}}));
    // Nothing more is sent or replaced: the player info read before stays.
    s.Visit();
    s.ViewFriends();
    s.GetGift();
    // Once stopped, Visit, ViewFriends and GetGift send nothing; the single query is still the
    // first fight.
    EXPECT_EQ(server.Queries().size(), 1u);
    EXPECT_EQ(s.UserInfo.get(), info);
    EXPECT_NE(s.FriendList.get(), nullptr);
    EXPECT_EQ(Log().size(), 1u);
}

TEST_F(FightTest, UnreadableExperienceEndsTheRunKeepingEarlierEntries) {
    UserData& s = LoadedSession(Visit(40), RingFriends());
    server.Queue(FightQuery(4), Won);
    server.Queue(FightQuery(5), R"({"result":"0","string":"&Win:0&Exp:12345;"})");
    AllWin({1, 2, 6});
    try {
        s.OneClickFight();
        ADD_FAILURE() << "no conversion error";
    } catch (const KorvelSoft::EConvertError& e) {
        EXPECT_EQ(e.Text(), u"");
    }
    EXPECT_EQ(Fights(), (Queries{FightQuery(4), FightQuery(5)}));
    EXPECT_EQ(Log().size(), 1u);
    EXPECT_EQ(s.FriendList->FindByUin(5)->GetInt("enable"), 1);
    EXPECT_NE(server.Queries().back(), VisitQuery); // the player info is not read again
}

TEST_F(FightTest, OwnEntryMissingShowsTheBoxAndStillFightsApprenticesAndMaster) {
    const std::string tudi = "[" + Apprentice("0", 7) + "]";
    UserData& s = LoadedSession(Visit(50, 50, R"({"uin":"3"})", tudi),
                                Friends({Friend(7, "徒一", 50), Friend(3, "师傅", 45)}));
    AllWin({3, 7});
    EXPECT_TRUE(s.OneClickFight());
    ASSERT_EQ(view.boxes.size(), 1u);
    // A missing own entry leaves the friend rings empty; apprentices and master are fought all the
    // same, and the player info is read again.
    EXPECT_EQ(view.boxes[0].caption, u"错误");
    EXPECT_EQ(view.boxes[0].text, u"在好友列表中没有找到自己！！！");
    EXPECT_EQ(view.boxes[0].icon, KorvelSoft::MessageIcon::Error);
    EXPECT_EQ(Fights(), (Queries{FightQuery(7), FightQuery(3)}));
    EXPECT_EQ(server.Queries().back(), VisitQuery);
}

TEST_F(FightTest, ListOutOfOrderOrFarOffLevelsStillEnds) {
    UserData& s =
        LoadedSession(Visit(100, 0), Friends({Friend(1, "乱序", -5), Friend(OwnQQ, "我", 0),
                                              Friend(2, "远", -2000000000), Friend(3, "反", 10)}));
    std::vector<Entity::FriendInfo*> targets;
    // Levels two billion away and entries out of order must still end the search; a budget of 10
    // yields one target.
    s.SelectFriendTargets(targets, 10);
    // Above: -5 is below the player, out of order, so that side ends. Below: 2 is found at its
    // distance; 3 is out of order there and ends the side.
    ASSERT_EQ(targets.size(), 1u);
    EXPECT_EQ(targets[0]->GetInt("uin"), 2);
}

TEST_F(FightTest, WithoutPlayerInfoOrFriendListAnErrorIsLoggedAndNothingSent) {
    server.Fail(VisitQuery);
    UserData& s = NewSession();
    s.Visit();
    server.ClearQueries();
    // Not "no stamina": the stamina is unknown.
    EXPECT_TRUE(s.OneClickFight());
    server.Reply(VisitQuery, Visit(50));
    s.Visit();
    server.ClearQueries();
    // Player info is back, but ViewFriends was never called, so the second error names the friend
    // list.
    EXPECT_TRUE(s.OneClickFight()); // no friend list
    EXPECT_TRUE(server.Queries().empty());
    EXPECT_EQ(Log(), (Entries{{ltError, "无法读取玩家信息，请点击“刷新”后再试"},
                              {ltError, "无法读取好友列表，请点击“好友”后再试"}}));
    EXPECT_TRUE(view.boxes.empty());
}

TEST_F(FightTest, ApprenticesAndMasterDoNotShortenTheFriendSearch) {
    // Three apprentices and a master at 50 stamina: the budget of five leaves one fight for the
    // friends, and the search must still find one when all four were chosen first.
    const std::string tudi =
        "[" + Apprentice("0", 7) + "," + Apprentice("0", 8) + "," + Apprentice("0", 9) + "]";
    UserData& s = LoadedSession(
        Visit(50, 50, R"({"uin":"3"})", tudi),
        Friends({Friend(7, "徒一", 90), Friend(8, "徒二", 80), Friend(9, "徒三", 70),
                 Friend(3, "师傅", 60), Friend(OwnQQ, "我", 50), Friend(5, "四九", 49)}));
    AllWin({3, 5, 7, 8, 9});
    EXPECT_TRUE(s.OneClickFight());
    EXPECT_EQ(Fights(),
              (Queries{FightQuery(7), FightQuery(8), FightQuery(9), FightQuery(3), FightQuery(5)}));
}

TEST_F(SessionTest, GiftOutcomesAreLogged) {
    UserData& s = NewSession();
    server.Queue("cmd=get", R"({"result":"0","name":"小礼包"})");
    server.Queue("cmd=get", R"({"result":"-1"})");
    // A third answer with HTTP status 500: the call that gets it adds no log entry.
    server.Queue("cmd=get", "", 500);
    s.GetGift();
    s.GetGift();
    s.GetGift();
    EXPECT_EQ(Log(),
              (Entries{{ltInfo, "成功领取今日奖励：小礼包"}, {ltError, "领取今日奖励失败："}}));
    EXPECT_EQ(server.Queries(), (Queries{"cmd=get", "cmd=get", "cmd=get"}));
}

TEST_F(SessionTest, ExperienceClaimListsApprenticesUpToTheFirstFlaggedOne) {
    struct Case {
        const char* name;
        std::string tudi;
        bool withPlayerInfo;
        const char* expected;
    } cases[] = {
        {"two then flagged",
         "[" + Apprentice("0", 1, "A", 12, 10) + "," + Apprentice("0", 2, "B", 8, 20) + "," +
             Apprentice("1", 3, "C", 5, 40) + "]",
         true, "成功领取今日经验+30 (A (Lv12)贡献10; B (Lv8)贡献20; )"},
        {"first flagged", "[" + Apprentice("1", 1, "A", 12, 10) + "," + Apprentice("0", 2) + "]",
         true, "成功领取今日经验+0 ()"},
        {"none", "[]", true, "成功领取今日经验+0 ()"},
        {"no player info", "[]", false, "成功领取今日经验+0 ()"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // An empty body means the visit yields no player info, so GetExp has no apprentices to
        // list.
        server.Reply(VisitQuery, c.withPlayerInfo ? Visit(0, 50, "{}", c.tudi) : "");
        server.Reply("cmd=getexp", R"({"result":"0"})");
        UserData& s = NewSession();
        s.Visit();
        s.GetExp();
        EXPECT_EQ(Log(), (Entries{{ltInfo, c.expected}}));
    }
    // result "1" with a msg is a refusal, logged as an error with that msg.
    server.Reply("cmd=getexp", R"({"result":"1","msg":"今天已经领取过了"})");
    UserData& s = NewSession();
    s.GetExp();
    EXPECT_EQ(Log(), (Entries{{ltError, "领取今日经验失败：今天已经领取过了"}}));
}

TEST_F(SessionTest, PotionSuccessReadsPlayerInfoAndRefusalDoesNot) {
    UserData& s = NewSession();
    const std::string large = "cmd=use&selfuin=10001&id=3003";
    const std::string small = "cmd=use&selfuin=10001&id=3001";
    server.Queue(large, R"({"result":"0","msg":"体力+30"})");
    server.Queue(small, R"({"result":"-1","msg":"道具不足"})");
    server.Queue(VisitQuery, Visit(60));
    s.UseItem(VIDUZRequest::LargeStaminaPotionId);
    s.UseItem(VIDUZRequest::SmallStaminaPotionId);
    // Only the successful potion is followed by a visit that reads the player info again; the
    // refused one is not.
    EXPECT_EQ(server.Queries(), (Queries{large, VisitQuery, small}));
    EXPECT_EQ(Log(), (Entries{{ltInfo, "体力+30"}, {ltError, "使用道具的请求失败：道具不足"}}));
    server.Fail(small);
    s.UseItem(VIDUZRequest::SmallStaminaPotionId);
    // An HTTP failure when using an item adds no log entry.
    EXPECT_EQ(Log().size(), 2u);
}
