// SPDX-License-Identifier: GPL-3.0-or-later
#include "net/Request.h"
#include "platform/Waiting.h"

#include "platform/Text.h"
#include "support/RecordingServer.h"

#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using KorvelSoft::Net::Request;
using KorvelSoft::Testing::RecordedRequest;
using KorvelSoft::Testing::RecordingServer;

// Every session in these tests uses these settings. The 4096-byte body cap is what makes the
// 5002-byte "/large" reply ("[" plus 5000 spaces plus "]") fail as too large. transferTimeoutMs is
// 5000 ms by default, and the impatient session passes 300.
KorvelSoft::Settings LocalSettings(long transferTimeoutMs = 5000) {
    KorvelSoft::Settings settings;
    settings.connectTimeoutMs = 2000;
    settings.transferTimeoutMs = transferTimeoutMs;
    settings.maxBodyBytes = 4096;
    // The test servers' host: the game server, to which a saved session's cookies go.
    settings.gameServer = "http://127.0.0.1";
    return settings;
}

// Adds one Set-Cookie header per entry, in the order given, so a single reply can set several
// cookies whose order the session's Cookie line is then expected to keep.
void SetCookies(httplib::Response& response, std::initializer_list<const char*> cookies) {
    for (const char* cookie : cookies) {
        response.set_header("Set-Cookie", cookie);
    }
}

// A plain server on another loopback address (127.0.0.2), another host to the session: it
// records the Cookie header of each request ("" for none), and "/set-z" sets z=9.
class OtherHost {
public:
    // If binding fails, port_ stays at -1 and the wait loop below is skipped. Callers check
    // Listening() before using the server.
    OtherHost() {
        server_.Get(".*", [this](const httplib::Request& request, httplib::Response& response) {
            {
                std::lock_guard<std::mutex> hold(lock_);
                // An absent header is stored as "", so a test can tell that this host was asked
                // for something but sent no cookies.
                cookies_.push_back(request.has_header("Cookie") ? request.get_header_value("Cookie")
                                                                : std::string());
            }
            // "/set-z" sets its cookie even when a "to" parameter also redirects it. That lets one
            // hop both set z and send the client back to the first host.
            if (request.path == "/set-z") {
                response.set_header("Set-Cookie", "z=9");
            }
            // With "to", the reply is only a redirect; the return skips the JSON body.
            if (request.has_param("to")) {
                response.set_redirect(request.get_param_value("to"));
                return;
            }
            response.set_content("{}", "application/json");
        });
        port_ = server_.bind_to_any_port("127.0.0.2");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        // Waits for the listening thread so that a request made right after construction is not
        // refused. The port check keeps a failed bind from looping forever.
        while (port_ > 0 && !server_.is_running()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    // stop() ends listen_after_bind() on the server thread; only then can join() return.
    ~OtherHost() {
        server_.stop();
        thread_.join();
    }
    std::string Address() const { return "http://127.0.0.2:" + std::to_string(port_); }
    bool Listening() const { return port_ > 0; }
    // Returns a copy taken under the lock, so the caller's vector is not changed by later
    // requests.
    std::vector<std::string> Cookies() const {
        std::lock_guard<std::mutex> hold(lock_);
        return cookies_;
    }

private:
    httplib::Server server_;
    int port_ = -1;
    std::thread thread_;
    // mutable so that the const Cookies() can lock it.
    mutable std::mutex lock_;
    std::vector<std::string> cookies_;
};

// Every case runs twice: blocking, as on a worker, and with a wait hook, as on the window's
// thread during a run, where the transfer is driven step by step and must end the same way.
class RequestTest : public ::testing::TestWithParam<bool> {
protected:
    // Members are built in declaration order: server, session, hookCalls, then hook, which is
    // emplaced here. The hook is destroyed first, before the session and server it watches. Only
    // the WithWaitHook run installs it, and each call it receives bumps hookCalls.
    RequestTest() : session(LocalSettings()) {
        if (GetParam()) {
            hook.emplace([this] { ++hookCalls; });
        }
        // Routes every case can use: "/plain" sets nothing, "/set-ab" sets a and b (b with an
        // expiry far ahead), and "/set-c" sets c alone.
        server.Reply("/plain", "{}");
        server.On("/set-ab", [](const httplib::Request&, httplib::Response& response) {
            SetCookies(response, {"a=1; Path=/", "b=2; Expires=Wed, 21 Oct 2037 07:28:00 GMT"});
            response.set_content("{}", "application/json");
        });
        server.On("/set-c", [](const httplib::Request&, httplib::Response& response) {
            SetCookies(response, {"c=3"});
            response.set_content("{}", "application/json");
        });
    }

    std::string Url(const std::string& path) const { return server.Address() + path; }

    // The session takes the address as UTF-16 text, so the test URL is converted first.
    std::unique_ptr<Json::Value> GetJson(const std::string& path) {
        return session.GetJsonFromUrl(KorvelSoft::Utf8ToUtf16(Url(path)));
    }

    // Gives an empty RecordedRequest when nothing was recorded, so a check against it fails
    // instead of calling back() on an empty vector.
    RecordedRequest Last() const {
        const auto requests = server.Requests();
        return requests.empty() ? RecordedRequest{} : requests.back();
    }

    RecordingServer server;
    Request session;
    int hookCalls = 0;
    std::optional<KorvelSoft::ScopedWaitHook> hook;
};

// The parameter false runs each case blocking and true with the wait hook; the lambda turns it
// into the readable names "Blocking" and "WithWaitHook".
INSTANTIATE_TEST_SUITE_P(Waits, RequestTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& waits) {
                             return waits.param ? "WithWaitHook" : "Blocking";
                         });

// A reply that sets cookies replaces the whole line rather than adding to it. Traced: "/set-ab"
// gives "a=1; b=2; ", and "/set-c" later leaves only "c=3; ".
TEST_P(RequestTest, CookieLineCarriesOnlyTheLatestCookiesReceived) {
    struct Step {
        const char* path;
        const char* cookieSent; // "" for no Cookie header
    };
    const Step steps[] = {
        {"/set-ab", ""},          // a new session sends no Cookie header
        {"/plain", "a=1; b=2; "}, // both cookies of the reply, in order, each ended by "; "
        {"/plain", "a=1; b=2; "}, // a reply without cookies keeps the line
        {"/set-c", "a=1; b=2; "}, //
        {"/plain", "c=3; "},      // c alone replaces a and b
        {"/plain", "c=3; "},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.path);
        ASSERT_NE(GetJson(step.path), nullptr);
        const RecordedRequest request = Last();
        // An empty expectation means no Cookie header at all, not an empty one.
        if (*step.cookieSent == '\0') {
            EXPECT_EQ(request.HeaderCount("Cookie"), 0u);
        } else {
            EXPECT_EQ(request.HeaderCount("Cookie"), 1u);
            EXPECT_EQ(request.RawLine("Cookie"), std::string("Cookie: ") + step.cookieSent);
        }
    }
}

