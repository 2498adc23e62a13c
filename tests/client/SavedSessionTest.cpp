// SPDX-License-Identifier: GPL-3.0-or-later
// A QR-code login against the sandbox, step by step, the saved session it wins at the game, and
// the failures on the way. The sandbox's switches scan, confirm or refuse the code shown, from
// the login's own pause between two polls.
#include "client/SessionCheck.h"
#include "game/Entity.h"
#include "platform/Text.h"
#include "qq/QrLogin.h"
#include "support/InProcessSandbox.h"
#include "support/RecordingServer.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace KorvelSoft;
using QQ::QrState;

class QrLoginTest : public ::testing::Test {
protected:
    // Runs a QR-code login; before poll n (from 1) the sandbox gets script[n] (a switch target),
    // and after the last scripted poll the login is stopped.
    QQ::QrOutcome Run(std::map<int, std::vector<std::string>> script, int stopAfter = 20) {
        int polls = 0;
        QQ::QrLoginHooks hooks;
        hooks.showCode = [this](const std::string& png) { codes.push_back(png); };
        hooks.stateChanged = [this](QrState state) { states.push_back(state); };
        hooks.sleep = [&](std::chrono::milliseconds pause) {
            EXPECT_EQ(pause, QQ::QrLogin::PollInterval);
            ++polls;
            for (const std::string& target : script[polls]) {
                EXPECT_EQ(sandbox.Post(target), 200) << target;
            }
        };
        hooks.stopped = [&] { return polls > stopAfter; };
        hooks.nowMs = [] { return std::int64_t{1700000000123}; };
        return QQ::QrLogin(sandbox.Settings(), hooks).Run();
    }

    InProcessSandbox sandbox;
    std::vector<std::string> codes;
    std::vector<QrState> states;
};

