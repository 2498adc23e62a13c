// SPDX-License-Identifier: GPL-3.0-or-later
// The QR-code login's pure parts (hash33, the poll's reply and the state it asks for, the
// check of handed-over addresses, which host a cookie goes to), its cookies against services on
// hosts of their own, and the reading of a pasted cookie text.
#include "qq/QrLogin.h"
#include "platform/Text.h"
#include "qq/SavedSession.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <map>
#include <mutex>
#include <set>
#include <thread>

namespace {

using namespace KorvelSoft::QQ;

// Both starting values are checked for each text. An empty text returns the start unchanged, as
// the 5381 case shows.
TEST(Hash33, OfTwoTextsFromBothStartingValues) {
    // Expected values computed with the login page's own arithmetic (JavaScript doubles, the
    // shift on 32 bits).
    struct Case {
        const char* text;
        std::uint32_t start;
        std::uint32_t hash;
    } cases[] = {
        {"qrsig-0123456789abcdef", 0, 661863861},
        {"qrsig-0123456789abcdef", 5381, 1988439162},
        {"p_skey*ABCxyz-_09", 0, 1425754235},
        {"p_skey*ABCxyz-_09", 5381, 1278650400},
        {"", 5381, 5381},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " from " + std::to_string(c.start));
        EXPECT_EQ(Hash33(c.text, c.start), c.hash);
    }
}

// The cases run in order and share one expiry counter, so their order is part of the test.
// Expiries counted since the last scan: 1 (Refreshed), then 2 after a Waiting that does not reset
// the count, then 3 gives Expired.
TEST(PtuiCB, RepliesReadAndTheStatesTheyLeadTo) {
    // One poll after another, as a login sees them: the count of expired codes runs across.
    struct Case {
        const char* reply;
        bool reads;
        int code;
        QrState state;
    } cases[] = {
        {"ptuiCB('66','0','','0','二维码未失效。(1)', '')", true, 66, QrState::Waiting},
        {"ptuiCB('65','0','','0','二维码已失效。', '')", true, 65, QrState::Refreshed},
        {"ptuiCB('67','0','','0','二维码认证中。', '')", true, 67, QrState::Scanned},
        // A scan starts the count again: three more expiries in a row stop.
        {"ptuiCB('65','0','','0','二维码已失效。', '')", true, 65, QrState::Refreshed},
        {"ptuiCB('66','0','','0','x', '')", true, 66, QrState::Waiting},
        {"ptuiCB('65','0','','0','二维码已失效。', '')", true, 65, QrState::Refreshed},
        {"ptuiCB('65','0','','0','二维码已失效。', '')", true, 65, QrState::Expired},
        {"ptuiCB('68','0','','0','本次登录已被拒绝', '')", true, 68, QrState::Refused},
        {"ptuiCB('0','0','https://ssl.ptlogin2.graph.qq.com/check_sig?a=1','0','登录成功！', "
         "'乐斗')",
         true, 0, QrState::Done},
        {" ptuiCB('10006','0','','0','参数错误')\r\n", true, 10006, QrState::Failed},
        {"ptuiCB('66','0','','0')", false, 0, QrState::Failed},         // too few fields
        {"ptuiCB('66','0','','0','cut", false, 0, QrState::Failed},     // unclosed quote
        {"ptuiCB('x6','0','','0','a','b')", false, 0, QrState::Failed}, // code not a number
        {"ptuiCB('123456','0','','0','a','b')", false, 0, QrState::Failed},
        {"<html>ptuiCB</html>", false, 0, QrState::Failed},
        {"", false, 0, QrState::Failed},
    };
    // Carries the count of consecutive expiries from one PollState call to the next. A 67
    // (Scanned) resets it, as the trace above shows.
    int expired = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reply);
        // A reply reads with five or six quoted fields. A leading blank and a trailing CRLF are
        // accepted, but a non-digit code or a six-digit code such as 123456 is refused.
        const auto parsed = ParsePtuiCB(c.reply);
        ASSERT_EQ(parsed.has_value(), c.reads);
        if (parsed) {
            EXPECT_EQ(parsed->code, c.code);
            // PollState is called only for replies that read, so unread replies never touch the
            // counter. 10006 is a known-shaped code with no state of its own and maps to Failed.
            EXPECT_EQ(PollState(*parsed, expired), c.state);
        }
    }
    // The first, fifth and sixth fields become url, message and nick.
    const auto done =
        ParsePtuiCB("ptuiCB('0','0','https://a.example/x?y=1','0','登录成功！', '乐斗')");
    ASSERT_TRUE(done);
    EXPECT_EQ(done->url, "https://a.example/x?y=1");
    EXPECT_EQ(done->message, "登录成功！");
    EXPECT_EQ(done->nick, "乐斗");
}