TEST_P(RequestTest, CookiesSetOnRedirectHopsAndBySetCookie2Arrive) {
    server.On("/hop1", [this](const httplib::Request&, httplib::Response& response) {
        SetCookies(response, {"x=1"});
        response.set_redirect(Url("/hop2"));
    });
    server.On("/hop2", [](const httplib::Request&, httplib::Response& response) {
        // A Set-Cookie2 header with a quoted value that holds a comma, attributes, and a second
        // cookie after the comma. Only the name=value pairs y="2,5" and z=3 are expected back.
        response.set_header("Set-Cookie2", "y=\"2,5\"; Version=\"1\"; Path=\"/\", z=3");
        // A relative Location must be resolved against the hop's own address to reach "/end".
        response.set_redirect("/end", 302);
    });
    server.Reply("/end", R"({"done":"1"})");

    // Recorded in order: 0 "/set-ab", 1 "/hop1", 2 "/hop2", 3 "/end", 4 "/plain", which is why
    // five are expected.
    ASSERT_NE(GetJson("/set-ab"), nullptr);
    const auto reply = GetJson("/hop1");
    ASSERT_NE(reply, nullptr);
    EXPECT_EQ((*reply)["done"].asString(), "1");
    ASSERT_NE(GetJson("/plain"), nullptr);

    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 5u);
    // Each hop carries the line and, in the same header, what the hops before it set.
    EXPECT_EQ(requests[1].RawLine("Cookie"), "Cookie: a=1; b=2; ");
    EXPECT_EQ(requests[2].RawLine("Cookie"), "Cookie: a=1; b=2; x=1; ");
    EXPECT_EQ(requests[3].target, "/end");
    EXPECT_EQ(requests[3].HeaderCount("Cookie"), 1u);
    EXPECT_EQ(requests[3].RawLine("Cookie"), "Cookie: a=1; b=2; x=1; y=\"2,5\"; z=3; ");
    // The next request carries every cookie of the redirect chain and no older one.
    EXPECT_EQ(requests[4].RawLine("Cookie"), "Cookie: x=1; y=\"2,5\"; z=3; ");
}

