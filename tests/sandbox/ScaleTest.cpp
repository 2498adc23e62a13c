// SPDX-License-Identifier: GPL-3.0-or-later
// What the daily round's tests and benchmark need of the sandbox: many generated accounts beside
// the world's own, and a login that ends after a given number of game commands.
#include "Generated.h"
#include "SandboxFixture.h"

namespace SandboxTesting {
namespace {

class SandboxScale : public SandboxTest {};

TEST_F(SandboxScale, GeneratedAccountsLogInAndPlayWhileTheWorldsAccountsStayAsTheyWere) {
    const Json::Value before = State(10001);
    KorvelSoft::Sandbox::ServiceOptions options;
    options.generatedAccounts = 3;
    StartSandbox(options);
    EXPECT_EQ(State(10001), before);
    EXPECT_EQ(client->Get("/sandbox/state?uin=900000004")->status, 404);

    const std::string cookie = Login("900000003", KorvelSoft::Sandbox::GeneratedPassword);
    ASSERT_FALSE(cookie.empty());
    const Json::Value info = Game("cmd=visit&puin=900000003&kind=1", cookie);
    EXPECT_EQ(info["result"].asString(), "0");
    EXPECT_EQ(info["baseinfo"]["sp"], before["pet"]["sp"].asString());
    EXPECT_EQ(Game("cmd=get", cookie)["result"].asString(), "0");
    EXPECT_EQ(State(900000003)["nickname"].asString(), "测试3");
    EXPECT_EQ(State(900000003)["pet"]["giftflag"].asInt(), 0);
    EXPECT_EQ(State(900000002)["pet"]["giftflag"].asInt(), 1); // each has a state of its own

    // A reset reads the world again and generates the same accounts afresh.
    ASSERT_EQ(client->Post("/sandbox/reset")->status, 200);
    EXPECT_EQ(State(900000003)["pet"]["giftflag"].asInt(), 1);
}

TEST_F(SandboxScale, GeneratedAccountsOutOfRangeAreRefused) {
    KorvelSoft::Sandbox::World world;
    for (const int count : {-1, KorvelSoft::Sandbox::MaxGeneratedAccounts + 1}) {
        EXPECT_THROW(KorvelSoft::Sandbox::AddGeneratedAccounts(world, count),
                     KorvelSoft::Sandbox::WorldError);
    }
    // A world whose every account asks for a captcha has nothing to copy.
    world.accounts[10003].captcha = true;
    EXPECT_THROW(KorvelSoft::Sandbox::AddGeneratedAccounts(world, 1),
                 KorvelSoft::Sandbox::WorldError);
    EXPECT_NO_THROW(KorvelSoft::Sandbox::AddGeneratedAccounts(world, 0));
}

TEST_F(SandboxScale, ExpireAfterLetsThatManyCommandsThroughAndEndsTheLoginAtTheNext) {
    const std::string cookie = Login("10001", "abc123");
    ASSERT_EQ(client->Post("/sandbox/expire-after?uin=10001&commands=2")->status, 200);
    const std::string visit = "cmd=visit&puin=10001&kind=1";
    EXPECT_EQ(Game(visit, cookie)["result"].asString(), "0");
    EXPECT_EQ(Game(visit, cookie)["result"].asString(), "0");
    EXPECT_EQ(Game(visit, cookie)["result"].asString(), "-5");
    EXPECT_FALSE(State(10001)["loggedIn"].asBool());
    // A new login is not ended again, and other accounts never were.
    const std::string again = Login("10001", "abc123");
    EXPECT_EQ(Game(visit, again)["result"].asString(), "0");
    EXPECT_EQ(Game(visit, again)["result"].asString(), "0");
    EXPECT_EQ(Game(visit, again)["result"].asString(), "0");

    struct Case {
        const char* query;
        int status;
    } cases[] = {
        {"uin=10001&commands=0", 200}, // at once
        {"uin=99&commands=1", 404},    {"uin=10001&commands=-1", 400},
        {"uin=10001&commands=x", 400}, {"uin=10001", 400},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.query);
        EXPECT_EQ(client->Post(std::string("/sandbox/expire-after?") + c.query)->status, c.status);
    }
    EXPECT_EQ(Game(visit, again)["result"].asString(), "-5");
    EXPECT_EQ(client->Get("/sandbox/expire-after?uin=10001&commands=1")->status, 405);
}

} // namespace
} // namespace SandboxTesting