// The scheme must match, and the host must equal the server's host or end in "." plus that host.
// An explicit default port 443 matches, but any other port, user-info before '@', a host only in
// the query, a blank in the host, a relative URL or a port beyond 65535 does not.
TEST(OnServer, OnlyTheConfiguredHostOrAHostBelowItOnTheSameScheme) {
    struct Case {
        const char* url;
        const char* server;
        bool on;
    } cases[] = {
        {"https://graph.qq.com/oauth2.0/login_jump", "https://graph.qq.com", true},
        {"https://ssl.ptlogin2.graph.qq.com/check_sig?x=1", "https://graph.qq.com", true},
        {"HTTPS://Graph.QQ.com:443/", "https://graph.qq.com", true},
        {"http://127.0.0.1:18080/index.php?code=1", "http://127.0.0.1:18080", true},
        {"http://127.0.0.1:18081/index.php", "http://127.0.0.1:18080", false},
        {"http://graph.qq.com/", "https://graph.qq.com", false},
        {"https://evilgraph.qq.com/", "https://graph.qq.com", false},
        {"https://graph.qq.com.evil.example/", "https://graph.qq.com", false},
        {"https://graph.qq.com@evil.example/", "https://graph.qq.com", false},
        {"https://evil.example/?graph.qq.com", "https://graph.qq.com", false},
        {"https://a.graph.qq.com:8443/", "https://graph.qq.com", false},
        {"https://graph.qq.com /", "https://graph.qq.com", false},
        {"/index.php", "https://graph.qq.com", false},
        {"ftp://graph.qq.com/", "https://graph.qq.com", false},
        {"https://graph.qq.com:99999/", "https://graph.qq.com", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(OnServer(c.url, c.server), c.on);
    }
}

// Host names are compared without case or port, which is why game.example matches its server with
// port 8443. A cookie goes to the host that set it, or between a configured server and a host
// below it, never to a host above a server or to an empty name.
TEST(QrCookieGoesTo, TheHostThatSetItOrOneOfTheSameConfiguredService) {
    const std::vector<std::string> servers{"https://ssl.ptlogin2.qq.com", "https://graph.qq.com",
                                           "https://game.example:8443"};
    struct Case {
        const char* from;
        const char* to;
        bool goes;
    } cases[] = {
        {"ssl.ptlogin2.qq.com", "ssl.ptlogin2.qq.com", true},
        {"ssl.ptlogin2.qq.com", "graph.qq.com", false},
        {"ssl.ptlogin2.qq.com", "game.example", false},
        // The jump's host below the connect server sets what the authorisation reads.
        {"ptlogin2.graph.qq.com", "graph.qq.com", true},
        {"graph.qq.com", "ptlogin2.graph.qq.com", true},
        {"ptlogin2.graph.qq.com", "game.example", false},
        {"graph.qq.com", "game.example", false},
        {"game.example", "GAME.example", true}, // names without regard to case, ports not at all
        {"game.example", "graph.qq.com", false},
        {"evilgraph.qq.com", "graph.qq.com", false},
        {"graph.qq.com", "evilgraph.qq.com", false},
        {"qq.com", "graph.qq.com", false}, // above a server is no part of it
        {"", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.from) + " -> " + c.to);
        EXPECT_EQ(QrCookieGoesTo(c.from, c.to, servers), c.goes);
    }
}

// One service of the QR-code login on 127.0.0.1 (a free port), reached under a host name of the
// test's choice; it answers from handlers and notes the names of the cookies each request sent.
class Service {
public:
    using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;