// A redirect to another host takes none of the session's cookies along, nor those set on the
// way by another host; the same host keeps them all, in the line's order (https to http is
// refused before any cookie goes: TlsTest).
TEST_P(RequestTest, CookiesGoOnlyToTheHostTheyCameFrom) {
    OtherHost other;
    ASSERT_TRUE(other.Listening());
    // Redirects to its "to" parameter and sets x=1 only when an "x" parameter is present. This
    // lets one case set a cookie on the way out of the first host.
    server.On("/go", [](const httplib::Request& request, httplib::Response& response) {
        if (request.has_param("x")) {
            SetCookies(response, {"x=1"});
        }
        response.set_redirect(request.get_param_value("to"));
    });
    // The same server under the name "localhost". CookieGoesTo treats this as a different host
    // from 127.0.0.1.
    const std::string localhost = "http://localhost:" + std::to_string(server.Port());
    // Percent-encodes a whole URL so it can sit inside another URL's "to" parameter. Its own "?",
    // "=", "&" and "/" then stay in one value instead of splitting the outer query.
    const auto to = [](const std::string& url) {
        return KorvelSoft::Utf16ToUtf8(
            KorvelSoft::Net::PercentEncode(KorvelSoft::Utf8ToUtf16(url)));
    };
    struct Case {
        const char* name;
        std::string url;
        std::vector<std::string> here;  // the Cookie line of each hop to 127.0.0.1
        std::vector<std::string> there; // the Cookie value of each hop to 127.0.0.2
    };
    const Case cases[] = {
        {"same host keeps them", Url("/go?to=/plain"), {"a=1; b=2; ", "a=1; b=2; "}, {}},
        {"another host gets none",
         Url("/go?to=") + other.Address() + "/plain",
         {"a=1; b=2; "},
         {""}},
        {"another name of the same machine gets none",
         Url("/go?to=") + localhost + "/plain",
         {"a=1; b=2; ", ""},
         {}},
        {"set on the way, each to its own host",
         Url("/go?x=1&to=") + to(other.Address() + "/set-z?to=" + to(Url("/plain"))),
         {"a=1; b=2; ", "a=1; b=2; x=1; "},
         {""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server.Clear();
        // The other host's log keeps growing across cases, so only entries after this index belong
        // to the current case.
        const std::size_t before = other.Cookies().size();
        // A fresh session per case keeps cookies from one case out of the next.
        Request fresh(LocalSettings());
        std::string body;
        ASSERT_TRUE(fresh.Get(Url("/set-ab"), body));
        KorvelSoft::Failure failure;
        ASSERT_TRUE(fresh.Get(c.url, body, &failure)) << KorvelSoft::Utf16ToUtf8(failure.text);
        std::vector<std::string> here;
        for (const RecordedRequest& request : server.Requests()) {
            const std::string line = request.RawLine("Cookie");
            // substr(8) strips "Cookie: " (eight characters), and a missing header stays "".
            here.push_back(line.empty() ? line : line.substr(8));
        }
        // The first recorded request is the session's own "/set-ab", which is not part of the
        // case.
        here.erase(here.begin()); // "/set-ab"
        EXPECT_EQ(here, c.here);
        const std::vector<std::string> seen = other.Cookies();
        // The cast gives the iterator arithmetic a signed offset.
        EXPECT_EQ(std::vector<std::string>(seen.begin() + static_cast<long>(before), seen.end()),
                  c.there);
    }

    // The next requests of the last session: the line holds x for 127.0.0.1 and z for
    // 127.0.0.2, and each host gets only its own.
    server.Clear();
    Request session2(LocalSettings());
    std::string body;
    ASSERT_TRUE(session2.Get(Url("/go?x=1&to=") + other.Address() + "/set-z", body));
    ASSERT_TRUE(session2.Get(Url("/plain"), body));
    ASSERT_TRUE(session2.Get(other.Address() + "/plain", body));
    EXPECT_EQ(Last().RawLine("Cookie"), "Cookie: x=1; ");
    EXPECT_EQ(other.Cookies().back(), "z=9;");
}

// A cookie with a domain its host is in goes to that domain; one with a domain its host is not
// in stays with its host, and goes to no other.
TEST_P(RequestTest, CookieDomainsNeverReachPastTheirHost) {
    OtherHost other;
    ASSERT_TRUE(other.Listening());
    server.On("/set-domains", [](const httplib::Request&, httplib::Response& response) {
        SetCookies(response, {"d=1; Domain=127.0.0.1; Path=/", "e=2; Domain=example.com",
                              "f=3; domain=.127.0.0.1", "g=4; Domain=0.0.1"});
        response.set_content("{}", "application/json");
    });
    ASSERT_NE(GetJson("/set-domains"), nullptr);
    ASSERT_NE(GetJson("/plain"), nullptr);
    EXPECT_EQ(Last().RawLine("Cookie"), "Cookie: d=1; e=2; f=3; g=4; ");
    std::string body;
    ASSERT_TRUE(session.Get(other.Address() + "/plain", body));
    // A single recorded request without a Cookie header: none of the four domains reaches
    // 127.0.0.2.
    EXPECT_EQ(other.Cookies(), std::vector<std::string>{""});
}

// Arguments are the host a cookie came from, its Domain attribute ("" for none) and the host
// asked. The table shows that host names compare without case, that a domain matches only whole
// labels (so "evilqq.com" does not match), and that an address has no parent domain. An empty host
// never gets a cookie.
TEST(CookieGoesTo, TheHostItCameFromOrItsDomain) {
    struct Case {
        const char* from;
        const char* domain;
        const char* host;
        bool goes;
    };
    const Case cases[] = {
        {"127.0.0.1", "", "127.0.0.1", true},
        {"127.0.0.1", "", "127.0.0.2", false},
        {"127.0.0.1", "", "localhost", false},
        {"Game.QQ.com", "", "game.qq.com", true},
        {"a.qq.com", "", "b.qq.com", false},
        {"a.qq.com", "", "qq.com", false},
        {"a.qq.com", "qq.com", "b.qq.com", true},
        {"a.qq.com", "qq.com", "x.y.qq.com", true},
        {"a.qq.com", "qq.com", "QQ.COM", true},
        {"a.qq.com", "qq.com", "evilqq.com", false},
        {"a.qq.com", "qq.com", "qq.com.example", false},
        {"127.0.0.1", "127.0.0.1", "127.0.0.1", true},
        {"1.2.3.4", "3.4", "1.2.3.4", false}, // an address has no domain above it
        {"[::1]", "", "[::1]", true},
        {"a.qq.com", "qq.com", "", false},
        {"", "", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.from) + " " + c.domain + " " + c.host);
        EXPECT_EQ(KorvelSoft::Net::CookieGoesTo(c.from, c.domain, c.host), c.goes);
    }
}

// The server log is never cleared, so every pass rechecks all earlier requests too, including the
// "/hop" redirect's second hop.
TEST_P(RequestTest, FixedCookiesAreSentAsGivenWhateverRepliesSet) {
    server.On("/hop", [this](const httplib::Request&, httplib::Response& response) {
        SetCookies(response, {"x=1"});
        response.set_redirect(Url("/set-c"));
    });
    ASSERT_NE(GetJson("/set-ab"), nullptr);
    // The pairs go out in the order given here, not sorted, and later Set-Cookie replies do not
    // change them.
    session.UseFixedCookies({{"openId", "0A"}, {"accessToken", "FF"}, {"newuin", "10001"}});
    for (const char* path : {"/set-c", "/hop", "/plain"}) {
        SCOPED_TRACE(path);
        ASSERT_NE(GetJson(path), nullptr);
        for (const RecordedRequest& request : server.Requests()) {
            if (request.target != "/set-ab") {
                EXPECT_EQ(request.HeaderCount("Cookie"), 1u);
                EXPECT_EQ(request.RawLine("Cookie"),
                          "Cookie: openId=0A; accessToken=FF; newuin=10001; ");
            }
        }
    }
}

// The hop sends its own cookie text "qrsig=1; " instead of the session's line. It returns the 302
// with its resolved Location and the name/value pairs it set, without asking for the target.
TEST_P(RequestTest, AHopFollowsNoRedirectAndReadsItsOwnCookies) {
    server.On("/hop", [](const httplib::Request&, httplib::Response& response) {
        SetCookies(response, {"p_skey=abc; Path=/", "p_uin=o01"});
        response.set_redirect("/elsewhere?x=1", 302);
    });
    ASSERT_NE(GetJson("/set-ab"), nullptr);
    Request::HopReply reply;
    KorvelSoft::Failure failure;
    ASSERT_TRUE(session.Send({Url("/hop"), "qrsig=1; ", false, {}}, reply, &failure))
        << KorvelSoft::Utf16ToUtf8(failure.text);
    EXPECT_EQ(reply.status, 302);
    EXPECT_EQ(reply.location, Url("/elsewhere?x=1"));
    EXPECT_EQ(reply.cookies, (std::vector<std::pair<std::string, std::string>>{{"p_skey", "abc"},
                                                                               {"p_uin", "o01"}}));
    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 2u); // nothing went to "/elsewhere"
    EXPECT_EQ(requests[1].RawLine("Cookie"), "Cookie: qrsig=1; ");
    // The session's own cookies are neither sent with the hop nor changed by it.
    ASSERT_NE(GetJson("/plain"), nullptr);
    EXPECT_EQ(Last().RawLine("Cookie"), "Cookie: a=1; b=2; ");

    // The same reply object, which still held two cookies, comes back with none, so a failed hop
    // clears what an earlier one left.
    EXPECT_FALSE(session.Send({Url("/nothing-here"), "", false, {}}, reply, &failure));
    EXPECT_EQ(failure.kind, KorvelSoft::FailureKind::HttpStatus);
    EXPECT_TRUE(reply.cookies.empty());
}

