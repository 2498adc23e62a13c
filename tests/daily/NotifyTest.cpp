// SPDX-License-Identifier: GPL-3.0-or-later
// korvel-daily's notices to a phone: the channel commands, --check and the round's notices,
// against the in-process sandbox and a real local server standing in for the push services.
#include "DailyFixture.h"

#include "support/RecordingServer.h"

#include <json/reader.h>
#include <sys/stat.h>

#include <chrono>
#include <map>

namespace {

using KorvelSoft::Daily::ExitAllRan;
using KorvelSoft::Daily::ExitSomeDidNot;
using KorvelSoft::Daily::ExitUsage;
using KorvelSoft::Testing::RecordedRequest;
using KorvelSoft::Testing::RecordingServer;

// Parses a JSON body with jsoncpp. A body that fails to parse becomes a non-fatal test failure
// that prints the body, and the caller goes on with whatever value the reader left.
Json::Value Parsed(const std::string& body) {
    Json::Value value;
    std::istringstream in(body);
    std::string errors;
    EXPECT_TRUE(Json::parseFromStream(Json::CharReaderBuilder(), in, &value, &errors)) << body;
    return value;
}

// Two local recording servers stand in for a webhook endpoint (hook) and for PushPlus (push). said
// collects all program output, request bodies and files so each test can check that no secret ever
// appears in it.
class NotifyTest : public DailyTest {
protected:
    // Canned replies are set before any channel exists, so every notice succeeds by default. A
    // test that wants a failure replaces the /send reply, as the --notify-test case does with code
    // 903.
    NotifyTest() {
        hook.Reply("/hook", "{}");
        push.Reply("/send", R"({"code":200,"msg":"请求成功"})");
    }

    // korvel-daily with the text on its standard input.
    Run DailyWithInput(std::vector<std::string> arguments, const std::string& input) {
        // The --config pair goes in front of the test's arguments, so every run uses the fixture's
        // folder and the test's own arguments keep their order.
        arguments.insert(arguments.begin(), {"--config", config});
        std::istringstream in(input);
        std::ostringstream out, err;
        KorvelSoft::Daily::Console console{out, err, -1};
        console.in = &in;
        // A 2000 ms notice timeout and a 10 ms check retry delay keep runs short, including the
        // second ask that --check makes after an expired answer.
        console.noticeLimits.timeoutMs = 2000;
        console.checkRetryDelay = std::chrono::milliseconds(10);
        Run run;
        run.status = KorvelSoft::Daily::Main(arguments, settings, console);
        run.out = out.str();
        run.err = err.str();
        // Both streams of every run are appended, so the secret checks cover everything printed
        // across all runs of a test, not just the last one.
        said += run.out + run.err;
        return run;
    }

    // A lapse-level webhook for every account and a summary-level PushPlus only for 10002.
    void AddChannels() {
        // The secret comes on standard input, never among the arguments. Without --level or
        // --accounts, the webhook lists as lapse level for all accounts, and it becomes channel 1.
        Run run = DailyWithInput({"--notify-add", "webhook"},
                                 hook.Address() + "/hook?token=" + HookToken + "\n");
        ASSERT_EQ(run.status, ExitAllRan) << run.err;
        // Channel 2 is PushPlus pointed at the push server, at summary level, and only for account
        // 10002.
        run = DailyWithInput({"--notify-add", "pushplus", "--server", push.Address(), "--level",
                              "summary", "--accounts", "10002"},
                             std::string(PushToken) + "\n");
        ASSERT_EQ(run.status, ExitAllRan) << run.err;
    }

    // Gets a session for qq from the sandbox and stores it in the account book, keyed by the QQ
    // number as UTF-16 text, so --check and the round find a saved login. A failed ASSERT here
    // returns only from this helper.
    void SaveSession(int qq) {
        const KorvelSoft::QQ::SavedSession session = WinSession(sandbox, settings, qq);
        KorvelSoft::Login::AccountBook book;
        book.Open(folder.string());
        KorvelSoft::Failure failure;
        ASSERT_TRUE(
            book.SaveSession(KorvelSoft::Utf8ToUtf16(std::to_string(qq)), session, failure));
    }