    Service(std::string name, std::map<std::string, Handler> handlers)
        : name_(std::move(name)), handlers_(std::move(handlers)) {
        // The handler runs on httplib's worker threads while the test calls Sent from its own
        // thread, so recording goes under mutex_.
        const auto answer = [this](const httplib::Request& request, httplib::Response& response) {
            {
                const std::lock_guard lock(mutex_);
                // operator[] creates an empty set even for a request without cookies, so a visited
                // path reports {} instead of being absent.
                std::set<std::string>& names = sent_[request.path];
                const std::string header = request.get_header_value("Cookie");
                std::string_view line = header;
                while (!line.empty()) {
                    // find returns npos on the last pair, which is clamped to the line's length.
                    // For example, "qrsig=Q1; superkey=SK" yields "qrsig", then " superkey=SK",
                    // whose leading blank is skipped to give "superkey".
                    const auto end = std::min(line.find(';'), line.size());
                    const std::string_view pair = line.substr(0, end);
                    const auto first = pair.find_first_not_of(' ');
                    if (first != std::string_view::npos) {
                        // Without '=', find returns npos and substr takes the rest of the pair as
                        // the name.
                        names.emplace(pair.substr(first, pair.find('=') - first));
                    }
                    // Skips the ';' as well. On the last pair, end + 1 passes the size, and the
                    // clamp empties the line to end the loop.
                    line.remove_prefix(std::min(end + 1, line.size()));
                }
            }
            const auto handler = handlers_.find(request.path);
            if (handler == handlers_.end()) {
                response.status = 404;
            } else {
                handler->second(request, response);
            }
        };
        // The ".*" pattern sends every path to answer, so cookies are recorded even for paths
        // without a handler, which then get 404.
        server_.Get(".*", answer);
        server_.Post(".*", answer);
        // bind_to_any_port picks a free port, so services in the same test and in parallel runs do
        // not collide.
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        // stop() before the listening loop runs would be lost; wait for it.
        while (!server_.is_running()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    // The server is stopped and its thread joined here, before mutex_ and sent_ are destroyed, so
    // no handler can touch them afterwards.
    ~Service() {
        server_.stop();
        thread_.join();
    }
    Service(const Service&) = delete;
    Service& operator=(const Service&) = delete;

    std::string Address() const { return "http://" + name_ + ":" + std::to_string(port_); }
    // The names of the cookies the requests for path carried.
    std::set<std::string> Sent(const std::string& path) {
        const std::lock_guard lock(mutex_);
        return sent_[path];
    }

private:
    std::string name_;
    std::map<std::string, Handler> handlers_;
    httplib::Server server_;
    int port_ = 0;
    std::thread thread_;
    std::mutex mutex_;
    std::map<std::string, std::set<std::string>> sent_;
};

// The three services under two host names: cookie scopes go by name, not by port, so the services
// that share a name share their cookies (as in a browser), and none reach the other name.
TEST(QrLoginCookies, EachHopCarriesOnlyTheCookiesOfItsHost) {
    // Host names for the three services and the cookie names expected at each hop. Cookie scope
    // follows the name, so services sharing a name share cookies, whatever their ports.
    struct Case {
        const char* ptlogin;
        const char* connect;
        const char* wap;
        std::set<std::string> jump, authorize, enter;
    } cases[] = {
        // ptlogin alone: its code and QQ-wide credentials go nowhere else.
        {"127.0.0.1", "localhost", "localhost", {}, {"p_skey", "p_uin"}, {"p_skey", "p_uin"}},
        // The game alone: nothing of the login reaches it.
        {"127.0.0.1",
         "127.0.0.1",
         "localhost",
         {"qrsig", "superkey", "supertoken"},
         {"qrsig", "superkey", "supertoken", "p_skey", "p_uin"},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.ptlogin) + " " + c.connect + " " + c.wap);
        // Declared before the services and captured by reference, because each handler needs the
        // address of a service that starts after it. Both are filled in before Run sends any
        // request.
        std::string connectAddress;
        std::string wapAddress;
        Service ptlogin(c.ptlogin,
                        {{"/ptqrshow",
                          [](const httplib::Request&, httplib::Response& response) {
                              response.set_header("Set-Cookie", "qrsig=Q1; Path=/");
                              // The body is only the eight-byte PNG signature and "rest", which is
                              // not a decodable picture. The flow is still expected to reach Done
                              // below.
                              response.set_content(std::string("\x89PNG\r\n\x1a\nrest", 12),
                                                   "image/png");
                          }},
                         {"/ptqrlogin",
                          [&connectAddress](const httplib::Request&, httplib::Response& response) {
                              response.set_header("Set-Cookie", "superkey=SK; Path=/");
                              // emplace adds a second Set-Cookie header to the response, so both
                              // credentials arrive in one reply.
                              response.headers.emplace("Set-Cookie", "supertoken=ST; Path=/");
                              // Code 0 with a URL at connect's check_sig makes that the next hop,
                              // and its host name decides which cookies travel with it.
                              response.set_content("ptuiCB('0','0','" + connectAddress +
                                                       "/check_sig?ptsigx=1','0','ok','nick')",
                                                   "text/javascript");
                          }}});
        Service connect(c.connect,
                        {{"/check_sig",
                          [](const httplib::Request&, httplib::Response& response) {
                              response.set_header("Set-Cookie", "p_skey=PS; Path=/");
                              response.headers.emplace("Set-Cookie", "p_uin=o10001; Path=/");
                              response.set_content("", "text/html");
                          }},
                         {"/oauth2.0/authorize", [&wapAddress](const httplib::Request& request,
                                                               httplib::Response& response) {
                              // Redirects to wap and echoes the request's state, so the login can
                              // see the same state come back.
                              response.set_redirect(wapAddress + "/index.php?code=C&state=" +
                                                    request.get_param_value("state"));
                          }}});
        Service wap(c.wap,
                    {{"/index.php", [](const httplib::Request&, httplib::Response& response) {
                          response.set_header("Set-Cookie", "openId=0A; Path=/");
                          response.headers.emplace("Set-Cookie", "accessToken=FF; Path=/");
                          response.headers.emplace("Set-Cookie", "newuin=10001; Path=/");
                          response.set_content("<html></html>", "text/html");
                      }}});
        connectAddress = connect.Address();
        wapAddress = wap.Address();

        // Build defaults first, then all three servers are overridden so every hop stays on the
        // local services.
        KorvelSoft::Settings settings = KorvelSoft::Settings::FromBuild();
        settings.ptloginServer = ptlogin.Address();
        settings.connectServer = connect.Address();
        settings.wapServer = wap.Address();
        settings.connectTimeoutMs = 5000;
        settings.transferTimeoutMs = 10000;
        QrLoginHooks hooks;
        // The poll's waits go through this hook, and a no-op keeps the test from sleeping between
        // polls.
        hooks.sleep = [](std::chrono::milliseconds) {};
        const QrOutcome outcome = QrLogin(settings, hooks).Run();

        EXPECT_EQ(outcome.state, QrState::Done) << KorvelSoft::Utf16ToUtf8(outcome.message);
        // Only qrsig, set by /ptqrshow, goes with the poll. superkey and supertoken arrive in the
        // poll's own reply and must not appear here.
        EXPECT_EQ(ptlogin.Sent("/ptqrlogin"), std::set<std::string>{"qrsig"});
        EXPECT_EQ(connect.Sent("/check_sig"), c.jump);
        EXPECT_EQ(connect.Sent("/oauth2.0/authorize"), c.authorize);
        EXPECT_EQ(wap.Sent("/index.php"), c.enter);
    }
}

// Cookies always come back as openId, accessToken, newuin, whatever the order in the text. Names
// not needed, such as pgv or ts, are dropped.
TEST(CookieText, KeepsOnlyTheNeededNamesAndSaysWhichAreMissing) {
    using Cookies = CookieList;
    const Cookies three{{"openId", "0A1B"}, {"accessToken", "FFEE"}, {"newuin", "10001"}};
    struct Case {
        const char* text;
        Cookies cookies;
        std::u16string missing;
    } cases[] = {
        {"openId=0A1B; accessToken=FFEE; newuin=10001", three, u""},
        {"Cookie: pgv=1; newuin=10001; openId=0A1B;accessToken=FFEE; ts=2",
         {{"openId", "0A1B"}, {"accessToken", "FFEE"}, {"newuin", "10001"}},
         u""},
        {"  cookie:openId=0A1B;\r\n accessToken=FFEE\n\nnewuin = 10001 ;", three, u""},
        {"openId=0A1B\naccessToken=FFEE\nnewuin=10001", three, u""},
        {"openId=0A1B; newuin=10001", {}, u"缺少 accessToken"},
        {"openId=0A1B; accessToken=; newuin=10001", {}, u"缺少 accessToken"},
        {"openId=0A1B; accessToken=FF EE; newuin=10001", {}, u"缺少 accessToken"},
        {"openId=0A1B; accessToken=FFEE; newuin=abc", {}, u"缺少 newuin"},
        {"openId=0A1B; accessToken=FFEE; newuin=0", {}, u"缺少 newuin"},
        {"", {}, u"缺少 openId、accessToken、newuin"},
        {"just some text", {}, u"缺少 openId、accessToken、newuin"},
        // The older pair, when no name of the three is there.
        {"uin=o0010001; skey=@aB3dE; other=1", {{"uin", "o0010001"}, {"skey", "@aB3dE"}}, u""},
        {"uin=o0010001", {}, u"缺少 openId、accessToken、newuin"},
        {"uin=o0010001; skey=@aB3dE; openId=1", {}, u"缺少 accessToken、newuin"},
        // The first usable value of a name counts.
        {"openId=; openId=0A1B; accessToken=FFEE; newuin=10001; newuin=2", three, u""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const CookieImport read = ReadCookieText(c.text);
        EXPECT_EQ(read.session.cookies, c.cookies);
        EXPECT_EQ(read.MissingText(), c.missing);
    }
    // Even with more than MaxCookieTextBytes of blanks in front, at most openId is present, so the
    // missing list cannot be empty.
    EXPECT_FALSE(ReadCookieText(std::string(MaxCookieTextBytes, ' ') + "openId=1").missing.empty());
}

TEST(CookieText, RefusalSaysWhenTheTextAsAWholeIsWrong) {
    const std::string valid = "openId=0A1B; accessToken=FFEE; newuin=10001";
    std::string utf16;
    // "\xFF\xFE" + valid is a std::string, so the loop covers only its characters, with no
    // terminating NUL. A zero after each character gives UTF-16LE bytes for this ASCII text.
    for (const char c : "\xFF\xFE" + valid) {
        utf16 += c;
        utf16 += '\0';
    }
    const std::u16string none = u"缺少 openId、accessToken、newuin";
    struct Case {
        const char* label;
        std::string text;
        bool reads;
        std::u16string refusal;
    } cases[] = {
        {"byte order mark", "\xEF\xBB\xBF" + valid, true, u""},
        {"blanks after it", valid + std::string(70000, ' '), true, u""},
        {"blanks before it", std::string(70000, '\n') + "Cookie: " + valid, true, u""},
        {"longer than the limit", valid + "; x=" + std::string(MaxCookieTextBytes, 'a'), false,
         u"Cookie文本过长（超过64KB）"},
        {"UTF-16", utf16, false, u"Cookie不是UTF-8文本"},
        {"UTF-16 without a mark", utf16.substr(2), false, u"Cookie不是UTF-8文本"},
        {"a NUL byte", valid + std::string("\0", 1), false, u"Cookie不是UTF-8文本"},
        {"nothing", "", false, none},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const CookieImport read = ReadCookieText(c.text);
        EXPECT_EQ(!read.session.Empty(), c.reads);
        // With an empty text there is no whole-text fault, so the refusal is the missing-names
        // text itself.
        EXPECT_EQ(read.RefusalText(), c.refusal);
        // A whole-text refusal still names every cookie as missing, for callers that say only that.
        EXPECT_EQ(read.missing.empty(), c.reads);
    }
}

// SessionQq takes newuin, or uin with its leading 'o' and zeros removed. "o0" leaves nothing, and
// an eleven-digit newuin gives an empty number.
TEST(SavedSession, QqNumberAndStoredTextOfBothKinds) {
    const SavedSession three{{{"openId", "0A"}, {"accessToken", "FF"}, {"newuin", "123456"}}};
    const SavedSession pair{{{"uin", "o0000123456"}, {"skey", "@x"}}};
    EXPECT_EQ(SessionQq(three), "123456");
    EXPECT_EQ(SessionQq(pair), "123456");
    EXPECT_EQ(SessionQq(SavedSession{{{"uin", "o0"}, {"skey", "@x"}}}), "");
    EXPECT_EQ(SessionQq(SavedSession{{{"newuin", "12345678901"}}}), "");
    for (const SavedSession& session : {three, pair}) {
        // SessionText and SessionFromText must round-trip both kinds of session to the same cookie
        // list.
        EXPECT_EQ(SessionFromText(SessionText(session)).cookies, session.cookies);
    }
    // Anything but a whole session of one kind reads as none.
    EXPECT_TRUE(SessionFromText("openId=0A; accessToken=FF").Empty());
    EXPECT_TRUE(SessionFromText("openId=0A; accessToken=FF; newuin=1; x=2").Empty());
    EXPECT_TRUE(SessionFromText("garbage").Empty());
}

} // namespace