TEST_P(RequestTest, AGetWithoutRedirectFailsOnA3xxAndNamesWhereItPointed) {
    server.On("/moved", [](const httplib::Request& request, httplib::Response& response) {
        SetCookies(response, {"m=1"});
        // The status is taken from the query, so one handler produces each 3xx code in the table.
        response.set_redirect("/plain?from=moved", std::stoi(request.get_param_value("status")));
    });
    server.Reply("/no-location", "", "text/plain", 302);
    struct Case {
        std::string path;
        std::string location; // as resolved; empty for none
    };
    const Case cases[] = {
        {"/moved?status=301", Url("/plain?from=moved")},
        {"/moved?status=302", Url("/plain?from=moved")},
        {"/moved?status=303", Url("/plain?from=moved")},
        {"/moved?status=307", Url("/plain?from=moved")},
        {"/moved?status=308", Url("/plain?from=moved")},
        {"/no-location", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        server.Clear();
        // The outputs are preset to "stale" to show that a failure overwrites both: body becomes
        // empty and location becomes the resolved target or "".
        std::string body = "stale";
        std::string location = "stale";
        KorvelSoft::Failure failure;
        EXPECT_FALSE(session.GetWithoutRedirect(Url(c.path), body, &failure, &location));
        EXPECT_EQ(failure.kind, KorvelSoft::FailureKind::HttpStatus);
        EXPECT_EQ(location, c.location);
        EXPECT_TRUE(body.empty());
        ASSERT_EQ(server.Requests().size(), 1u); // the place it named is not asked for
    }
    // A reply in 2xx is the answer, as with Get, and a redirect's cookies were kept.
    std::string body;
    std::string location = "stale";
    EXPECT_TRUE(session.GetWithoutRedirect(Url("/plain"), body, nullptr, &location));
    EXPECT_EQ(body, "{}");
    EXPECT_EQ(location, "");
    EXPECT_EQ(Last().RawLine("Cookie"), "Cookie: m=1; ");
}

// The request line and header lines must match exactly and in this order. No Cookie line appears
// because this session has received no cookies yet.
TEST_P(RequestTest, SendsTheFiveHeadersLiterallyOverHttp11) {
    ASSERT_NE(GetJson("/plain"), nullptr);
    const RecordedRequest request = Last();
    EXPECT_EQ(request.requestLine, "GET /plain HTTP/1.1");
    const std::vector<std::string> expected = {
        "Host: 127.0.0.1:" + std::to_string(server.Port()),
        "User-Agent: Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.1; SV1; .NET CLR 2.0.50727; "
        ".NET CLR 3.0.04506.648; .NET CLR 3.5.21022; .NET CLR 3.0.4506.2152; .NET CLR "
        "3.5.30729)",
        "Accept: */*",
        "Accept-Charset: */*",
        "Accept-Encoding: */*",
        "Accept-Language: zh-cn",
    };
    EXPECT_EQ(request.lines, expected);
}

// Each "/rN" points to "/r(N-1)" and "/r0" answers. From "/r15" that is 15 redirects over 16
// requests. From "/r16" the 16th redirect, given by "/r1", is refused.
TEST_P(RequestTest, FollowsFifteenRedirectsAndFailsOnTheSixteenth) {
    for (int n = 1; n <= 16; ++n) {
        server.On("/r" + std::to_string(n),
                  [n](const httplib::Request&, httplib::Response& response) {
                      response.set_redirect("/r" + std::to_string(n - 1));
                  });
    }
    server.Reply("/r0", "{}");

    EXPECT_NE(GetJson("/r15"), nullptr);
    EXPECT_EQ(server.Requests().size(), 16u);

    server.Clear();
    std::string body;
    KorvelSoft::Failure failure;
    EXPECT_FALSE(session.Get(Url("/r16"), body, &failure));
    EXPECT_EQ(failure.kind, KorvelSoft::FailureKind::TooManyRedirects);
    EXPECT_EQ(failure.text, u"Maximum (15) redirects followed");
    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 16u); // /r16 to /r1; /r0 is never asked for
    EXPECT_EQ(requests.back().path, "/r1");
}

