// SPDX-License-Identifier: GPL-3.0-or-later
#include "client/Qcdldrequest.h"
#include "client/SessionCheck.h"

#include "game/Entity.h"
#include "platform/Text.h"
#include "support/RecordingServer.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace {

using KorvelSoft::Testing::RecordingServer;

// Fixture in which one RecordingServer plays both the login host and the game host for a
// VIDUZRequest. The game path answers with whatever SetReply last stored, so a test can change the
// reply without registering a new handler.
class VIDUZRequestTest : public ::testing::Test {
protected:
    // client is built from Local(), which reads server.Address(). server is declared before
    // client, so it is constructed first and its address already exists when client is built.
    VIDUZRequestTest() : client(Local()) {
        // Sets the two cookies the command test later expects back in one Cookie header, in this
        // order. The callback's first argument is '0', the code the login test expects Login to
        // report.
        server.On("/login", [](const httplib::Request&, httplib::Response& response) {
            response.set_header("Set-Cookie", "uin=o0123456; Path=/; Domain=qq.com");
            response.set_header("Set-Cookie", "skey=@aB3dE; Path=/; Domain=qq.com");
            response.set_content("ptuiCB('0','0','http://qzone.qq.com','1','ok', 'pet');",
                                 "text/html");
        });
        // Handlers run on the server's own threads while the test thread may call SetReply, so the
        // reply is read under replyMutex.
        server.On("/cgi-bin/petpk", [this](const httplib::Request&, httplib::Response& response) {
            std::lock_guard<std::mutex> lock(replyMutex);
            response.set_content(reply, "text/plain");
        });
    }

    // Points both the game server and the login server at the local recorder, with 2 s timeouts
    // and a 64 KiB body cap. It is const and returns a copy, so tests can build variants from it
    // without touching client.
    KorvelSoft::Settings Local() const {
        KorvelSoft::Settings settings;
        settings.gameServer = server.Address();
        settings.loginServer = server.Address();
        settings.loginReturn = "http://imgcache.qq.com/qzone/v5/loginsucc.html?para=izone";
        settings.connectTimeoutMs = 2000;
        settings.transferTimeoutMs = 2000;
        settings.maxBodyBytes = 65536;
        return settings;
    }

    RecordingServer server;
    VIDUZRequest client;
    // Writes under the same mutex the game handler locks, so a handler never reads a half-assigned
    // string.
    void SetReply(std::string body) {
        std::lock_guard<std::mutex> lock(replyMutex);
        reply = std::move(body);
    }

    std::mutex replyMutex;
    // The default "{}" is a JSON object, so every Query against it returns an entity.
    std::string reply = "{}"; // the body of every command's reply
};