TEST_F(QrLoginTest, ScanAndConfirmWinASessionTheGameTakes) {
    const QQ::QrOutcome outcome =
        Run({{2, {"/sandbox/qr?do=scan&uin=10001"}}, {4, {"/sandbox/qr?do=confirm"}}});
    ASSERT_EQ(outcome.state, QrState::Done) << Utf16ToUtf8(outcome.message);
    EXPECT_EQ(states, (std::vector<QrState>{QrState::Waiting, QrState::Scanned, QrState::Done}));
    ASSERT_EQ(codes.size(), 1u);
    EXPECT_EQ(codes[0].substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
    ASSERT_EQ(outcome.session.cookies.size(), 3u);
    EXPECT_EQ(outcome.session.cookies[0].first, "openId");
    EXPECT_EQ(outcome.session.cookies[1].first, "accessToken");
    EXPECT_EQ(QQ::SessionQq(outcome.session), "10001");

    // The session as a client's cookies: the check passes, then the player info reads.
    Settings settings = sandbox.Settings();
    settings.expiredRetryDelayMs = 5;
    VIDUZRequest client(settings);
    UseSavedSession(client, outcome.session);
    const SessionCheck check = CheckSession(client);
    EXPECT_TRUE(check.good) << Utf16ToUtf8(check.message);
    EXPECT_FALSE(check.limited);
    std::unique_ptr<Entity::UserInfo> info(
        client.Query<Entity::UserInfo>(VIDUZRequest::CmdVisit, 10001));
    ASSERT_NE(info, nullptr);
    EXPECT_TRUE(info->IsSuccess());

    // Expired at the game: the check refuses it with the game's text, and a command sent on it
    // marks the client expired.
    ASSERT_EQ(sandbox.Post("/sandbox/expire-session?uin=10001"), 200);
    const SessionCheck refused = CheckSession(client);
    EXPECT_FALSE(refused.good);
    EXPECT_EQ(refused.message, u"登陆校验失败，请重新登陆");
    EXPECT_EQ(client.Query<Entity::UserInfo>(VIDUZRequest::CmdVisit, 10001), nullptr);
    EXPECT_TRUE(client.IsExpired());
}

TEST_F(QrLoginTest, TheSandboxHandsOutACookieTextThatImportsAndChecks) {
    // What a person pastes into the cookie import when trying it against the sandbox.
    EXPECT_EQ(sandbox.Post("/sandbox/new-session?uin=99"), 400);
    const std::string text = sandbox.PostForText("/sandbox/new-session?uin=10001");
    const QQ::CookieImport read = QQ::ReadCookieText("Cookie: " + text);
    ASSERT_TRUE(read.missing.empty()) << text;
    EXPECT_EQ(QQ::SessionQq(read.session), "10001");

    VIDUZRequest client(sandbox.Settings());
    UseSavedSession(client, read.session);
    EXPECT_TRUE(CheckSession(client).good);
}

TEST_F(QrLoginTest, RefusedOnThePhoneEndsTheLogin) {
    const QQ::QrOutcome outcome =
        Run({{1, {"/sandbox/qr?do=scan&uin=10002"}}, {2, {"/sandbox/qr?do=refuse"}}});
    EXPECT_EQ(outcome.state, QrState::Refused);
    EXPECT_EQ(outcome.message, u"已在手机上拒绝登陆");
    EXPECT_EQ(states, (std::vector<QrState>{QrState::Waiting, QrState::Scanned, QrState::Refused}));
    EXPECT_TRUE(outcome.session.Empty());
}

TEST_F(QrLoginTest, AnExpiredCodeIsReplacedAndTheThirdInARowStops) {
    const QQ::QrOutcome outcome = Run({{1, {"/sandbox/qr?do=expire"}},
                                       {2, {"/sandbox/qr?do=expire"}},
                                       {3, {"/sandbox/qr?do=expire"}}});
    EXPECT_EQ(outcome.state, QrState::Expired);
    EXPECT_EQ(codes.size(), 3u); // the first code and two new ones
    EXPECT_NE(codes[0], codes[1]);
    EXPECT_EQ(states,
              (std::vector<QrState>{QrState::Waiting, QrState::Refreshed, QrState::Waiting,
                                    QrState::Refreshed, QrState::Waiting, QrState::Expired}));
}

TEST_F(QrLoginTest, ANewCodeCanBeScannedAndTheStopFlagEndsThePolling) {
    const QQ::QrOutcome done =
        Run({{1, {"/sandbox/qr?do=expire"}},
             {2, {"/sandbox/qr?do=scan&uin=10003", "/sandbox/qr?do=confirm"}}});
    EXPECT_EQ(done.state, QrState::Done);
    EXPECT_EQ(QQ::SessionQq(done.session), "10003");

    states.clear();
    const QQ::QrOutcome stopped = Run({}, 3);
    EXPECT_EQ(stopped.state, QrState::Stopped);
    EXPECT_EQ(states.back(), QrState::Stopped);
}

// A login service of a script's own: the code, then a poll that hands over an address.
class ScriptedQrTest : public ::testing::Test {
protected:
    ScriptedQrTest() {
        server.On("/ptqrshow", [](const httplib::Request&, httplib::Response& response) {
            response.set_header("Set-Cookie", "qrsig=abc; Path=/");
            response.set_content(std::string("\x89PNG\r\n\x1a\nrest", 12), "image/png");
        });
    }
    QQ::QrOutcome Run() {
        Settings settings = Settings::FromBuild().AtServer(server.Address());
        settings.connectTimeoutMs = 2000;
        settings.transferTimeoutMs = 5000;
        QQ::QrLoginHooks hooks;
        hooks.sleep = [](std::chrono::milliseconds) {};
        return QQ::QrLogin(settings, hooks).Run();
    }
    Testing::RecordingServer server;
};

TEST_F(ScriptedQrTest, FailuresNameTheirStep) {
    struct Case {
        const char* poll; // the poll's reply
        const char* show; // the code's reply body, when not a PNG
        QQ::QrStep step;
        const char16_t* message;
    } cases[] = {
        {"ptuiCB('0','0','https://evil.example/check_sig','0','ok','')", nullptr, QQ::QrStep::Jump,
         u"扫码登陆失败（登陆跳转）：跳转地址不在设定的服务器上"},
        {"ptuiCB('10009','0','','0','系统错误','')", nullptr, QQ::QrStep::Poll,
         u"扫码登陆失败（查询扫码状态）：系统错误"},
        {"<html>", nullptr, QQ::QrStep::Poll, u"扫码登陆失败（查询扫码状态）：回复无法识别"},
        {"", "GIF89a", QQ::QrStep::ShowCode, u"扫码登陆失败（获取二维码）：回复不是PNG图片"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.poll);
        const std::string poll = c.poll;
        server.On("/ptqrlogin", [poll](const httplib::Request& request,
                                       httplib::Response& response) {
            // The poll carries the code's cookie and its hash.
            EXPECT_EQ(request.get_header_value("Cookie"), "qrsig=abc;"); // as the server trims it
            EXPECT_EQ(request.get_param_value("ptqrtoken"), std::to_string(QQ::Hash33("abc")));
            response.set_content(poll, "text/javascript");
        });
        if (c.show != nullptr) {
            const std::string show = c.show;
            server.On("/ptqrshow", [show](const httplib::Request&, httplib::Response& response) {
                response.set_header("Set-Cookie", "qrsig=abc; Path=/");
                response.set_content(show, "image/gif");
            });
        }
        const QQ::QrOutcome outcome = Run();
        EXPECT_EQ(outcome.state, QrState::Failed);
        EXPECT_EQ(outcome.step, c.step);
        EXPECT_EQ(outcome.message, c.message);
    }
}

} // namespace
