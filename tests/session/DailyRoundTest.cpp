// The daily round over a scripted game server: which steps it takes for which player info, the
// order of its commands, the potions, and the one re-login when the login expires.
#include "session/SessionFixture.h"

#include "session/DailyRound.h"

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
        const DailyRoundResult result = RunDailyRound(s, options);
        EXPECT_EQ(server.Queries(), c.queries);
        EXPECT_EQ(result.fightsWon, c.expected.fightsWon);
        EXPECT_EQ(result.experience, c.expected.experience);
        EXPECT_EQ(result.giftClaimed, c.expected.giftClaimed);
        EXPECT_EQ(result.experienceClaimed, c.expected.experienceClaimed);
        EXPECT_EQ(result.potionsUsed, c.expected.potionsUsed);
        if (c.expected.stamina >= 0) { // -1: not looked at
            EXPECT_EQ(result.stamina, c.expected.stamina);
        }
        EXPECT_FALSE(result.expired);
        EXPECT_FALSE(result.relogged);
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
        // A single "-5" is sent once more and is no expiry; a second one in a row is.
        {"a single -5", true, true, {Expired, Ok}, {Gift, Gift}, false, false, true},
        {"expired once",
         true,
         true,
         {Expired, Expired, Ok},
         {Gift, Gift, Visit, Gift},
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