    // The webhook's notices received since the last look, as kind and qq.
    std::vector<std::pair<std::string, std::string>> HookNotices() {
        std::vector<std::pair<std::string, std::string>> notices;
        for (const RecordedRequest& request : hook.Requests()) {
            // Each body is decoded for its kind and qq and also added to said, so what reached the
            // services is checked for secrets too.
            const Json::Value body = Parsed(request.body);
            notices.emplace_back(body["kind"].asString(), body["qq"].asString());
            said += request.body;
        }
        // Clearing the recorded requests makes the next call report only newer notices, which is
        // what lets tests assert that nothing was sent since the last look.
        hook.Clear();
        return notices;
    }

    static constexpr const char* HookToken = "hook-secret-4711";
    static constexpr const char* PushToken = "pushplus-secret-0815";
    RecordingServer hook;
    RecordingServer push;
    std::string said; // everything the program said, for the look for secrets
};

TEST_F(NotifyTest, ChannelsAreAddedFromStandardInputListedMaskedAndRemoved) {
    AddChannels();
    const std::string file = (folder / "Config" / "notify.json").string();
    struct stat info {};
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    // Mode 0600 means only the owner may read or write the file that holds the secrets.
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    Run list = DailyWithInput({"--notify-list"}, "");
    EXPECT_EQ(list.status, ExitAllRan) << list.err;
    // Two newlines means one line per channel and nothing else.
    EXPECT_EQ(Count(list.out, "\n"), 2) << list.out;
    EXPECT_NE(list.out.find("1  webhook     lapse    all accounts"), std::string::npos) << list.out;
    // The token is masked to its first two and last two characters with four stars between them.
    EXPECT_NE(list.out.find("2  pushplus    summary  10002         " + push.Address() +
                            "  token=pu****15"),
              std::string::npos)
        << list.out;

    const Run removed = DailyWithInput({"--notify-remove", "1"}, "");
    EXPECT_EQ(removed.status, ExitAllRan) << removed.err;
    list = DailyWithInput({"--notify-list"}, "");
    EXPECT_EQ(Count(list.out, "\n"), 1) << list.out;
    // rfind at position 0 is a starts-with test. After channel 1 is removed, PushPlus is
    // renumbered to 1.
    EXPECT_EQ(list.out.rfind("1  pushplus", 0), 0u) << list.out;
    // Only one channel is left, so number 2 does not exist. That is reported as ExitSomeDidNot,
    // not as a usage error.
    EXPECT_EQ(DailyWithInput({"--notify-remove", "2"}, "").status, ExitSomeDidNot);

    // A secret is read, never shown, and the file holds it protected.
    said += Read(file);
    for (const char* secret : {HookToken, PushToken}) {
        EXPECT_EQ(said.find(secret), std::string::npos) << secret;
    }
}

TEST_F(NotifyTest, TestNoticePrintsEachServiceAnswer) {
    AddChannels();
    // With code 903, the service's msg is printed after "failed:". One failed channel makes the
    // status ExitSomeDidNot, while the webhook still gets its "test" notice.
    push.Reply("/send", R"({"code":903,"msg":"无效的用户token"})");
    const Run run = DailyWithInput({"--notify-test"}, "");
    EXPECT_EQ(run.status, ExitSomeDidNot);
    EXPECT_EQ(run.out, "1 webhook: sent\n2 pushplus: failed: 无效的用户token\n");
    const auto notices = HookNotices();
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].first, "test");
    EXPECT_EQ(push.Requests().size(), 1u);
    for (const char* secret : {HookToken, PushToken}) {
        EXPECT_EQ(said.find(secret), std::string::npos) << secret;
    }
}

