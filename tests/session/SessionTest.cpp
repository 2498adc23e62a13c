// SPDX-License-Identifier: GPL-3.0-or-later
#include "session/SessionFixture.h"

#include "session/Loginfo.h"

#include <cmath>

using Entries = std::vector<std::pair<int, std::string>>;

TEST(LogInfo, TimeTextIsHoursMinutesSecondsWithLeadingZeros) {
    struct Case {
        int h, m, s;
        const char16_t* expected;
    } cases[] = {{9, 5, 3, u"09:05:03"},
                 {21, 40, 0, u"21:40:00"},
                 {0, 0, 0, u"00:00:00"},
                 {23, 59, 59, u"23:59:59"}};
    for (const Case& c : cases) {
        LogInfo entry;
        // Time counts days, so the time of day is added as a fraction of 86400 seconds after 46000
        // whole days: 9:05:03 is 32703 s, about 0.3785 of a day, which must read back as
        // "09:05:03".
        entry.Time = 46000 + (c.h * 3600 + c.m * 60 + c.s) / 86400.0;
        EXPECT_EQ(entry.GetTimeText(), c.expected);
    }
}

// Any type other than the three known ones, negative values included, gets the same "[未知]" label.
TEST(LogInfo, TypeNamesWithUnknownForOtherValues) {
    struct Case {
        int type;
        const char16_t* label;
    } cases[] = {{ltSystem, u"[系统]"},
                 {ltInfo, u"[提示]"},
                 {ltError, u"[错误]"},
                 {7, u"[未知]"},
                 {-1, u"[未知]"}};
    for (const Case& c : cases) {
        LogInfo entry;
        entry.Type = c.type;
        // Comparing as std::u16string checks the label's characters rather than where they are
        // stored.
        EXPECT_EQ(std::u16string(entry.GetTypeName()), c.label);
    }
}

TEST(LogList, AddAppendsStampedEntriesInOrder) {
    LogList log;
    // Read before the first Add, so every stamp must be at or after it.
    const double before = NowAsDayCount();
    log.Add(ltInfo)->Msg = u"A";
    log.Add(ltError)->Msg = u"B";
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0]->Msg, u"A");
    EXPECT_EQ(log[1]->Type, ltError);
    EXPECT_GE(log[0]->Time, before);
    // 1.0 / 86400 * 5 is five seconds as a day fraction, about 0.0000579.
    EXPECT_LT(log[1]->Time - before, 1.0 / 86400 * 5); // within five seconds
    // Add returns the new entry with an empty message, so callers fill in Msg afterwards.
    EXPECT_TRUE(log.Add(ltInfo)->Msg.empty());
}

// Start writes its log line and refreshes the log before the two reads, then shows each reply as
// it arrives.
TEST_F(SessionTest, StartLogsThenReadsPlayerInfoThenFriends) {
    server.Queue(VisitQuery, R"({"result":"0","uin":10001,"baseinfo":{"lilian":"35"}})");
    server.Queue(FriendsQuery, R"({"result":"0","info":[{"uin":"10001","name":"我"}]})");
    UserData& s = NewSession();
    s.Start();
    EXPECT_EQ(Log(), (Entries{{ltSystem, "登陆成功，程序开始运行"}}));
    EXPECT_EQ(view.events, (std::vector<std::string>{"RefreshLog", "ShowUserInfo", "ShowList"}));
    EXPECT_EQ(server.Queries(), (std::vector<std::string>{VisitQuery, FriendsQuery}));
    ASSERT_NE(s.UserInfo, nullptr);
    // The reply holds "35" as a string, yet GetInt gives the number 35.
    EXPECT_EQ(s.UserInfo->GetBaseInfo()->GetInt("lilian"), 35);
    ASSERT_NE(s.FriendList, nullptr);
    EXPECT_EQ(s.FriendList->GetFriends()->size(), 1u);
}

// Both an HTTP 500 and a body that is not JSON leave the reply null, and neither adds a log entry.
TEST_F(SessionTest, FailedReadsLeaveRepliesAbsentAndStillRefreshTheWindow) {
    server.Fail(VisitQuery);
    server.Queue(FriendsQuery, "<html>502 Bad Gateway</html>");
    UserData& s = NewSession();
    s.Start();
    EXPECT_EQ(s.UserInfo, nullptr);
    EXPECT_EQ(s.FriendList, nullptr);
    EXPECT_EQ(view.events, (std::vector<std::string>{"RefreshLog", "ShowUserInfo", "ShowList"}));
    EXPECT_EQ(Log(), (Entries{{ltSystem, "登陆成功，程序开始运行"}}));
}

// The two queued bodies are served in turn; the later Reply then replaces the whole queue.
TEST_F(SessionTest, ReadsReplaceTheHeldReplyAndAFailureDropsIt) {
    server.Queue("cmd=viewmember", R"({"list":[{"name":"甲"}]})");
    server.Queue("cmd=viewmember", R"({"list":[{"name":"甲"},{"name":"乙"}]})");
    UserData& s = NewSession();
    s.ViewMember();
    ASSERT_NE(s.MemberList, nullptr);
    EXPECT_EQ(s.MemberList->GetMembers()->size(), 1u);
    s.ViewMember();
    EXPECT_EQ(s.MemberList->GetMembers()->size(), 2u);
    server.Reply("cmd=viewmember", "[1,2]"); // JSON, but not an object
    s.ViewMember();
    // A reply that is not an object clears the held list instead of keeping the previous one.
    EXPECT_EQ(s.MemberList, nullptr);
    // Each ViewMember call shows the list once, the failed call included.
    EXPECT_EQ(view.events, (std::vector<std::string>{"ShowList", "ShowList", "ShowList"}));
}

TEST_F(SessionTest, SessionOwnsItsClientAndIsItsOwner) {
    UserData& s = NewSession(10002);
    EXPECT_EQ(s.Request->GetOwner(), &s);
    EXPECT_EQ(s.QQ, 10002);
    EXPECT_FALSE(s.ShowMembers);
    EXPECT_EQ(s.UserInfo, nullptr);
    EXPECT_EQ(s.FriendList, nullptr);
    EXPECT_EQ(s.MemberList, nullptr);
}

TEST_F(SessionTest, ListFindsSessionsByNumberWhateverTheOrder) {
    KorvelSoft::Settings settings = KorvelSoft::Settings::FromBuild();
    UserDataList list(&view);
    // These clients keep the build settings, since the test sends no query.
    UserData* first = list.Add(new VIDUZRequest(settings), 10001);
    UserData* second = list.Add(new VIDUZRequest(settings), 10002);
    ASSERT_EQ(list.size(), 2u);
    // Entries stay in the order they were added.
    EXPECT_EQ(list[0], first);
    EXPECT_EQ(list.Find(10002), second);
    EXPECT_EQ(list.Find(10001), first);
    EXPECT_EQ(list.Find(10003), nullptr);
    // Destroying the list deletes both sessions with their clients (LeakSanitizer checks).
}
