// SPDX-License-Identifier: GPL-3.0-or-later
#include "notify/Channel.h"

#include "platform/Protect.h"
#include "support/RecordingServer.h"

#include <gtest/gtest.h>
#include <json/reader.h>
#include <json/value.h>

#include <chrono>
#include <string>
#include <vector>

namespace {

using namespace KorvelSoft::Notify;
using KorvelSoft::Testing::RecordedRequest;
using KorvelSoft::Testing::RecordingServer;

Notice LapseNotice() {
    return {NoticeKind::Lapse, "10001", "QQ 10001：登陆已失效",
            "QQ 10001：登陆已失效，请扫码登陆（korvel-daily --qr-login）"};
}

// The 2000 ms limit keeps a failed send from holding up the suite while leaving room for a
// loopback reply; the time-out check uses its own 200 ms limit.
PostLimits ShortLimits() {
    PostLimits limits;
    limits.timeoutMs = 2000;
    return limits;
}

// Comparing parsed values makes key order and spacing irrelevant. If parsing fails, the EXPECT
// records the raw body and the test goes on with whatever value holds, so the following comparison
// fails rather than the test stopping.
Json::Value ParsedBody(const std::string& body) {
    Json::Value value;
    std::string errors;
    Json::CharReaderBuilder builder;
    const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    EXPECT_TRUE(reader->parse(body.data(), body.data() + body.size(), &value, &errors)) << body;
    return value;
}

// Lets an expected JSON body be written as a raw literal inside the case table.
Json::Value JsonOf(const char* text) {
    return ParsedBody(text);
}

// What one kind sends for the lapse notice and how its service answers.
struct KindCase {
    const char* name;
    ChannelSetup setup;       // server filled in by the test
    std::string path;         // the path the service answers at
    std::string target;       // path and query as the server received them
    std::string contentType;  // the Content-Type header
    std::string body;         // exact, for the form and text bodies
    Json::Value json;         // the JSON body, for the JSON kinds (null otherwise)
    // The webhook row leaves this empty, so an empty 200 reply must still count as sent.
    std::string successReply; // a reply the service gives for a notice that went
    std::string errorReply;   // the reply of a refused notice
    // A refusal carried in a 200 reply yields the service's message alone. A non-200 status yields
    // "HTTP <status>: " followed by the message, for example "HTTP 400: failed to get device
    // token" for bark.
    std::string errorText;    // what the answer says of it
    int errorStatus = 200;
};

// Returns one row per channel kind, and every TEST_P runs once for each row.
std::vector<KindCase> Cases() {
    // The title, a newline, then the text. This joined form is the content wecom and dingtalk are
    // expected to send.
    const std::string lapseText =
        "QQ 10001：登陆已失效\nQQ 10001：登陆已失效，请扫码登陆（korvel-daily --qr-login）";
    std::vector<KindCase> cases;
    // The token travels in the JSON body. The refusal comes with HTTP 200 and code 903, so failure
    // has to be read from the reply body, not the status.
    cases.push_back(
        {"pushplus",
         {ChannelKind::PushPlus, "", Level::Lapse, {}, {{"token", "pp-token-123456"}}},
         "/send",
         "/send",
         "application/json; charset=utf-8",
         "",
         JsonOf(
             R"({"token":"pp-token-123456","title":"QQ 10001：登陆已失效","content":"QQ 10001：登陆已失效，请扫码登陆（korvel-daily --qr-login）","template":"txt"})"),
         R"({"code":200,"msg":"请求成功","data":"x"})",
         R"({"code":903,"msg":"无效的用户token","data":null})",
         "无效的用户token"});
    // The key is part of the path and the body is a form. The refusal again arrives with status
    // 200 and is told apart only by its code field.
    cases.push_back(
        {"serverchan",
         {ChannelKind::ServerChan, "", Level::Lapse, {}, {{"key", "SCT12345abc"}}},
         "/SCT12345abc.send",
         "/SCT12345abc.send",
         "application/x-www-form-urlencoded",
         "title=QQ%2010001%EF%BC%9A%E7%99%BB%E9%99%86%E5%B7%B2%E5%A4%B1%E6%95%88&desp=QQ%2010001%"
         "EF%BC%9A%E7%99%BB%E9%99%86%E5%B7%B2%E5%A4%B1%E6%95%88%EF%BC%8C%E8%AF%B7%E6%89%AB%E7%A0%"
         "81%E7%99%BB%E9%99%86%EF%BC%88korvel-daily%20--qr-login%EF%BC%89",
         Json::Value(),
         R"({"code":0,"message":"","data":{}})",
         R"({"code":40001,"message":"bad pushkey"})",
         "bad pushkey"});
    // The key rides in the query, so target carries it while the server still answers at the bare
    // path.
    cases.push_back({"wecom",
                     {ChannelKind::WeCom, "", Level::Lapse, {}, {{"key", "wc-key-7788"}}},
                     "/cgi-bin/webhook/send",
                     "/cgi-bin/webhook/send?key=wc-key-7788",
                     "application/json; charset=utf-8",
                     "",
                     [&] {
                         // Builds the nested text object that the JSON literal rows write out
                         // inline.
                         Json::Value v;
                         v["msgtype"] = "text";
                         v["text"]["content"] = lapseText;
                         return v;
                     }(),
                     R"({"errcode":0,"errmsg":"ok"})",
                     R"({"errcode":93000,"errmsg":"invalid webhook url"})",
                     "invalid webhook url"});
    // Same JSON shape as wecom, with the token sent as access_token. With no secret set, the
    // target carries no timestamp or sign.
    cases.push_back({"dingtalk",
                     {ChannelKind::DingTalk, "", Level::Lapse, {}, {{"token", "dt-token-5566"}}},
                     "/robot/send",
                     "/robot/send?access_token=dt-token-5566",
                     "application/json; charset=utf-8",
                     "",
                     [&] {
                         Json::Value v;
                         v["msgtype"] = "text";
                         v["text"]["content"] = lapseText;
                         return v;
                     }(),
                     R"({"errcode":0,"errmsg":"ok"})",
                     R"({"errcode":310000,"errmsg":"sign not match"})",
                     "sign not match"});
    // Here the refusal is an HTTP 400, so the expected text gains the status prefix.
    cases.push_back(
        {"bark",
         {ChannelKind::Bark, "", Level::Lapse, {}, {{"key", "bark-device-42"}}},
         "/push",
         "/push",
         "application/json; charset=utf-8",
         "",
         JsonOf(
             R"({"device_key":"bark-device-42","title":"QQ 10001：登陆已失效","body":"QQ 10001：登陆已失效，请扫码登陆（korvel-daily --qr-login）","group":"korvel"})"),
         R"({"code":200,"message":"success"})",
         R"({"code":400,"message":"failed to get device token"})",
         "HTTP 400: failed to get device token",
         400});
    // The token is embedded in the path after "bot", and the chat id goes in the form body ahead
    // of the text.
    cases.push_back(
        {"telegram",
         {ChannelKind::Telegram,
          "",
          Level::Lapse,
          {},
          {{"token", "123:tg-token"}, {"chat", "-1009"}}},
         "/bot123:tg-token/sendMessage",
         "/bot123:tg-token/sendMessage",
         "application/x-www-form-urlencoded",
         "chat_id=-1009&text=QQ%2010001%EF%BC%9A%E7%99%BB%E9%99%86%E5%B7%B2%E5%A4%B1%E6%95%88%0AQQ%"
         "2010001%EF%BC%9A%E7%99%BB%E9%99%86%E5%B7%B2%E5%A4%B1%E6%95%88%EF%BC%8C%E8%AF%B7%E6%89%AB%"
         "E7%A0%81%E7%99%BB%E9%99%86%EF%BC%88korvel-daily%20--qr-login%EF%BC%89",
         Json::Value(),
         R"({"ok":true,"result":{}})",
         R"({"ok":false,"error_code":400,"description":"Bad Request: chat not found"})",
         "HTTP 400: Bad Request: chat not found",
         400});
    cases.push_back({"ntfy",
                     {ChannelKind::Ntfy,
                      "",
                      Level::Lapse,
                      {},
                      {{"topic", "korvel-alerts"}, {"token", "tk_secret99"}}},
                     "/korvel-alerts",
                     "/korvel-alerts",
                     "text/plain; charset=utf-8",
                     "QQ 10001：登陆已失效，请扫码登陆（korvel-daily --qr-login）",
                     Json::Value(),
                     R"({"id":"x","event":"message"})",
                     R"({"code":40301,"http":403,"error":"forbidden"})",
                     "HTTP 403: forbidden",
                     403});
    // Its secrets start empty because AtServer adds the whole URL, query included, as the "url"
    // secret.
    cases.push_back(
        {"webhook",
         {ChannelKind::Webhook, "", Level::Lapse, {}, {}},
         "/hook/abc",
         "/hook/abc?sig=s3cret-hook",
         "application/json; charset=utf-8",
         "",
         JsonOf(
             R"({"title":"QQ 10001：登陆已失效","text":"QQ 10001：登陆已失效，请扫码登陆（korvel-daily --qr-login）","qq":"10001","kind":"lapse"})"),
         "",
         "nope",
         "HTTP 500: nope",
         500});
    return cases;
}

// The setup pointed at the local server.
ChannelSetup AtServer(ChannelSetup setup, const RecordingServer& server,
                      const std::string& target) {
    // A webhook's whole URL is a secret, so the server address plus the full target becomes
    // secrets["url"]. Every other kind takes only a base address in setup.server and builds its
    // own path. The setup is taken by value so the case row stays unchanged.
    if (setup.kind == ChannelKind::Webhook) {
        setup.secrets["url"] = server.Address() + target;
    } else {
        setup.server = server.Address();
    }
    return setup;
}

class ChannelKinds : public ::testing::TestWithParam<KindCase> {};

TEST_P(ChannelKinds, SendsTheServiceExactRequestAndReadsItsSuccess) {
    const KindCase& c = GetParam();
    RecordingServer server;
    server.Reply(c.path, c.successReply);
    const auto channel = MakeChannel(AtServer(c.setup, server, c.target));
    const Answer answer = channel->Send(LapseNotice(), ShortLimits());
    EXPECT_TRUE(answer.sent) << answer.text;
    const std::vector<RecordedRequest> requests = server.Requests();
    // Exactly one request means a successful send is never repeated.
    ASSERT_EQ(requests.size(), 1u);
    const RecordedRequest& request = requests[0];
    // Compares method, path with query, and protocol in one string, so a misplaced or reordered
    // query parameter fails here.
    EXPECT_EQ(request.requestLine, "POST " + c.target + " HTTP/1.1");
    EXPECT_EQ(request.Header("Content-Type"), c.contentType);
    // No kind may send cookies to a notification service.
    EXPECT_EQ(request.HeaderCount("Cookie"), 0u);
    // A null json field selects the byte-exact comparison used for form and plain-text bodies.
    if (c.json.isNull()) {
        EXPECT_EQ(request.body, c.body);
    } else {
        EXPECT_EQ(ParsedBody(request.body), c.json) << request.body;
    }
    if (c.setup.kind == ChannelKind::Ntfy) {
        // A title that is not ASCII goes as an RFC 2047 word; a lapse is urgent.
        EXPECT_EQ(request.RawLine("Title"),
                  "Title: =?UTF-8?B?" + KorvelSoft::Base64Encode("QQ 10001：登陆已失效") + "?=");
        EXPECT_EQ(request.RawLine("Priority"), "Priority: 4");
        EXPECT_EQ(request.RawLine("Authorization"), "Authorization: Bearer tk_secret99");
    }
}

TEST_P(ChannelKinds, KeepsTheServiceOwnErrorTextWithoutSecrets) {
    const KindCase& c = GetParam();
    RecordingServer server;
    // The refusal is served at the row's own status, so both the body-coded and the status-coded
    // failure paths are exercised.
    server.Reply(c.path, c.errorReply, "application/json", c.errorStatus);
    const ChannelSetup setup = AtServer(c.setup, server, c.target);
    const Answer answer = MakeChannel(setup)->Send(LapseNotice(), ShortLimits());
    EXPECT_FALSE(answer.sent);
    EXPECT_EQ(answer.text, c.errorText);
}

TEST_P(ChannelKinds, FailsOnA5xxAndOnATimeOut) {
    const KindCase& c = GetParam();
    RecordingServer server;
    // An HTML 502 is not a service reply, so the expected text is the status prefix plus the raw
    // body.
    server.Reply(c.path, "<html>bad gateway</html>", "text/html", 502);
    const ChannelSetup setup = AtServer(c.setup, server, c.target);
    Answer answer = MakeChannel(setup)->Send(LapseNotice(), ShortLimits());
    EXPECT_FALSE(answer.sent);
    EXPECT_EQ(answer.text, "HTTP 502: <html>bad gateway</html>");

    // Replaces the route with a handler that stalls for 5 s, far past the 200 ms limit set below.
    server.On(c.path, [&server](const httplib::Request&, httplib::Response& response) {
        server.Stall(std::chrono::seconds(5));
        response.set_content("{}", "application/json");
    });
    PostLimits limits;
    limits.timeoutMs = 200;
    const auto started = std::chrono::steady_clock::now();
    answer = MakeChannel(setup)->Send(LapseNotice(), limits);
    EXPECT_FALSE(answer.sent);
    // Matching "imed out" accepts both a capitalised and a lower-case "timed out".
    EXPECT_NE(answer.text.find("imed out"), std::string::npos) << answer.text;
    // Finishing in under 3 s shows the 200 ms limit cut the wait short instead of the 5 s stall
    // running out.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(3));
    // No secret value of the row may show up in the failure text, whichever form the text takes.
    for (const auto& [name, secret] : setup.secrets) {
        EXPECT_EQ(answer.text.find(secret), std::string::npos) << name;
    }
    server.Release();
}

// Each row runs through all three parameterised tests, named by the row's name field.
INSTANTIATE_TEST_SUITE_P(EveryKind, ChannelKinds, ::testing::ValuesIn(Cases()),
                         [](const auto& row) { return std::string(row.param.name); });

TEST(Channel, RefusedConnectionIsAFailureNamingNoSecret) {
    // The port comes from a server destroyed at the end of the inner block, so the send is
    // expected to find nothing listening there.
    int port = 0;
    {
        RecordingServer gone;
        port = gone.Port();
    }
    ChannelSetup setup{ChannelKind::Webhook, "", Level::Lapse, {}, {}};
    // The query token must not leak into the error text even though it is part of the URL being
    // reported.
    setup.secrets["url"] = "http://127.0.0.1:" + std::to_string(port) + "/hook?token=hush-hush-1";
    const Answer answer = MakeChannel(setup)->Send(LapseNotice(), ShortLimits());
    EXPECT_FALSE(answer.sent);
    EXPECT_FALSE(answer.text.empty());
    EXPECT_EQ(answer.text.find("hush-hush-1"), std::string::npos) << answer.text;
}

TEST(Channel, DingTalkSignsWithTheTimestampItSends) {
    RecordingServer server;
    server.Reply("/robot/send", R"({"errcode":0})");
    const ChannelSetup setup{ChannelKind::DingTalk,
                             server.Address(),
                             Level::Lapse,
                             {},
                             {{"token", "dt-token"}, {"secret", "SECabc+/="}}};
    ASSERT_TRUE(MakeChannel(setup)->Send(LapseNotice(), ShortLimits()).sent);
    const RecordedRequest request = server.Requests().at(0);
    // Reads back the timestamp actually sent, so the signature can be recomputed without knowing
    // the send time.
    const std::string timestamp = request.params.find("timestamp")->second;
    // HMAC-SHA256("SECabc+/=", "<ms>\nSECabc+/="), base64, percent-encoded in the query.
    const std::string sign = DingTalkSignature("SECabc+/=", std::stoll(timestamp));
    EXPECT_EQ(request.params.find("sign")->second, sign);
    // Fixes the query order: access_token, then timestamp, with sign last.
    EXPECT_EQ(request.target.substr(0, request.target.find("&sign=")),
              "/robot/send?access_token=dt-token&timestamp=" + timestamp);
    // HMAC-SHA256 gives 32 bytes, which base64 turns into 44 characters: 11 groups of 4, the last
    // one padded with "=".
    EXPECT_EQ(sign.size(), 44u);
    // The encoded form carries no "+", "/" or "=" that a server would read otherwise.
    const std::string encoded = request.target.substr(request.target.find("&sign=") + 6);
    EXPECT_EQ(encoded.find_first_of("+/="), std::string::npos) << encoded;
}

TEST(Channel, ServerChanNewKeysGoToTheirOwnHostUnlessAServerIsSet) {
    // The key names the host; with a server set (a proxy, a test) the key goes there instead.
    RecordingServer server;
    // Routes on the key plus ".send", the same path shape the serverchan row uses.
    server.Reply("/sctp77tABC.send", R"({"code":0})");
    ChannelSetup setup{
        ChannelKind::ServerChan, server.Address(), Level::Lapse, {}, {{"key", "sctp77tABC"}}};
    EXPECT_TRUE(MakeChannel(setup)->Send(LapseNotice(), ShortLimits()).sent);
    EXPECT_EQ(server.Requests().at(0).target, "/sctp77tABC.send");
}

TEST(Channel, WeComCutsALongTextAtACharacterBoundary) {
    RecordingServer server;
    server.Reply("/cgi-bin/webhook/send", R"({"errcode":0})");
    Notice notice = LapseNotice();
    notice.text.clear();
    // 1000 repeats give 6000 bytes, enough to force a cut.
    for (int i = 0; i < 1000; ++i) {
        notice.text += "失效"; // 6 bytes each
    }
    const ChannelSetup setup{
        ChannelKind::WeCom, server.Address(), Level::Lapse, {}, {{"key", "k"}}};
    ASSERT_TRUE(MakeChannel(setup)->Send(notice, ShortLimits()).sent);
    const std::string content =
        ParsedBody(server.Requests().at(0).body)["text"]["content"].asString();
    EXPECT_LE(content.size(), WeComMaxBytes);
    // Together with the upper bound, this shows the cut keeps almost the whole byte limit instead
    // of stopping well short of it.
    EXPECT_GT(content.size(), WeComMaxBytes - 6);
    // The ellipsis is 3 bytes in UTF-8, so this checks that the cut text ends with it.
    EXPECT_EQ(content.substr(content.size() - 3), "…");
    // The title line stays intact at the front; only the text after it is shortened.
    EXPECT_EQ(content.substr(0, notice.title.size() + 1), notice.title + "\n");
}

TEST(Channel, NtfyKeepsAnAsciiTitleAndLowersThePriorityOfOtherNotices) {
    RecordingServer server;
    server.Reply("/t", "{}");
    const ChannelSetup setup{
        ChannelKind::Ntfy, server.Address(), Level::Summary, {}, {{"topic", "t"}}};
    const Notice notice{NoticeKind::Summary, "", "korvel summary", "text"};
    ASSERT_TRUE(MakeChannel(setup)->Send(notice, ShortLimits()).sent);
    const RecordedRequest request = server.Requests().at(0);
    // An ASCII title is sent as it is, with no RFC 2047 encoding.
    EXPECT_EQ(request.RawLine("Title"), "Title: korvel summary");
    EXPECT_EQ(request.RawLine("Priority"), "Priority: 3");
    EXPECT_EQ(request.HeaderCount("Authorization"), 0u);
}

// The rows show that a Lapse level takes lapse and recovered notices but not failures or
// summaries. A non-empty accounts list drops notices for other accounts. The single test-notice
// row is wanted even with a Lapse level and an accounts list that does not match.
TEST(ChannelSetup, WantsNoticesByLevelAndAccount) {
    const struct {
        Level level;
        std::vector<std::string> accounts;
        NoticeKind kind;
        std::string qq;
        bool wanted;
    } cases[] = {
        {Level::Lapse, {}, NoticeKind::Lapse, "10001", true},
        {Level::Lapse, {}, NoticeKind::Recovered, "10001", true},
        {Level::Lapse, {}, NoticeKind::Failure, "10001", false},
        {Level::Lapse, {}, NoticeKind::Summary, "", false},
        {Level::Failure, {}, NoticeKind::Failure, "10001", true},
        {Level::Failure, {}, NoticeKind::Summary, "", false},
        {Level::Summary, {}, NoticeKind::Summary, "", true},
        {Level::Summary, {"10002"}, NoticeKind::Lapse, "10001", false},
        {Level::Summary, {"10002"}, NoticeKind::Summary, "10001", false},
        {Level::Summary, {"10002", "10001"}, NoticeKind::Lapse, "10001", true},
        {Level::Lapse, {"10002"}, NoticeKind::Test, "", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(LevelName(c.level)) + " " + std::string(NoticeKindName(c.kind)) +
                     " " + c.qq);
        ChannelSetup setup;
        setup.level = c.level;
        setup.accounts = c.accounts;
        // The title and text are placeholders; only the kind and account decide the outcome.
        EXPECT_EQ(setup.Wants(Notice{c.kind, c.qq, "t", "x"}), c.wanted);
    }
}

TEST(Channel, MaskShowsNoMoreThanTheEnds) {
    EXPECT_EQ(Mask(""), "");
    // For an 8-character secret only "****" is shown, with neither end.
    EXPECT_EQ(Mask("12345678"), "****");
    // A 15-character secret keeps its first two and last two characters around four stars: "pp" +
    // "****" + "56".
    EXPECT_EQ(Mask("pp-token-123456"), "pp****56");
}

} // namespace