TEST_F(NotifyTest, CheckSaysALapseOnceThenNothingThenItsRecoveryOnce) {
    AddChannels();
    SaveSession(10001);
    Run run = DailyWithInput({"--check"}, "");
    EXPECT_EQ(run.status, ExitAllRan) << run.out << run.err;
    EXPECT_EQ(run.out, "QQ 10001: the saved login is valid\n");
    EXPECT_TRUE(HookNotices().empty());

    // The sandbox answers 200 once it has marked the session of 10001 expired.
    ASSERT_EQ(sandbox.Post("/sandbox/expire-session?uin=10001"), 200);
    run = DailyWithInput({"--check"}, "");
    EXPECT_EQ(run.status, ExitSomeDidNot);
    // Only the start is compared, because the reason in parentheses is free text.
    EXPECT_EQ(run.out.rfind("QQ 10001: the saved login has lapsed (", 0), 0u) << run.out;
    using Notices = std::vector<std::pair<std::string, std::string>>;
    EXPECT_EQ(HookNotices(), (Notices{{"lapse", "10001"}}));

    // Within the reminder time: nothing.
    run = DailyWithInput({"--check"}, "");
    // The lapse is still there, so the status stays ExitSomeDidNot, but the reminder time has not
    // passed and nothing is sent.
    EXPECT_EQ(run.status, ExitSomeDidNot);
    EXPECT_TRUE(HookNotices().empty());

    // A fresh login: one recovery, then nothing.
    SaveSession(10001);
    run = DailyWithInput({"--check"}, "");
    EXPECT_EQ(run.status, ExitAllRan) << run.out;
    EXPECT_EQ(HookNotices(), (Notices{{"recovered", "10001"}}));
    run = DailyWithInput({"--check"}, "");
    EXPECT_TRUE(HookNotices().empty());

    // The summary-level channel is only for 10002: it heard nothing of 10001.
    EXPECT_TRUE(push.Requests().empty());
    // The log files are added to said, so a secret written to a log fails the test as well.
    said += EveryFile(folder / "Logs");
    for (const char* secret : {HookToken, PushToken}) {
        EXPECT_EQ(said.find(secret), std::string::npos) << secret;
    }
}

TEST_F(NotifyTest, CheckAsksAgainOnceAfterAnExpiredAnswer) {
    SaveSession(10001);
    // The game, stood in for by a server that says "-5" to the first check only.
    RecordingServer game;
    // asked counts the game's requests. The first expiredAnswers requests get "-5", and all later
    // ones succeed.
    int asked = 0;
    int expiredAnswers = 1;
    // The handler captures by reference, so changing expiredAnswers and resetting asked later
    // affects the same server. In the first run, one "-5" and one success give 2 asks and
    // ExitAllRan.
    game.On("/cgi-bin/petpk", [&](const httplib::Request&, httplib::Response& response) {
        response.set_content(++asked <= expiredAnswers
                                 ? R"({"result":"-5","msg":"login"})"
                                 : R"({"ret":0,"msg":"success","duration":0})",
                             "application/json");
    });
    // The game is redirected to this server. No channels are added in this test, so only the asks
    // are observed.
    settings.gameServer = game.Address();
    Run run = DailyWithInput({"--check"}, "");
    EXPECT_EQ(run.status, ExitAllRan) << run.out;
    EXPECT_EQ(asked, 2);

    // Twice "-5": lapsed, and asked no third time.
    asked = 0;
    // With 99, every answer is "-5". The check stops after the second, lapses the login, and asked
    // stays at 2.
    expiredAnswers = 99;
    run = DailyWithInput({"--check"}, "");
    EXPECT_EQ(run.status, ExitSomeDidNot) << run.out;
    EXPECT_EQ(asked, 2);
}