// Logs in once. Then, for each case, it clears the recorder, sends one command and expects exactly
// one request with the expected target, carrying both login cookies.
TEST_F(VIDUZRequestTest, EachCommandSendsItsUrlWithTheLoginCookies) {
    std::u16string code;
    ASSERT_TRUE(client.Login(u"123456", "FFEF6D39507DA4FFE0023D4AAD9CED80", u"!xy1", code));
    ASSERT_EQ(code, u"0");

    struct Case {
        std::function<bool()> send; // true when an entity came back
        const char* target;
    };
    // Takes ownership of the raw pointer Query returns, so each entity is deleted however the
    // check ends. It reports only whether one came back; the generic parameter deduces each entity
    // type.
    const auto sent = [](auto* entity) {
        std::unique_ptr<std::remove_pointer_t<decltype(entity)>> owned(entity);
        return owned != nullptr;
    };
    // Each entry pairs a command constant and its arguments with the exact request target. For
    // example, CmdVisit with 123456 must yield puin=123456&kind=1.
    const Case cases[] = {
        {[&] { return sent(client.Query<Entity::GiftResult>(VIDUZRequest::CmdGift)); },
         "/cgi-bin/petpk?cmd=get"},
        {[&] { return sent(client.Query<Entity::Result>(VIDUZRequest::CmdExp)); },
         "/cgi-bin/petpk?cmd=getexp"},
        {[&] { return sent(client.Query<Entity::FriendList>(VIDUZRequest::CmdFriends)); },
         "/cgi-bin/petpk?cmd=view&kind=1&sub=1"},
        {[&] { return sent(client.Query<Entity::UserInfo>(VIDUZRequest::CmdVisit, 123456)); },
         "/cgi-bin/petpk?cmd=visit&puin=123456&kind=1"},
        {[&] { return sent(client.Query<Entity::MemberList>(VIDUZRequest::CmdMembers)); },
         "/cgi-bin/petpk?cmd=viewmember"},
        {[&] { return sent(client.Query<Entity::FightResult>(VIDUZRequest::CmdFight, -7)); },
         "/cgi-bin/petpk?cmd=fight&puin=-7"},
        {[&] {
             // LargeStaminaPotionId must format as id=3003 here, and SmallStaminaPotionId as
             // id=3001 in the next case.
             return sent(client.Query<Entity::Result>(VIDUZRequest::CmdUse, 123456,
                                                      VIDUZRequest::LargeStaminaPotionId));
         },
         "/cgi-bin/petpk?cmd=use&selfuin=123456&id=3003"},
        {[&] {
             return sent(client.Query<Entity::Result>(VIDUZRequest::CmdUse, 123456,
                                                      VIDUZRequest::SmallStaminaPotionId));
         },
         "/cgi-bin/petpk?cmd=use&selfuin=123456&id=3001"},
        {[&] { return sent(client.Query<Entity::Result>(VIDUZRequest::CmdLimit)); },
         "/cgi-bin/petpk?cmd=limit&op=login"},
        {[&] { return sent(client.Query<Entity::DailyGiftList>(VIDUZRequest::CmdDailyGifts)); },
         "/cgi-bin/petpk?cmd=dailygift"},
        // A reply's text goes out byte for byte, percent-encoded (here GBK "中" and "&=").
        {[&] {
             // The '&' and '=' must come out as %26 and %3D, or they would split the key into
             // extra query parameters.
             return sent(client.Query<Entity::Result>(VIDUZRequest::CmdDrawDailyGift,
                                                      CommandText{"k-1.\xd6\xd0&="}));
         },
         "/cgi-bin/petpk?cmd=dailygift&op=draw&key=k-1.%D6%D0%26%3D"},
        {[&] { return sent(client.Query<Entity::AwardResult>(VIDUZRequest::CmdSignIn)); },
         "/cgi-bin/petpk?cmd=award&op=1&type=0"},
        {[&] { return sent(client.Query<Entity::TaskList>(VIDUZRequest::CmdTasks)); },
         "/cgi-bin/petpk?cmd=task&sub=1"},
        {[&] {
             return sent(
                 client.Query<Entity::Result>(VIDUZRequest::CmdClaimTask, CommandText{"101"}));
         },
         "/cgi-bin/petpk?cmd=task&sub=4&id=101"},
        {[&] {
             // Unlike CmdFight, CmdGuildFight names its target with uin= rather than puin=.
             return sent(client.Query<Entity::FightResult>(VIDUZRequest::CmdGuildFight, 30001));
         },
         "/cgi-bin/petpk?cmd=fight&uin=30001"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        server.Clear();
        EXPECT_TRUE(c.send());
        const auto requests = server.Requests();
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_EQ(requests[0].target, c.target);
        // RawLine gives the header as sent, so the separator after the last cookie is part of the
        // expected text.
        EXPECT_EQ(requests[0].RawLine("Cookie"), "Cookie: uin=o0123456; skey=@aB3dE; ");
    }
}

// Sends CmdExp against each reply body. Only JSON objects yield an entity; arrays, scalars, null,
// empty text and HTML yield none. It then checks that a refusal still parses, with IsSuccess false
// and its msg readable.
TEST_F(VIDUZRequestTest, OnlyAJsonObjectMakesAnEntity) {
    struct Case {
        const char* body;
        bool entity;
    };
    const Case cases[] = {
        {"{}", true},
        {R"({"result":"-1","msg":"busy"})", true}, // a refusal is the action's to judge
        {"[]", false},
        {"[{\"result\":\"0\"}]", false},
        {"0", false},
        {"\"text\"", false},
        {"null", false},
        {"", false},
        {"<html><body>error</body></html>", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        SetReply(c.body);
        // Owning each result frees it before the next case replaces the reply.
        std::unique_ptr<Entity::Result> result(client.Query<Entity::Result>(VIDUZRequest::CmdExp));
        EXPECT_EQ(result != nullptr, c.entity);
    }
    SetReply(R"({"result":"-1","msg":"busy"})");
    std::unique_ptr<Entity::Result> refused(client.Query<Entity::Result>(VIDUZRequest::CmdExp));
    ASSERT_NE(refused, nullptr);
    EXPECT_FALSE(refused->IsSuccess());
    EXPECT_EQ(std::u16string(refused->GetMsg()), u"busy");
}

// With busy delays {1, 2}, a busy reply is resent at most twice, so at most three requests are
// made, and the third answer stands. A -5 is resent once after 3 ms; a second -5, even after a
// busy answer in between, gives no entity and marks the client expired.
TEST_F(VIDUZRequestTest, BusyIsSentAgainOnlyForABusyMessageAndExpiryOnlyAtASecondMinusFive) {
    const std::string busy = R"({"result":"-2","msg":"系统繁忙，请稍后再试！"})";
    const std::string otherRefusal = R"({"result":"-2","msg":"今日次数已用完"})";
    const std::string expired = R"({"result":"-5","msg":"登陆校验失败"})";
    const std::string done = R"({"result":"0","msg":"ok"})";
    struct Case {
        const char* name;
        std::vector<std::string> replies; // in the order the server gives them
        std::size_t sent;                 // requests the command makes
        const char* result;               // the result it comes back with; nullptr for none
        // Whether IsExpired reports true after the command.
        bool expired;
    };
    // The game's replies are in the code page, as the sandbox and the real game send them.
    const auto ansi = [](const std::string& utf8) {
        // Turns the UTF-8 literal into UTF-16 and then into the ANSI code page, so the client has
        // to decode replies from that page to recognise the busy text.
        return KorvelSoft::Utf16ToAnsi(KorvelSoft::Utf8ToUtf16(utf8));
    };
    const Case cases[] = {
        {"busy, then done", {busy, done}, 2, "0", false},
        {"busy three times: the last answer counts", {busy, busy, busy, done}, 3, "-2", false},
        {"another -2 is final", {otherRefusal, done}, 1, "-2", false},
        {"one -5, then done", {expired, done}, 2, "0", false},
        {"two -5 in a row", {expired, expired, done}, 2, nullptr, true},
        {"a second -5 after a busy answer", {expired, busy, expired}, 3, nullptr, true},
    };
    KorvelSoft::Settings settings = Local();
    // Two entries mean two busy resends. The delays are kept to a few milliseconds so the retry
    // cases run fast.
    settings.busyRetryDelaysMs = {1, 2};
    settings.expiredRetryDelayMs = 3;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // replies, next and lock are shared_ptrs copied into the handler by [=]. The handler owns
        // them, so nothing it touches dangles once this iteration ends and the next case registers
        // its own handler.
        auto replies = std::make_shared<std::vector<std::string>>();
        for (const std::string& text : c.replies) {
            replies->push_back(ansi(text));
        }
        auto next = std::make_shared<std::size_t>(0);
        auto lock = std::make_shared<std::mutex>();
        server.On("/cgi-bin/petpk", [=](const httplib::Request&, httplib::Response& response) {
            std::lock_guard<std::mutex> hold(*lock);
            // Past the end of the script the last reply repeats: with {busy, done}, a third
            // request would get done again. next counts every request and is compared with c.sent.
            response.set_content((*replies)[std::min(*next, replies->size() - 1)], "text/plain");
            ++*next;
        });
        // A new client per case, built with the retry settings, so one case's expiry cannot carry
        // into the next.
        VIDUZRequest fresh(settings);
        std::unique_ptr<Entity::Result> result(fresh.Query<Entity::Result>(VIDUZRequest::CmdExp));
        EXPECT_EQ(*next, c.sent);
        EXPECT_EQ(fresh.IsExpired(), c.expired);
        if (c.result == nullptr) {
            EXPECT_EQ(result, nullptr);
        } else {
            ASSERT_NE(result, nullptr);
            EXPECT_EQ(result->GetText("result"), c.result);
        }
    }
}

// Each case must return null, call the refusal hook once with the filled-in command and fail
// IsAllowed. Afterwards the server must have seen no request, and the client must be neither
// expired nor counting an unanswered command.
TEST_F(VIDUZRequestTest, CommandOutsideTheAllowListNeverLeaves) {
    std::vector<std::u16string> heard;
    client.SetRefusalHook([&](std::u16string_view command) { heard.emplace_back(command); });
    struct Case {
        std::function<Entity::Result*()> send;
        const char16_t* command; // as filled in
    };
    const Case cases[] = {
        // Items that undo progress, however their id is spelt, and anything that buys.
        {[&] { return client.Query<Entity::Result>(VIDUZRequest::CmdUse, 1, 3037); },
         u"/cgi-bin/petpk?cmd=use&selfuin=1&id=3037"},
        {[&] { return client.Query<Entity::Result>(VIDUZRequest::CmdUse, 1, 3040); },
         u"/cgi-bin/petpk?cmd=use&selfuin=1&id=3040"},
        {[&] { return client.Query<Entity::Result>(u"/cgi-bin/petpk?cmd=use&selfuin=1&id=03023"); },
         u"/cgi-bin/petpk?cmd=use&selfuin=1&id=03023"},
        {[&] { return client.Query<Entity::Result>(u"/cgi-bin/petpk?cmd=use&selfuin=1&id=-3024"); },
         u"/cgi-bin/petpk?cmd=use&selfuin=1&id=-3024"},
        {[&] { return client.Query<Entity::Result>(u"/cgi-bin/petpk?cmd=buy&id=%d", 3003); },
         u"/cgi-bin/petpk?cmd=buy&id=3003"},
        // An allowed command with a parameter more, fewer, repeated or of another form.
        {[&] {
             // The allowed use form, but with one more parameter, n=9.
             return client.Query<Entity::Result>(u"/cgi-bin/petpk?cmd=use&selfuin=%d&id=3003&n=9",
                                                 1);
         },
         u"/cgi-bin/petpk?cmd=use&selfuin=1&id=3003&n=9"},
        {[&] { return client.Query<Entity::Result>(u"/cgi-bin/petpk?cmd=visit&puin=%d", 1); },
         u"/cgi-bin/petpk?cmd=visit&puin=1"},
        {[&] { return client.Query<Entity::Result>(u"/cgi-bin/petpk?cmd=get&cmd=buy"); },
         u"/cgi-bin/petpk?cmd=get&cmd=buy"},
        {[&] { return client.Query<Entity::Result>(u"/cgi-bin/petpk?cmd=fight&puin=x"); },
         u"/cgi-bin/petpk?cmd=fight&puin=x"},
        {[&] { return client.Query<Entity::Result>(u"/cgi-bin/petpk?cmd=award&op=2&type=0"); },
         u"/cgi-bin/petpk?cmd=award&op=2&type=0"},
        {[&] { return client.Query<Entity::Result>(u"/cgi-bin/petpk?cmd=task&sub=4&id=1&x=2"); },
         u"/cgi-bin/petpk?cmd=task&sub=4&id=1&x=2"},
        // The tower's revive (type=2) costs 斗豆, and no type but the four the tasks use leaves.
        {[&] { return client.Query<Entity::Result>(u"/cgi-bin/petpk?cmd=towerfight&type=2"); },
         u"/cgi-bin/petpk?cmd=towerfight&type=2"},
        {[&] { return client.Query<Entity::Result>(u"/cgi-bin/petpk?cmd=towerfight&type=%d", 5); },
         u"/cgi-bin/petpk?cmd=towerfight&type=5"},
        {[&] {
             // An allowed type comes first, but a repeated type parameter must still be refused.
             return client.Query<Entity::Result>(u"/cgi-bin/petpk?cmd=towerfight&type=0&type=2");
         },
         u"/cgi-bin/petpk?cmd=towerfight&type=0&type=2"},
        // Another path, or a command with its case changed.
        {[&] { return client.Query<Entity::Result>(u"/cgi-bin/shop?cmd=get"); },
         u"/cgi-bin/shop?cmd=get"},
        {[&] { return client.Query<Entity::Result>(u"/cgi-bin/petpk?cmd=GET"); },
         u"/cgi-bin/petpk?cmd=GET"},
    };
    for (const Case& c : cases) {
        // SCOPED_TRACE takes narrow text, so the UTF-16 command is converted for the failure
        // message.
        SCOPED_TRACE(KorvelSoft::Utf16ToUtf8(c.command));
        heard.clear();
        EXPECT_EQ(std::unique_ptr<Entity::Result>(c.send()), nullptr);
        EXPECT_EQ(heard, std::vector<std::u16string>{c.command});
        EXPECT_FALSE(VIDUZRequest::IsAllowed(c.command));
    }
    EXPECT_TRUE(server.Requests().empty()) << "the server saw nothing";
    EXPECT_FALSE(client.IsExpired());
    EXPECT_EQ(client.Unanswered(), 0);

    // Every form of the list is allowed once its placeholders are filled (an item by a plain
    // id), and so is every item not on the never-list.
    for (const std::u16string_view form : VIDUZRequest::AllowedCommands) {
        // Forms with %s get the text "a-1%2B". The others get -12 and last. CmdUse takes 12 as its
        // id, because negative ids are refused: CmdUse becomes selfuin=-12&id=12.
        SCOPED_TRACE(KorvelSoft::Utf16ToUtf8(form));
        const bool text = form.find(u"%s") != std::u16string_view::npos;
        const int last = form == VIDUZRequest::CmdUse ? 12 : -12;
        EXPECT_TRUE(VIDUZRequest::IsAllowed(text ? KorvelSoft::Format(form, u"a-1%2B")
                                                 : KorvelSoft::Format(form, -12, last)));
    }
    // Ids not on the never-list pass. 30370 starts with the digits of the refused 3037, so ids
    // have to be matched whole.
    for (const int id : {3001, 3003, 3178, 3005, 3038, 30370}) {
        EXPECT_TRUE(VIDUZRequest::IsAllowed(KorvelSoft::Format(VIDUZRequest::CmdUse, 1, id))) << id;
    }
    // Every id on NeverUsedItems must be refused in the CmdUse form.
    for (const int id : VIDUZRequest::NeverUsedItems) {
        EXPECT_FALSE(VIDUZRequest::IsAllowed(KorvelSoft::Format(VIDUZRequest::CmdUse, 1, id)))
            << id;
    }
}

// The game path answers dailygift with a redirect. The client must not follow it: the server sees
// one request, the refusal hook hears the Location, and Unanswered grows by one.
TEST_F(VIDUZRequestTest, AGameCommandFollowsNoRedirect) {
    std::vector<std::u16string> heard;
    client.SetRefusalHook([&](std::u16string_view command) { heard.emplace_back(command); });
    // "cmd=dailygift" answered by a redirect to where the case says; every other command {}.
    std::mutex lock;
    std::string redirect;
    // redirect and status are changed between cases under lock, because the handler reads them on
    // a server thread.
    int status = 302;
    server.On("/cgi-bin/petpk", [&](const httplib::Request& request, httplib::Response& response) {
        std::lock_guard<std::mutex> hold(lock);
        if (request.get_param_value("cmd") == "dailygift") {
            response.set_redirect(redirect, status);
        } else {
            response.set_content("{}", "text/plain");
        }
    });
    const std::string other = "http://127.0.0.2:9/cgi-bin/petpk?cmd=get";
    struct Case {
        std::string location;
        int status;
        std::u16string heard; // what the refusal hook hears
    };
    // Each case gives a Location and a redirect status, with what the refusal hook is expected to
    // hear.
    const Case cases[] = {
        // Into the shop, on the same server: what the allow-list never lets out.
        {"/cgi-bin/petpk?cmd=buy&id=3003&num=99", 302, u"/cgi-bin/petpk?cmd=buy&id=3003&num=99"},
        // Not even to an allowed command, nor to another host.
        {"/cgi-bin/petpk?cmd=get", 307, u"/cgi-bin/petpk?cmd=get"},
        {other, 301, KorvelSoft::Utf8ToUtf16(other)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.location);
        {
            std::lock_guard<std::mutex> hold(lock);
            redirect = c.location;
            status = c.status;
        }
        server.Clear();
        heard.clear();
        // Unanswered accumulates across cases, so the count is taken before each command and
        // compared after.
        const int unanswered = client.Unanswered();
        EXPECT_EQ(client.Query<Entity::DailyGiftList>(VIDUZRequest::CmdDailyGifts), nullptr);
        const auto requests = server.Requests();
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_EQ(requests[0].target, "/cgi-bin/petpk?cmd=dailygift");
        EXPECT_EQ(heard, std::vector<std::u16string>{c.heard});
        EXPECT_EQ(client.Unanswered(), unanswered + 1); // a failed command
    }

    // The session check goes through the same door.
    server.Clear();
    heard.clear();
    std::string body;
    KorvelSoft::Failure failure;
    {
        std::lock_guard<std::mutex> hold(lock);
        redirect = "/cgi-bin/petpk?cmd=buy&id=3003&num=99";
        status = 302;
    }
    // Every petpk request is now redirected, whatever its cmd, so the session check's request is
    // redirected too.
    server.On("/cgi-bin/petpk", [&](const httplib::Request&, httplib::Response& response) {
        std::lock_guard<std::mutex> hold(lock);
        response.set_redirect(redirect, status);
    });
    // CheckSession sends through client. Exactly one request is made, and it ends neither good nor
    // replied, with the hook hearing the Location.
    const KorvelSoft::SessionCheck check = KorvelSoft::CheckSession(client);
    EXPECT_FALSE(check.good);
    EXPECT_FALSE(check.replied);
    EXPECT_EQ(server.Requests().size(), 1u);
    EXPECT_EQ(heard, std::vector<std::u16string>{u"/cgi-bin/petpk?cmd=buy&id=3003&num=99"});

    // And it lets nothing out that the list does not hold.
    server.Clear();
    // A buy command is refused before anything is sent: false, a failure of kind BadData, and no
    // request recorded.
    EXPECT_FALSE(client.SendCommand(u"/cgi-bin/petpk?cmd=buy&id=3003", body, &failure));
    EXPECT_EQ(failure.kind, KorvelSoft::FailureKind::BadData);
    EXPECT_TRUE(server.Requests().empty());
}

// The inner server is destroyed when its block ends, so the client targets an address taken from a
// server that is gone. The query there must come back null.
TEST_F(VIDUZRequestTest, UnreachableGameServerGivesNone) {
    KorvelSoft::Settings settings = Local();
    {
        RecordingServer closed;
        settings.gameServer = closed.Address();
    }
    VIDUZRequest offline(settings);
    EXPECT_EQ(offline.Query<Entity::UserInfo>(VIDUZRequest::CmdVisit, 1), nullptr);
}

} // namespace
