// SPDX-License-Identifier: GPL-3.0-or-later
// How a session copes with the real game service: replies that are not strict JSON, busy
// answers, and a login that expires while the program runs.
#include "session/SessionFixture.h"

#include "game/Tjson.h"

using Entries = std::vector<std::pair<int, std::string>>;
using Queries = std::vector<std::string>;

namespace {

const std::string Busy = R"({"result":"-2","msg":"系统繁忙，请稍后再试！"})";
const std::string Expired = R"({"result":"-5","msg":"登陆校验失败"})";
const std::string Won = R"({"result":"0","string":"&Win:0&Exp:12;"})";
const std::string ExpiredEntry = "登陆已失效，请重新登陆（菜单“操作”→“登陆”）";

// Player info at 30 stamina with a message the game escaped in a way JSON does not know.
const std::string OddVisit =
    R"({"result":"0","msg":"\中\x","uin":10001,"baseinfo":{"name":"大\白","lilian":"50","sp":"30"},"shifu":{},"tudi":[]})";
const std::string ThreeFriends =
    R"({"result":"0","info":[{"uin":"10001","name":"我","lilian":"50","enable":"1"},)"
    R"({"uin":"4","name":"甲","lilian":"50","enable":"1"},)"
    R"({"uin":"5","name":"乙","lilian":"49","enable":"1"},)"
    R"({"uin":"6","name":"丙","lilian":"48","enable":"1"}]})";

std::string Text(const std::unique_ptr<Json::Value>& document, const char* key) {
    return KorvelSoft::Json::TJson(document.get(), false).GetText(key);
}

} // namespace