TEST_F(NotifyTest, ARoundSaysALapseAFailureAndTheSummaryByEachChannelsLevel) {
    AddChannels();
    SaveSession(10002);
    SaveSession(10003);
    ASSERT_EQ(sandbox.Post("/sandbox/expire-session?uin=10003"), 200);
    // A channel that cannot be reached is said once and fails nothing.
    Run run =
        DailyWithInput({"--notify-add", "bark", "--server", "http://127.0.0.1:1"}, "bark-key-99\n");
    ASSERT_EQ(run.status, ExitAllRan);
    run = DailyWithInput({}, "");
    // The status comes from 10003's lapse; the unreachable channel does not change it.
    EXPECT_EQ(run.status, ExitSomeDidNot) << run.err;
    using Notices = std::vector<std::pair<std::string, std::string>>;
    // The webhook is at lapse level, so it hears only the lapse of 10003 and no summary.
    EXPECT_EQ(HookNotices(), (Notices{{"lapse", "10003"}}));
    // PushPlus: summary level, only 10002: the summary of 10002 alone.
    const auto pushed = push.Requests();
    ASSERT_EQ(pushed.size(), 1u);
    const Json::Value summary = Parsed(pushed[0].body);
    // The title counts only the accounts the channel covers, giving 1 of 1 even though two
    // accounts were in the round.
    EXPECT_EQ(summary["title"].asString(), "korvel-daily: 1 of 1 accounts ran their round");
    EXPECT_EQ(summary["content"].asString().rfind("10002: ", 0), 0u);
    EXPECT_EQ(summary["content"].asString().find("10003"), std::string::npos);
    // The bark failure is written once to standard error, and the key never appears in it.
    EXPECT_EQ(Count(run.err, "notice channel 3 (bark) failed: "), 1) << run.err;
    EXPECT_EQ(run.err.find("bark-key-99"), std::string::npos);
}

TEST_F(NotifyTest, ASessionReplacedByThePasswordStaysLapsedForTheRoundAndTheCheck) {
    AddChannels();
    SaveAccount(10001, u"abc123");
    SaveSession(10001);
    ASSERT_EQ(sandbox.Post("/sandbox/expire-session?uin=10001"), 200);
    // The round runs on the password; the check finds the session refused; the next round runs
    // on the password again: one lapse, and no "recovered" between them.
    EXPECT_EQ(DailyWithInput({}, "").status, ExitAllRan);
    EXPECT_EQ(DailyWithInput({"--check"}, "").status, ExitSomeDidNot);
    EXPECT_EQ(DailyWithInput({}, "").status, ExitAllRan);
    using Notices = std::vector<std::pair<std::string, std::string>>;
    EXPECT_EQ(HookNotices(), (Notices{{"lapse", "10001"}}));
}

TEST_F(NotifyTest, AnUnreadableChannelFileIsSetAsideAndSaidSo) {
    std::filesystem::create_directories(folder / "Config");
    // Truncated JSON that cannot be parsed.
    std::ofstream(folder / "Config" / "notify.json") << "{\"channels\":[{";
    const Run run = DailyWithInput({"--notify-list"}, "");
    EXPECT_NE(run.err.find("could not be read and was moved to " +
                           (folder / "Config" / "notify.json").string() + ".unreadable-"),
              std::string::npos)
        << run.err;
    // The file is moved aside under a ".unreadable-" suffix, so nothing is left at the original
    // name.
    EXPECT_FALSE(std::filesystem::exists(folder / "Config" / "notify.json"));
}

TEST_F(NotifyTest, ChannelOptionsGoOnlyWhereTheyAreRead) {
    const struct {
        std::vector<std::string> arguments;
        const char* error;
    } cases[] = {
        {{"--server", "https://x.example"}, "--server goes only with --notify-add"},
        {{"--notify-add", "pager"}, "--notify-add takes a kind of channel, from: pushplus, "},
        {{"--notify-add", "bark", "--level", "loud"}, "--level takes lapse, failure or summary"},
        {{"--notify-add", "bark", "--accounts", "10001,x"}, "--accounts takes QQ numbers"},
        {{"--notify-list", "--check"}, "--notify-list cannot be used with --check"},
        {{"--check", "--potions", "3"}, "--check cannot be used with --potions"},
        {{"--notify-remove", "0"}, "--notify-remove takes the number --notify-list shows"},
    };
    // Each bad combination must end with ExitUsage and print its message. SCOPED_TRACE names the
    // case when one fails.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error);
        const Run run = DailyWithInput(c.arguments, "");
        EXPECT_EQ(run.status, ExitUsage);
        EXPECT_NE(run.err.find(c.error), std::string::npos) << run.err;
    }
    // No Config folder exists afterwards, so usage errors are rejected before anything is written.
    EXPECT_FALSE(std::filesystem::exists(folder / "Config"));
}