TEST_P(RequestTest, FailedRequestsGiveNoneWithTheirReason) {
    server.Reply("/html", "<html><body>busy</body></html>", "text/html");
    server.Reply("/empty", "", "application/json");
    server.Reply("/error", "{}", "application/json", 500);
    // Exceeds maxBodyBytes with a stated length of 5002 bytes.
    server.Reply("/large", "[" + std::string(5000, ' ') + "]");
    // Sends 20 chunks of 1000 bytes with no stated length, so the 4096-byte cap has to be applied
    // while reading.
    server.On("/large-chunked", [](const httplib::Request&, httplib::Response& response) {
        response.set_chunked_content_provider(
            "application/json", [](std::size_t offset, httplib::DataSink& sink) {
                if (offset >= 20000) {
                    sink.done();
                } else {
                    sink.write(std::string(1000, ' ').data(), 1000);
                }
                return true;
            });
    });
    // Stall() holds this reply back.
    server.On("/stall", [this](const httplib::Request&, httplib::Response& response) {
        server.Stall();
        response.set_content("{}", "application/json");
    });
    std::string refused;
    {
        // The server is destroyed at the end of this scope, leaving an address where nothing
        // listens, which makes the connection fail as Transport.
        RecordingServer closed;
        refused = closed.Address() + "/plain";
    }
    // The whole transfer may take 300 ms here, so the stalled server costs little time: held
    // back for 10 s, its reply would be a success, so that the time-out shows in the result
    // and its kind rather than in a time measured on a machine that may be busy.
    Request impatient(LocalSettings(300));

    // Each of the eight gives no JSON, whether the transfer failed or only the parse.
    const std::string cases[] = {
        Url("/missing"), Url("/html"),          Url("/empty"), Url("/error"),
        Url("/large"),   Url("/large-chunked"), Url("/stall"), refused,
    };
    for (const std::string& url : cases) {
        SCOPED_TRACE(url);
        EXPECT_EQ(impatient.GetJsonFromUrl(KorvelSoft::Utf8ToUtf16(url)), nullptr);
    }
    // The transport failures name themselves and their kind; an HTML or empty reply is no
    // failure of the transfer, only of the parse.
    using KorvelSoft::FailureKind;
    const std::pair<std::string, FailureKind> failures[] = {
        {Url("/missing"), FailureKind::HttpStatus}, {Url("/error"), FailureKind::HttpStatus},
        {Url("/large"), FailureKind::TooLarge},     {Url("/large-chunked"), FailureKind::TooLarge},
        {Url("/stall"), FailureKind::Timeout},      {refused, FailureKind::Transport},
    };
    for (const auto& [url, kind] : failures) {
        SCOPED_TRACE(url);
        std::string body = "stale";
        KorvelSoft::Failure failure;
        EXPECT_FALSE(impatient.Get(url, body, &failure));
        EXPECT_EQ(failure.kind, kind) << KorvelSoft::Utf16ToUtf8(failure.text);
        EXPECT_FALSE(failure.text.empty());
        EXPECT_TRUE(body.empty());
    }
    {
        std::string body;
        KorvelSoft::Failure failure;
        EXPECT_FALSE(impatient.Get(Url("/error"), body, &failure));
        // The failure text is the reply's status line.
        EXPECT_EQ(failure.text, u"HTTP/1.1 500 Internal Server Error");
    }
    // A session goes on working after its failures.
    std::string body;
    EXPECT_TRUE(impatient.Get(Url("/plain"), body));
    EXPECT_EQ(body, "{}");
}