TEST(LenientReplies, UnknownEscapesKeepTheirBackslashAndNothingElseIsRepaired) {
    using KorvelSoft::Json::ParseDocument;
    struct Case {
        const char* body;
        const char* msg; // nullptr: not JSON
    } cases[] = {
        {R"({"msg":"\x"})", "\\x"},
        {R"({"msg":"a\'b"})", "a\\'b"},
        {R"({"msg":"\\x"})", "\\x"},                // an escaped backslash stays one backslash
        {R"({"msg":"\"\/\n"})", "\"/\n"},           // the escapes JSON knows are read as before
        {R"({"msg":"\u4e2d"})", "\xe4\xb8\xad"},    // "\u" keeps its meaning
        {R"({"msg":"\u4g"})", nullptr},             // and a bad "\u" is still refused
        {R"({"msg":"\)", nullptr},                  // cut off inside the escape
        {R"(/* "\q */ {"msg":"a",} // \q)", "a"},   // quotes in comments start no string
        {R"({"msg":"1"}{"msg":"\q"})", "1"},        // glued documents: the first one counts
        {"{\"msg\":\"\\\xd6\xd0\"}", "\\\xd6\xd0"}, // a backslash before a GBK character
        {R"({msg:"a"})", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        const auto document = ParseDocument(c.body);
        if (c.msg == nullptr) {
            EXPECT_FALSE(document);
        } else {
            ASSERT_TRUE(document);
            EXPECT_EQ(Text(document, "msg"), c.msg);
        }
    }
}

TEST_F(SessionTest, PlayerInfoWithAnUnknownEscapeFillsThePanelAndTheFightFollows) {
    UserData& s = LoadedSession(OddVisit, ThreeFriends);
    ASSERT_NE(s.UserInfo, nullptr);
    EXPECT_EQ(s.UserInfo->GetBaseInfo()->GetInt("sp"), 30);
    EXPECT_EQ(KorvelSoft::Utf16ToUtf8(
                  KorvelSoft::AnsiToUtf16(s.UserInfo->GetBaseInfo()->GetText("name"))),
              "大\\白");
    server.Queue("cmd=fight&puin=4", Won);
    server.Queue("cmd=fight&puin=5", Won);
    server.Queue("cmd=fight&puin=6", Won);
    EXPECT_TRUE(s.OneClickFight());
    EXPECT_EQ(server.Queries(),
              (Queries{"cmd=fight&puin=4", "cmd=fight&puin=5", "cmd=fight&puin=6", VisitQuery}));
}

TEST_F(SessionTest, BusyAnswersAreSentAgainTwiceAtMostAfterGrowingPauses) {
    UserData& s = NewSession();
    server.Queue("cmd=get", Busy);
    server.Queue("cmd=get", Busy);
    server.Queue("cmd=get", R"({"result":"0","name":"小礼包"})");
    s.GetGift();
    EXPECT_EQ(server.Queries(), (Queries{"cmd=get", "cmd=get", "cmd=get"}));
    EXPECT_EQ(Log(), (Entries{{ltInfo, "成功领取今日奖励：小礼包"}}));
    const auto times = server.ArrivalTimes();
    ASSERT_EQ(times.size(), 3u);
    EXPECT_GE(times[1] - times[0], std::chrono::milliseconds(5));
    EXPECT_GE(times[2] - times[1], std::chrono::milliseconds(10));

    // Still busy after the third answer: handled as the refusal it is. A refusal of another
    // kind is final at once.
    server.ClearQueries();
    server.Reply("cmd=getexp", Busy);
    s.GetExp();
    server.Reply("cmd=get", R"({"result":"-1","msg":"已领取"})");
    s.GetGift();
    EXPECT_EQ(server.Queries(), (Queries{"cmd=getexp", "cmd=getexp", "cmd=getexp", "cmd=get"}));
    EXPECT_EQ(Log().back(), (std::pair<int, std::string>{ltError, "领取今日奖励失败：已领取"}));
}

TEST(BusyRetries, PauseHalfASecondThenOneSecondByDefault) {
    EXPECT_EQ(KorvelSoft::Settings::FromBuild().busyRetryDelaysMs, (std::vector<long>{500, 1000}));
}

TEST_F(SessionTest, AnExpiredLoginStopsTheFightAtThatReplyWithOneEntry) {
    UserData& s = LoadedSession(OddVisit, ThreeFriends);
    server.Queue("cmd=fight&puin=4", Won);
    server.Queue("cmd=fight&puin=5", Expired);
    server.Queue("cmd=fight&puin=6", Won);
    EXPECT_TRUE(s.OneClickFight());
    // The "-5" is sent once more before it counts.
    EXPECT_EQ(server.Queries(),
              (Queries{"cmd=fight&puin=4", "cmd=fight&puin=5", "cmd=fight&puin=5"}));
    EXPECT_EQ(Log(),
              (Entries{{ltInfo, "你成功的击败了甲 (Lv50)，经验+12"}, {ltError, ExpiredEntry}}));
    EXPECT_TRUE(s.IsExpired());
    EXPECT_EQ(s.FriendList->FindByUin(5)->GetInt("enable"), 1);

    // Later actions send nothing and say why.
    server.ClearQueries();
    s.GetGift();
    EXPECT_TRUE(s.OneClickFight());
    EXPECT_TRUE(server.Queries().empty());
    EXPECT_EQ(Log().size(), 4u);
    EXPECT_EQ(Log().back(), (std::pair<int, std::string>{ltError, ExpiredEntry}));
}

TEST_F(SessionTest, ANewClientRestartsTheExpiredSessionKeepingItsLog) {
    server.Reply(VisitQuery, Expired);
    UserData& s = NewSession();
    s.Start();
    // The start stops at the expired player info: the friend list is not asked for.
    EXPECT_EQ(server.Queries(), (Queries{VisitQuery, VisitQuery}));
    EXPECT_TRUE(s.IsExpired());

    server.Reply(VisitQuery, OddVisit);
    server.Reply(FriendsQuery, ThreeFriends);
    server.ClearQueries();
    s.ReplaceRequest(NewClient());
    EXPECT_FALSE(s.IsExpired());
    EXPECT_EQ(s.Request->GetOwner(), &s);
    s.Start();
    EXPECT_EQ(server.Queries(), (Queries{VisitQuery, FriendsQuery}));
    EXPECT_EQ(Log(), (Entries{{ltSystem, "登陆成功，程序开始运行"},
                              {ltError, ExpiredEntry},
                              {ltSystem, "登陆成功，程序开始运行"}}));
    ASSERT_NE(s.UserInfo, nullptr);
    ASSERT_NE(s.FriendList, nullptr);
}

TEST_F(SessionTest, ExperienceOfManyApprenticesAddsUpWithoutOverflow) {
    const std::string big = R"({"flag":"0","uin":"7","name":"A","level":"9","get":"2000000000"})";
    server.Reply(VisitQuery,
                 R"({"result":"0","uin":10001,"baseinfo":{},"tudi":[)" + big + "," + big + "]}");
    server.Reply("cmd=getexp", R"({"result":"0"})");
    UserData& s = NewSession();
    s.Visit();
    s.GetExp();
    EXPECT_EQ(Log(), (Entries{{ltInfo, "成功领取今日经验+4000000000 (A (Lv9)贡献2000000000; A "
                                       "(Lv9)贡献2000000000; )"}}));
}