TEST_F(NotifyTest, AddingWithoutTheSecretSavesNothing) {
    // Telegram reads two lines, a bot token and then a chat id. The second line here is empty, so
    // the add fails and nothing is saved.
    const Run run = DailyWithInput({"--notify-add", "telegram"}, "123:abc\n\n");
    EXPECT_EQ(run.status, ExitSomeDidNot);
    EXPECT_NE(run.err.find("no Telegram chat id was read from standard input"), std::string::npos)
        << run.err;
    EXPECT_FALSE(std::filesystem::exists(folder / "Config" / "notify.json"));
}

TEST_F(NotifyTest, TheSandboxStandsInForEveryKindKeepsWhatItGotAndShowsIt) {
    const std::string base = settings.gameServer + "/notify/";
    const struct {
        const char* kind;
        std::string secrets; // one a line
        const char* target;  // as the sandbox received it
    } kinds[] = {
        {"pushplus", "pp-sandbox\n", "/notify/pushplus/send"},
        {"serverchan", "SCTsandbox\n", "/notify/serverchan/SCTsandbox.send"},
        {"wecom", "wc-sandbox\n", "/notify/wecom/cgi-bin/webhook/send?key=wc-sandbox"},
        {"dingtalk", "dt-sandbox\n\n", "/notify/dingtalk/robot/send?access_token=dt-sandbox"},
        {"bark", "invalid\n", "/notify/bark/push"},
        {"telegram", "1:tg\n-42\n", "/notify/telegram/bot1:tg/sendMessage"},
        {"ntfy", "topic-sandbox\n\n", "/notify/ntfy/topic-sandbox"},
        {"webhook", base + "webhook/mine\n", "/notify/webhook/mine"},
    };
    for (const auto& k : kinds) {
        std::vector<std::string> arguments{"--notify-add", k.kind};
        // string_view compares the text; comparing the two const char* with != would compare
        // addresses. The webhook gets no --server because its URL is its secret.
        if (std::string_view(k.kind) != "webhook") {
            arguments.insert(arguments.end(), {"--server", base + k.kind});
        }
        ASSERT_EQ(DailyWithInput(arguments, k.secrets).status, ExitAllRan) << k.kind;
    }
    const Run run = DailyWithInput({"--notify-test"}, "");
    // Bark's key "invalid" draws HTTP 400 from the sandbox. That is the only failure, so the
    // status is ExitSomeDidNot.
    EXPECT_EQ(run.status, ExitSomeDidNot);
    EXPECT_EQ(run.out, "1 pushplus: sent\n2 serverchan: sent\n3 wecom: sent\n4 dingtalk: sent\n"
                       "5 bark: failed: HTTP 400: failed to get device token\n6 telegram: sent\n"
                       "7 ntfy: sent\n8 webhook: sent\n");
    const Json::Value received = Parsed(sandbox.GetText("/notify/received.json"));
    // The sandbox keeps requests in the order they were sent, so entry i matches kinds[i]; there
    // are 8 entries.
    ASSERT_EQ(received.size(), std::size(kinds));
    for (Json::ArrayIndex i = 0; i < received.size(); ++i) {
        SCOPED_TRACE(kinds[i].kind);
        EXPECT_EQ(received[i]["kind"].asString(), kinds[i].kind);
        EXPECT_EQ(received[i]["method"].asString(), "POST");
        EXPECT_EQ(received[i]["target"].asString(), kinds[i].target);
    }
    // Entry 6 is ntfy. Its Title header is sent as a base64 UTF-8 encoded-word, because HTTP
    // header values cannot carry the raw text.
    EXPECT_EQ(received[6]["headers"]["Title"].asString(),
              "=?UTF-8?B?" + KorvelSoft::Base64Encode("korvel 测试通知") + "?=");
    const std::string page = sandbox.GetText("/notify");
    EXPECT_NE(page.find("<h2>webhook: POST /notify/webhook/mine</h2>"), std::string::npos) << page;
    // The page lists newest first, so the webhook, sent last, comes before PushPlus, sent first.
    EXPECT_LT(page.find("<h2>webhook:"), page.find("<h2>pushplus:")); // newest first
}

} // namespace