// Both threads share one session. The server log shows the second request starting only after the
// first finished, and coming from another local port.
TEST_P(RequestTest, TwoThreadsOnOneSessionNeverOverlap) {
    server.On("/slow", [](const httplib::Request&, httplib::Response& response) {
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        response.set_content("{}", "application/json");
    });
    std::unique_ptr<Json::Value> first;
    std::unique_ptr<Json::Value> second;
    std::thread one([&] { first = GetJson("/slow"); });
    std::thread two([&] { second = GetJson("/slow"); });
    one.join();
    two.join();
    EXPECT_NE(first, nullptr);
    EXPECT_NE(second, nullptr);

    auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 2u);
    // The threads may reach the server in either order, so the requests are sorted by start time
    // before comparing.
    std::sort(requests.begin(), requests.end(),
              [](const auto& a, const auto& b) { return a.started < b.started; });
    EXPECT_GE(requests[1].started, requests[0].finished);
    // A new connection for each request: none is kept open for the next one.
    EXPECT_NE(requests[0].remotePort, requests[1].remotePort);
}

TEST_P(RequestTest, WaitHookRunsWhileTheServerHoldsTheReplyBack) {
    server.On("/slow", [](const httplib::Request&, httplib::Response& response) {
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        response.set_content(R"({"a":1})", "application/json");
    });
    const auto reply = GetJson("/slow");
    ASSERT_NE(reply, nullptr);
    EXPECT_EQ((*reply)["a"].asInt(), 1);
    // Only the WithWaitHook run installed a hook. The blocking run must leave the counter at 0.
    if (GetParam()) {
        // Called again and again while it waits (every 10 ms on an idle machine).
        EXPECT_GE(hookCalls, 3);
    } else {
        EXPECT_EQ(hookCalls, 0);
    }
}

// The address is used as a printf-style template: %d becomes -42 and %%41 becomes the literal %41.
TEST_P(RequestTest, TemplateIsAlwaysFormatted) {
    const auto reply = session.GetJson(KorvelSoft::Utf8ToUtf16(Url("/plain?id=%d&x=%%41")), -42);
    EXPECT_NE(reply, nullptr);
    EXPECT_EQ(Last().target, "/plain?id=-42&x=%41");
}

// The parser accepts comments and trailing commas and reads only the first of two glued documents.
// It fails on empty, HTML or cut-off text.
TEST(ParseJson, ReadsRepliesTheWayTheServerWritesThem) {
    struct Case {
        std::string body;
        bool parses;
    };
    const Case cases[] = {
        {"{}", true},
        {"// note\n{\"result\":\"0\"}", true},
        {"{\"a\":\"1\",}", true},         // trailing comma
        {"{\"a\":\"1\"}{\"b\":2}", true}, // a second document is ignored
        {"[1,2]", true},                  // any JSON value; callers decide
        {"", false},
        {"<html></html>", false},
        {"{\"a\":", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        const auto value = Request::ParseJson(c.body.data(), c.body.size());
        EXPECT_EQ(value != nullptr, c.parses);
    }
    const std::string glued = "{\"a\":\"1\"}{\"b\":2}";
    const auto value = Request::ParseJson(glued.data(), glued.size());
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(value->getMemberNames(), std::vector<std::string>{"a"});
}

// Letters, digits, "-._~" and "!" stay as they are. Every other character becomes "%XX" per UTF-8
// byte in uppercase hex, so "测" gives three escapes.
TEST(PercentEncode, KeepsValidNumbersAndCodesAndEncodesTheRest) {
    const std::pair<std::u16string, std::u16string> cases[] = {
        {u"123456", u"123456"},
        {u"!LOB", u"!LOB"},
        {u"aZ9-._~", u"aZ9-._~"},
        {u"1&aid=2", u"1%26aid%3D2"},
        {u"a b+c#d%e/f?g", u"a%20b%2Bc%23d%25e%2Ff%3Fg"},
        {u"测", u"%E6%B5%8B"},
    };
    for (const auto& [text, encoded] : cases) {
        SCOPED_TRACE(KorvelSoft::Utf16ToUtf8(text));
        EXPECT_EQ(KorvelSoft::Net::PercentEncode(text), encoded);
    }
}

// Each expected entry is name, value and domain. The domain is lowercased with its leading dot and
// quotes dropped, and the last Domain attribute wins. An empty or absent Domain gives "", and
// "Domain=" inside a value is not an attribute.
TEST(SetCookiesOfHeader, TakesEachCookiesDomain) {
    using KorvelSoft::Net::SetCookie;
    const std::pair<std::string, std::vector<SetCookie>> cases[] = {
        {"Set-Cookie: a=1; Domain=.QQ.com; Path=/\r\n", {{"a", "1", "qq.com"}}},
        {"Set-Cookie: a=1; domain=x.com; DOMAIN = y.com \r\n", {{"a", "1", "y.com"}}},
        {"Set-Cookie: a=1; Domain=\r\n", {{"a", "1", ""}}},
        {"Set-Cookie: a=1; Path=/; Secure\r\n", {{"a", "1", ""}}},
        {"Set-Cookie: a=Domain=x.com\r\n", {{"a", "Domain=x.com", ""}}},
        {"Set-Cookie2: p=1; Domain=\".qq.com\"; Version=\"1\", q=2\r\n",
         {{"p", "1", "qq.com"}, {"q", "2", ""}}},
    };
    for (const auto& [line, cookies] : cases) {
        SCOPED_TRACE(line);
        EXPECT_EQ(KorvelSoft::Net::SetCookiesOfHeader(line), cookies);
    }
}

// Header names match without case, and spaces around name and value are trimmed. A value may
// contain "=" and Set-Cookie2 values keep their quotes. A cookie without "=", with an empty name,
// or with a CR or NUL inside gives nothing, as do other header names.
TEST(CookiesOfHeader, TakesNameAndValueOfEachCookie) {
    using Cookies = std::vector<std::pair<std::string, std::string>>;
    const std::pair<std::string, Cookies> cases[] = {
        {"Set-Cookie: a=1\r\n", {{"a", "1"}}},
        {"set-cookie:  skey = @x=y ; Path=/; Expires=Wed, 21 Oct 2037 07:28:00 GMT\r\n",
         {{"skey", "@x=y"}}},
        {"Set-Cookie: empty=\r\n", {{"empty", ""}}},
        {"Set-Cookie2: p=\"1,2\"; Version=\"1\", q=3\r\n", {{"p", "\"1,2\""}, {"q", "3"}}},
        {"Set-Cookie: novalue\r\n", {}},
        {"Set-Cookie: =anonymous\r\n", {}},
        {"Set-Cookie: a=x\ry\r\n", {}},
        {std::string("Set-Cookie: a=x\0y\r\n", 19), {}},
        {"X-Set-Cookie: a=1\r\n", {}},
        {"Content-Type: text/html\r\n", {}},
    };
    for (const auto& [line, cookies] : cases) {
        SCOPED_TRACE(line);
        EXPECT_EQ(KorvelSoft::Net::CookiesOfHeader(line), cookies);
    }
}

} // namespace
