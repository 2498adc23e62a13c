// SPDX-License-Identifier: GPL-3.0-or-later
// The update service, the requests for tests, saved state, the server and the program itself.
#include "SandboxFixture.h"

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <netinet/in.h>
#include <regex>
#include <spawn.h>
#include <sstream>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// Tests the sandbox service from outside in four ways: through the fixture's HTTP client, through
// raw bytes on a socket of their own (Exchange) where exact request framing matters, by calling
// Service::Handle directly to read the delay it would apply, and by spawning the built program.
// TempDir and WorldWithUpdate give a test its own world, state and help files. Each StartSandbox
// call brings up a sandbox with the given options, so calling it twice over the same state folder
// is how the tests check what survives a restart. StatusLines turns a raw conversation into the
// list of status lines that the raw-socket tests compare.
extern char** environ;

namespace SandboxTesting {
namespace {

namespace fs = std::filesystem;

// A folder of its own for one test, removed afterwards.
class TempDir {
public:
    TempDir() {
        // mkdtemp replaces the trailing XXXXXX in this writable array in place, so the path is
        // copied out of it before the array goes out of scope.
        char name[] = "/tmp/korvel-sandbox-test-XXXXXX";
        path_ = mkdtemp(name);
    }
    ~TempDir() {
        // The error_code overload keeps the destructor from throwing when the folder is already
        // gone or cannot be removed.
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

// The shipped world with its update section replaced, written into dir.
fs::path WorldWithUpdate(const fs::path& dir, const std::string& update) {
    std::ifstream in(KorvelSoft::Sandbox::DefaultWorldFile());
    std::string json((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The shipped world must have an "update" object with no nested braces: the first '}' after
    // the key is taken as its end, and the key together with its whole value is swapped for the
    // new text.
    const std::size_t start = json.find("\"update\"");
    const std::size_t end = json.find('}', start);
    json.replace(start, end + 1 - start, "\"update\": " + update);
    const fs::path file = dir / "world.json";
    std::ofstream(file) << json;
    return file;
}

using SandboxUpdate = SandboxTest;

// Sends the bytes as they are on a connection of their own and returns all the server sends
// back until it closes the connection.
std::string Exchange(int port, const std::string& request) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::string received;
    // A send that writes fewer bytes than the request counts as a failure and yields an empty
    // reply. MSG_NOSIGNAL keeps a closed peer from raising SIGPIPE in the test process.
    if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::send(fd, request.data(), request.size(), MSG_NOSIGNAL) ==
            static_cast<ssize_t>(request.size())) {
        char buffer[4096];
        ssize_t got = 0;
        // Reads until the server closes (recv returns 0) or fails. This is why callers send
        // Connection: close, since otherwise the loop would wait on a kept-alive connection.
        while ((got = ::recv(fd, buffer, sizeof buffer, 0)) > 0) {
            received.append(buffer, static_cast<std::size_t>(got));
        }
    }
    if (fd >= 0) {
        ::close(fd);
    }
    return received;
}

// The status lines of a conversation's replies, in order.
std::vector<std::string> StatusLines(const std::string& replies) {
    std::vector<std::string> lines;
    // Each "HTTP/1.1 " found starts a line that runs up to its CRLF. Searching again from at + 1
    // finds the next reply in a pipelined or multi-reply stream.
    for (std::size_t at = replies.find("HTTP/1.1 "); at != std::string::npos;
         at = replies.find("HTTP/1.1 ", at + 1)) {
        lines.push_back(replies.substr(at, replies.find("\r\n", at) - at));
    }
    return lines;
}

TEST_F(SandboxUpdate, NoticeAnnouncesNothingNewerByDefault) {
    const std::string base = "http://127.0.0.1:" + std::to_string(port);
    // With no update section, both announced versions are 0.0.0.0. Test 200 shows that the 0|0
    // line carries the updater version and the 0|3 line the program version.
    const std::string text = Body("/update.txt");
    EXPECT_EQ(text, "[update]\r\n" + base +
                        "/catalogue.xml\r\n0|0|0.0.0.0\r\n0|3|0.0.0.0\r\n"
                        "[/update]\r\n");
    // The alternate page carries the same section inside a page, with <br/> for line breaks.
    const std::string page = KorvelSoft::Utf16ToUtf8(KorvelSoft::AnsiToUtf16(Body("/update.html")));
    EXPECT_NE(page.find("[update]<br/>" + base +
                        "/catalogue.xml<br/>0|0|0.0.0.0<br/>0|3|0.0.0.0"
                        "<br/>[/update]"),
              std::string::npos)
        << page;

    const std::string catalogue = Body("/catalogue.xml");
    // rfind(..., 0) == 0 checks that the catalogue starts with the XML declaration and the
    // Catalogue element.
    EXPECT_EQ(catalogue.rfind("<?xml version=\"1.0\" encoding=\"utf-8\"?><Catalogue>", 0), 0u);
    EXPECT_TRUE(std::regex_search(
        catalogue, std::regex("<Product Id=\"0\"><Groups><Group Id=\"0\"><Update [^>]*Source=\"" +
                              base + "/download/AutoUpdate.exe\"")))
        << catalogue;
    auto download = Get("/download/AutoUpdate.exe");
    ASSERT_TRUE(download);
    // With no updaterFile in the world, the download address is still announced but answers 404.
    EXPECT_EQ(download->status, 404);
}

TEST_F(SandboxUpdate, AnnouncedVersionsAndUpdaterComeFromTheWorld) {
    TempDir dir;
    // The length 11 keeps the zero byte in the content, so the download check at the end proves
    // the file is served byte for byte and not cut at the first NUL.
    std::ofstream(dir.path() / "AutoUpdate.exe", std::ios::binary)
        << std::string("MZ\0\1updater", 11);
    KorvelSoft::Sandbox::ServiceOptions options;
    options.worldFile = WorldWithUpdate(
        dir.path(),
        R"({"program": "9.1.0.0", "updater": "2.0.0.1", "updaterFile": "AutoUpdate.exe"})");
    StartSandbox(options);
    const std::string text = Body("/update.txt");
    EXPECT_NE(text.find("\r\n0|0|2.0.0.1\r\n0|3|9.1.0.0\r\n"), std::string::npos) << text;
    auto download = Get("/download/AutoUpdate.exe");
    ASSERT_TRUE(download);
    EXPECT_EQ(download->status, 200);
    EXPECT_EQ(download->body, std::string("MZ\0\1updater", 11));
}

TEST_F(SandboxUpdate, HelpPageIsTheProgramsOwnPageAsItIsOnDisk) {
    std::ifstream in(KorvelSoft::Sandbox::DefaultHelpPage(), std::ios::binary);
    const std::string shipped((std::istreambuf_iterator<char>(in)),
                              std::istreambuf_iterator<char>());
    // Guards the premise: the shipped page declares UTF-8, which is what the Content-Type header
    // below is expected to match.
    ASSERT_NE(shipped.find("<meta charset=\"utf-8\">"), std::string::npos);
    auto page = Get("/update/viduz.html");
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 200);
    EXPECT_EQ(page->get_header_value("Content-Type"), "text/html; charset=utf-8");
    EXPECT_EQ(page->body, shipped);

    // Another page, and one that has gone since the start.
    TempDir dir;
    KorvelSoft::Sandbox::ServiceOptions options;
    options.helpPage = dir.path() / "help.html";
    std::ofstream(options.helpPage) << "<p>edited</p>";
    StartSandbox(options);
    // The help page comes from options.helpPage rather than the shipped file.
    EXPECT_EQ(Body("/update/viduz.html"), "<p>edited</p>");
    // Removing the file after the start turns the reply into 404. The page is therefore looked up
    // when asked for, not held from startup.
    fs::remove(options.helpPage);
    page = Get("/update/viduz.html");
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 404);
}

using SandboxControl = SandboxTest;

TEST_F(SandboxControl, ResetBringsBackTheWorldAndEndsLogins) {
    const std::string cookie = Login("10001", "abc123");
    // A fight lowers sp from the world's 65 to 55, so a 10-point cost is what the reset below must
    // undo.
    ASSERT_EQ(Game("cmd=fight&puin=20002", cookie)["result"].asString(), "0");
    ASSERT_EQ(State(10001)["pet"]["sp"].asInt(), 55);

    auto reset = client->Post("/sandbox/reset");
    ASSERT_TRUE(reset);
    EXPECT_EQ(reset->status, 200);
    const Json::Value state = State(10001);
    EXPECT_EQ(state["pet"]["sp"].asInt(), 65);
    EXPECT_EQ(state["fought"].size(), 0u);
    EXPECT_FALSE(state["loggedIn"].asBool());
    // The cookie from before the reset is refused with -5, the same code an expired login gets.
    EXPECT_EQ(Game("cmd=visit&puin=10001&kind=1", cookie)["result"].asString(), "-5");
}

// The switches as `curl -X POST` sends them: without Content-Length, so without a body.
TEST_F(SandboxControl, SwitchesTakeAPostWithoutABody) {
    // Raw bytes are used because the HTTP client library would add its own Content-Length. Each
    // switch must yield exactly one 200 reply, not a 411 or a second status line.
    for (const char* target : {"/sandbox/reset", "/sandbox/quirks?uin=10001&busy=1&delay=0",
                               "/sandbox/expire-after?uin=10002&commands=0"}) {
        SCOPED_TRACE(target);
        EXPECT_EQ(StatusLines(Exchange(port, std::string("POST ") + target +
                                                 " HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                                                 "User-Agent: curl/7.88.1\r\nAccept: */*\r\n"
                                                 "Connection: close\r\n\r\n")),
                  std::vector<std::string>{"HTTP/1.1 200 OK"});
    }
    // The quirk took: the next game command is busy.
    EXPECT_EQ(Game("cmd=visit&puin=10001&kind=1", Login("10001", "abc123"))["result"].asString(),
              "-2");

    // One with a body, which no switch reads, is answered as well.
    EXPECT_EQ(StatusLines(Exchange(port, "POST /sandbox/reset HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                                         "Content-Length: 5\r\nConnection: close\r\n\r\nhello")),
              std::vector<std::string>{"HTTP/1.1 200 OK"});
}

TEST_F(SandboxControl, QuirksMakeTheGameBusyOddlyEscapedOrLoggedOut) {
    const std::string cookie = Login("10001", "abc123");
    const std::string visit = "/cgi-bin/petpk?cmd=visit&puin=10001&kind=1";
    // busy=2 answers the next two game commands with the busy reply. escape=1 changes how later
    // replies escape their text.
    auto busy = client->Post("/sandbox/quirks?uin=10001&busy=2&escape=1");
    ASSERT_TRUE(busy);
    EXPECT_EQ(busy->status, 200);
    // The busy reply is built in UTF-16 and converted to the ANSI code page, because game replies
    // are compared in that encoding.
    const std::string busyReply = KorvelSoft::Utf16ToAnsi(
        u"{\"tip\":\"\\中\",\"msg\":\"系统繁忙，请稍后再试！\",\"result\":\"-2\"}");
    EXPECT_EQ(Body(visit, cookie), busyReply);
    EXPECT_EQ(Body("/cgi-bin/petpk?cmd=fight&puin=20002", cookie), busyReply);
    // The third command is carried out: nothing was spent by the busy ones.
    const std::string odd = Body(visit, cookie);
    // The third command goes through with the odd escape still on, so its reply opens with the
    // escaped msg ahead of baseinfo.
    EXPECT_EQ(odd.rfind(KorvelSoft::Utf16ToAnsi(u"{\"msg\":\"\\中\",\"baseinfo\""), 0), 0u) << odd;
    // sp is still 65 because the fight was answered busy and never carried out.
    EXPECT_EQ(State(10001)["pet"]["sp"].asInt(), 65);

    // expire=1 ends the login at its next command. escape=0 turns the odd escaping off at the same
    // time.
    ASSERT_EQ(client->Post("/sandbox/quirks?uin=10001&escape=0&expire=1")->status, 200);
    EXPECT_EQ(Game("cmd=visit&puin=10001&kind=1", cookie)["result"].asString(), "-5");
    EXPECT_FALSE(State(10001)["loggedIn"].asBool());
    EXPECT_EQ(Game("cmd=visit&puin=10001&kind=1", Login("10001", "abc123"))["result"].asString(),
              "0");

    // A far server: every game reply of the account is held back, until delay=0.
    ASSERT_EQ(client->Post("/sandbox/quirks?uin=10001&delay=200")->status, 200);
    const std::string again = Login("10001", "abc123");
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(Game("cmd=visit&puin=10001&kind=1", again)["result"].asString(), "0");
    // steady_clock is used so that clock changes cannot shorten the measured wait of at least 200
    // ms.
    EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(200));
    // Ended: a reply held back the longest would come after the client (10 s) gave up.
    ASSERT_EQ(client->Post("/sandbox/quirks?uin=10001&delay=30000")->status, 200);
    // 30000 is accepted as the largest delay (30001 is refused below). Setting 0 right after must
    // leave the next command unheld, or the 10 s client would time out.
    ASSERT_EQ(client->Post("/sandbox/quirks?uin=10001&delay=0")->status, 200);
    EXPECT_EQ(Game("cmd=visit&puin=10001&kind=1", again)["result"].asString(), "0");

    for (const char* bad :
         {"/sandbox/quirks?uin=99", "/sandbox/quirks?uin=10001&busy=-1",
          "/sandbox/quirks?uin=10001&busy=x", "/sandbox/quirks?uin=10001&delay=30001"}) {
        SCOPED_TRACE(bad);
        auto reply = client->Post(bad);
        ASSERT_TRUE(reply);
        // Any status of 400 or above passes, since an unknown account and a bad number may be
        // refused with different codes.
        EXPECT_GE(reply->status, 400);
    }
}

TEST_F(SandboxControl, ResetWithABrokenWorldFileKeepsTheState) {
    TempDir dir;
    KorvelSoft::Sandbox::ServiceOptions options;
    // Replacing the update section with {} gives the sandbox a world file of its own that it can
    // read again on reset.
    options.worldFile = WorldWithUpdate(dir.path(), "{}");
    StartSandbox(options);
    const std::string cookie = Login("10001", "abc123");
    ASSERT_EQ(Game("cmd=fight&puin=20002", cookie)["result"].asString(), "0");
    // Overwriting the file after the start makes only the reset read broken JSON.
    std::ofstream(options.worldFile) << "{ broken";
    auto reset = client->Post("/sandbox/reset");
    ASSERT_TRUE(reset);
    // The failed reset answers 500 and keeps both the game state (sp 55 after the fight) and the
    // login.
    EXPECT_EQ(reset->status, 500);
    EXPECT_EQ(State(10001)["pet"]["sp"].asInt(), 55);
    EXPECT_EQ(Game("cmd=visit&puin=10001&kind=1", cookie)["result"].asString(), "0");
}

TEST_F(SandboxControl, StateDirKeepsTheGameAcrossARestart) {
    TempDir dir;
    KorvelSoft::Sandbox::ServiceOptions options;
    options.stateDir = dir.path() / "state";
    StartSandbox(options);
    std::string cookie = Login("10001", "abc123");
    ASSERT_EQ(Game("cmd=fight&puin=20002", cookie)["result"].asString(), "0");
    ASSERT_EQ(Game("cmd=get", cookie)["result"].asString(), "0");
    // Besides the fight above, this runs a command of every kind whose state is saved. The checks
    // on before then confirm that each left a mark worth comparing after the restart.
    ASSERT_EQ(Game("cmd=fight&uin=30001", cookie)["result"].asString(), "0");
    ASSERT_EQ(Game("cmd=award&op=1&type=0", cookie)["ret"].asInt(), 0);
    ASSERT_EQ(Game("cmd=task&sub=4&id=101", cookie)["result"].asString(), "0");
    const std::string gift = Game("cmd=dailygift", cookie)["daren"]["key"].asString();
    ASSERT_EQ(Game("cmd=dailygift&op=draw&key=" + gift, cookie)["result"].asString(), "0");
    ASSERT_EQ(Game("cmd=use&selfuin=10001&id=3301", cookie)["result"].asString(), "0");
    ASSERT_EQ(Game("cmd=dailychest&op=open&type=2", cookie)["result"].asString(), "0");
    ASSERT_EQ(Game("cmd=wish&sub=6", cookie)["result"].asString(), "0");
    ASSERT_EQ(Game("cmd=newAct&subtype=114&op=1", cookie)["result"].asString(), "0");
    ASSERT_EQ(Game("cmd=liveness&giftbagid=1&action=1", cookie)["result"].asString(), "0");
    ASSERT_EQ(Game("cmd=cargo&op=14&passerby_uin=20002", cookie)["result"].asString(), "0");
    ASSERT_EQ(Game("cmd=factionmine&op=start&floor=2&mode=3", cookie)["result"].asString(), "0");
    ASSERT_EQ(Game("cmd=factionmine&op=fight", cookie)["result"].asString(), "0");
    ASSERT_EQ(Game("cmd=mappush&type=1&npcid=102", cookie)["result"].asString(), "0");
    const Json::Value before = State(10001);
    ASSERT_EQ(before["lilian"]["energy"].asInt(), 40);
    ASSERT_FALSE(before["activities"]["clawFree"].asBool());
    ASSERT_EQ(before["dungeons"]["cargoFeeds"].size(), 1u);
    ASSERT_EQ(before["dungeons"]["mineRecords"].size(), 1u);

    // A second start over the same stateDir must load state.json written by the first.
    StartSandbox(options);
    const Json::Value after = State(10001);
    for (const char* key :
         {"pet", "fought", "potions", "sparred", "dailyGiftsDrawn", "signedIn", "signInDays",
          "tasksClaimed", "claims", "activities", "dungeons", "lilian"}) {
        SCOPED_TRACE(key);
        EXPECT_EQ(after[key], before[key]);
    }
    EXPECT_FALSE(after["claims"]["wishChest"].asBool());
    EXPECT_TRUE(after["signedIn"].asBool());
    // The game state is restored but logins are not, so cookies from before need a new login.
    EXPECT_FALSE(after["loggedIn"].asBool()) << "logins are not kept";

    // A state saved before the daily tasks existed is taken, with the world's daily state; one
    // whose daily state is of the wrong kind is not.
    Json::Value saved;
    {
        std::ifstream in(options.stateDir / "state.json");
        std::stringstream text;
        text << in.rdbuf();
        // The saved file is read back as JSON so that keys can be removed to imitate an older
        // state.
        saved = ParseJson(text.str());
    }
    for (const std::string& uin : saved["accounts"].getMemberNames()) {
        for (const char* key : {"sparred", "dailyGiftsDrawn", "signedIn", "signInDays",
                                "tasksClaimed", "claims", "activities"}) {
            // Strips the daily keys from every account, leaving the pet, fights and dungeons as
            // they were.
            saved["accounts"][uin].removeMember(key);
        }
    }
    std::ofstream(options.stateDir / "state.json")
        << Json::writeString(Json::StreamWriterBuilder(), saved);
    StartSandbox(options);
    const Json::Value older = State(10001);
    EXPECT_EQ(older["pet"], before["pet"]);
    // The daily values fall back to the world's own (not signed in, 2 sign-in days, no spars),
    // while the pet saved above is kept.
    EXPECT_FALSE(older["signedIn"].asBool());
    EXPECT_EQ(older["signInDays"].asInt(), 2);
    EXPECT_EQ(older["sparred"].size(), 0u);
    EXPECT_TRUE(older["claims"]["wishChest"].asBool());
    Json::Value badClaims = saved;
    badClaims["accounts"]["10001"]["claims"] = before["claims"];
    // A string where a number belongs inside claims makes the file unfit. It is built from the
    // older file, so that is the only fault it carries.
    badClaims["accounts"]["10001"]["claims"]["bag"][0]["num"] = "2";
    const std::string wrongClaims = Json::writeString(Json::StreamWriterBuilder(), badClaims);
    EXPECT_TRUE(older["activities"]["clawFree"].asBool());
    // A text where a boolean belongs is the second unfit kind.
    saved["accounts"]["10001"]["signedIn"] = "yes";
    const std::string wrongKind = Json::writeString(Json::StreamWriterBuilder(), saved);

    // A saved state that does not fit is ignored and the world's own state is served.
    for (const std::string& file :
         {std::string(R"({"accounts": {"10001": {}}})"),
          std::string(R"({"accounts": {"10001": {"pet": [1], "fought": "x", "potions": 3}}})"),
          std::string("[1]"), std::string("{"), wrongKind, wrongClaims}) {
        SCOPED_TRACE(file);
        std::ofstream(options.stateDir / "state.json") << file;
        StartSandbox(options);
        // Each file is rejected as a whole: 65 is the world's sp, not the saved 55.
        EXPECT_EQ(State(10001)["pet"]["sp"].asInt(), 65);
    }
}

// A saved session is what a player keeps for months: over the same state folder it outlives a
// restart, and so does its end; a reset forgets it, and without a state folder a restart does.
TEST_F(SandboxControl, SavedSessionsOutliveARestartOverTheSameStateFolder) {
    TempDir dir;
    KorvelSoft::Sandbox::ServiceOptions options;
    options.stateDir = dir.path() / "state";
    StartSandbox(options);
    // The session cookie is the first line of the reply body. An empty string is returned when no
    // reply came.
    const auto newSession = [this](const char* uin) {
        auto reply = client->Post(std::string("/sandbox/new-session?uin=") + uin);
        EXPECT_TRUE(reply && reply->status == 200);
        return reply ? reply->body.substr(0, reply->body.find('\n')) : std::string();
    };
    const auto takes = [this](const std::string& cookie) {
        return Game("cmd=visit&puin=10001&kind=1", cookie)["result"].asString() == "0";
    };
    const std::string kept = newSession("10001");
    const std::string ended = newSession("10002");
    ASSERT_TRUE(takes(kept));
    // Expiring 10002's session is saved too, so after the restart the ended cookie must stay
    // refused.
    ASSERT_EQ(client->Post("/sandbox/expire-session?uin=10002")->status, 200);

    StartSandbox(options);
    EXPECT_TRUE(takes(kept));
    EXPECT_FALSE(takes(ended));
    const fs::path file = options.stateDir / "sessions.json";
    // The sessions file is readable and writable by its owner alone, with no group or other bits.
    EXPECT_EQ(fs::status(file).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);

    // A file that is no sessions file is ignored: the sandbox starts, with no session.
    std::ofstream(file) << R"({"sessions": [{"accessToken": 5}]})";
    StartSandbox(options);
    EXPECT_FALSE(takes(kept));

    const std::string again = newSession("10001");
    // The reset drops sessions from the state folder as well, so the restart after it finds none.
    ASSERT_EQ(client->Post("/sandbox/reset")->status, 200);
    StartSandbox(options);
    EXPECT_FALSE(takes(again)) << "a reset forgets them";

    // Without a stateDir, sessions live only in memory and a restart loses them.
    StartSandbox(KorvelSoft::Sandbox::ServiceOptions{});
    const std::string unkept = newSession("10001");
    StartSandbox(KorvelSoft::Sandbox::ServiceOptions{});
    EXPECT_FALSE(takes(unkept));
}

TEST_F(SandboxControl, DelaySwitchHoldsBackEveryGameReplyOfEveryAccount) {
    const std::string first = Login("10001", "abc123");
    const std::string second = Login("10002", "letmein");
    const auto delay = [this](const std::string& cookie, const std::string& query) {
        // Handle reports the delay in delayMs without sleeping, so these checks run at once.
        return service->Handle({"GET", "/cgi-bin/petpk?" + query, cookie}).delayMs;
    };
    EXPECT_EQ(delay(first, "cmd=get"), 0);
    ASSERT_EQ(client->Post("/sandbox/delay?ms=150")->status, 200);
    for (const auto& [cookie, query] :
         {std::pair{first, "cmd=visit&puin=10001&kind=1"}, std::pair{second, "cmd=dailygift"},
          std::pair{std::string(), "cmd=get"}}) {
        SCOPED_TRACE(query);
        EXPECT_EQ(delay(cookie, query), 150);
    }
    EXPECT_EQ(service->Handle({"GET", "/sandbox/state?uin=10001", ""}).delayMs, 0)
        << "only game replies";
    // An account's own longer delay wins for that account.
    ASSERT_EQ(client->Post("/sandbox/quirks?uin=10002&delay=400")->status, 200);
    // 10002's own 400 ms is larger than the global 150, so it wins for 10002. 10001 keeps 150.
    EXPECT_EQ(delay(second, "cmd=get"), 400);
    EXPECT_EQ(delay(first, "cmd=get"), 150);

    for (const char* bad : {"/sandbox/delay", "/sandbox/delay?ms=-1", "/sandbox/delay?ms=30001",
                            "/sandbox/delay?ms=1x"}) {
        SCOPED_TRACE(bad);
        auto reply = client->Post(bad);
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->status, 400);
    }
    EXPECT_EQ(Get("/sandbox/delay?ms=5")->status, 405);
    ASSERT_EQ(client->Post("/sandbox/delay?ms=0")->status, 200);
    EXPECT_EQ(delay(first, "cmd=get"), 0);
    ASSERT_EQ(client->Post("/sandbox/delay?ms=90")->status, 200);
    // A reset clears the global delay as well as the game state.
    ASSERT_EQ(client->Post("/sandbox/reset")->status, 200);
    EXPECT_EQ(delay(first, "cmd=get"), 0) << "a reset ends it";
}

TEST_F(SandboxControl, StateOfAnUnknownAccountIsNotFound) {
    // 20001 is one of the world's people, not an account, so it has no state. A missing uin and an
    // unknown path are also 404.
    for (const char* target : {"/sandbox/state?uin=20001", "/sandbox/state", "/nothing"}) {
        SCOPED_TRACE(target);
        auto reply = Get(target);
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->status, 404);
    }
    auto wrongMethod = client->Post("/check?uin=10001");
    ASSERT_TRUE(wrongMethod);
    // /check exists only for GET, so a POST to it gets 405 rather than 404.
    EXPECT_EQ(wrongMethod->status, 405);
}

TEST(SandboxServer, ListensOnLoopbackOnly) {
    KorvelSoft::Sandbox::Service service(KorvelSoft::Sandbox::ServiceOptions{});
    // Any host that is not loopback is refused at Bind with -1. That includes the wildcard, a
    // private address, a name and an empty string.
    for (const char* host : {"0.0.0.0", "192.168.1.1", "example.org", ""}) {
        SCOPED_TRACE(host);
        KorvelSoft::Sandbox::Server server(service);
        EXPECT_EQ(server.Bind(host, 0), -1);
    }
    EXPECT_TRUE(KorvelSoft::Sandbox::IsLoopbackHost("127.0.0.1"));
    EXPECT_TRUE(KorvelSoft::Sandbox::IsLoopbackHost("127.1.2.3"));
    EXPECT_TRUE(KorvelSoft::Sandbox::IsLoopbackHost("::1"));
}

// A second server on a port in use is refused, not given half of the connections; a server
// started again on the port it just served on binds, although that run's connections linger.
TEST(SandboxServer, BusyPortIsRefusedAndAFreedOneTakenAgain) {
    KorvelSoft::Sandbox::Service service(KorvelSoft::Sandbox::ServiceOptions{});
    auto first = std::make_unique<KorvelSoft::Sandbox::Server>(service);
    const int port = first->Start("127.0.0.1", 0);
    ASSERT_GT(port, 0);
    KorvelSoft::Sandbox::Server second(service);
    std::string failure;
    // The optional third argument receives the reason for the failure, and this text is checked.
    EXPECT_EQ(second.Bind("127.0.0.1", port, &failure), -1);
    EXPECT_EQ(failure, "the port is in use");

    // The server ends this connection, so its side lingers in TIME_WAIT after the stop.
    const std::string reply =
        Exchange(port, "GET /update.txt HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
    ASSERT_EQ(StatusLines(reply), std::vector<std::string>{"HTTP/1.1 200 OK"});
    // Destroying the server stops it, leaving the connection above in TIME_WAIT on the server's
    // side.
    first.reset();
    KorvelSoft::Sandbox::Server again(service);
    // Binding the same port again returns that port. failure is printed if it does not.
    EXPECT_EQ(again.Bind("127.0.0.1", port, &failure), port) << failure;
}

TEST_F(SandboxControl, ConcurrentPlayersKeepTheirOwnState) {
    const std::pair<std::string, std::string> accounts[] = {{"10001", "abc123"},
                                                            {"10002", "letmein"}};
    std::string cookies[2];
    for (int i = 0; i < 2; ++i) {
        cookies[i] = Login(accounts[i].first, accounts[i].second);
    }
    // Six fights per player. From 65 sp at 10 per fight, 10001 ends at 65 - 60 = 5, and its fought
    // list must hold exactly its own six targets.
    const std::vector<int> targets[2] = {{20002, 20003, 20004, 20005, 20006, 20007},
                                         {20001, 20003, 20005, 20007, 20009, 20011}};
    std::atomic<int> successes{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 2; ++i) {
        for (const int target : targets[i]) {
            threads.emplace_back([&, i, target] {
                // Each thread uses its own client and connection, so requests from both players
                // reach the server at the same time.
                httplib::Client own("127.0.0.1", port);
                httplib::Headers headers{{"Cookie", cookies[i]}};
                auto reply =
                    own.Get("/cgi-bin/petpk?cmd=fight&puin=" + std::to_string(target), headers);
                if (reply && reply->body.find("\"result\":\"0\"") != std::string::npos) {
                    ++successes;
                }
                // An unrelated request from the same cookie is mixed in between the fights. Its
                // reply is not checked.
                own.Get("/getimage?uin=10003", headers);
            });
        }
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(successes.load(), 12);
    EXPECT_EQ(State(10001)["pet"]["sp"].asInt(), 5);
    EXPECT_EQ(State(10002)["pet"]["sp"].asInt(), 20);
    EXPECT_EQ(State(10001)["fought"].size(), 6u);
}

// The program on a port another sandbox serves: one line saying so and exit status 1, within a
// few seconds (a program that shared the port would serve on and be stopped here).
TEST(SandboxProgram, BusyPortEndsItWithOneLine) {
    KorvelSoft::Sandbox::Service service(KorvelSoft::Sandbox::ServiceOptions{});
    KorvelSoft::Sandbox::Server holder(service);
    const int port = holder.Start("127.0.0.1", 0);
    ASSERT_GT(port, 0);

    int err[2];
    // O_CLOEXEC keeps the pipe out of other children. The dup2 onto fd 2 below clears the flag on
    // the child's stderr copy.
    ASSERT_EQ(pipe2(err, O_CLOEXEC), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    std::string exe = KORVEL_SANDBOX_EXE;
    std::string portArg = "--port", number = std::to_string(port);
    char* argv[] = {exe.data(), portArg.data(), number.data(), nullptr};
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv, environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    // The parent's write end must be closed, or the read loop below would never see end of file.
    close(err[1]);

    int status = 0;
    pid_t ended = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // Polls every 20 ms for up to 20 s. A child still running means it is serving, so it is killed
    // and the test fails.
    while ((ended = waitpid(pid, &status, WNOHANG)) == 0 &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (ended == 0) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        close(err[0]);
        FAIL() << "the sandbox served on a port in use";
    }
    std::string said;
    char buffer[512];
    ssize_t got = 0;
    // The child has exited, so reading until 0 collects all of its stderr.
    while ((got = read(err[0], buffer, sizeof buffer)) > 0) {
        said.append(buffer, static_cast<std::size_t>(got));
    }
    close(err[0]);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_TRUE(said.starts_with("korvel-sandbox: cannot listen on 127.0.0.1 port ")) << said;
    EXPECT_TRUE(said.ends_with(": the port is in use\n")) << said;
    // Exactly one newline in total, so nothing else was printed besides the one line.
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
}

// The program: prints its address first, serves, and ends cleanly on SIGTERM.
TEST(SandboxProgram, PrintsItsAddressAndStopsOnSigterm) {
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    // This pipe has no O_CLOEXEC, so the child's copy of the read end is closed explicitly.
    posix_spawn_file_actions_addclose(&actions, out[0]);
    std::string exe = KORVEL_SANDBOX_EXE;
    std::string portArg = "--port", zero = "0";
    char* argv[] = {exe.data(), portArg.data(), zero.data(), nullptr};
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv, environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);

    std::string line;
    char c = 0;
    // Reads one byte at a time up to the first newline, so that only the address line is taken.
    while (read(out[0], &c, 1) == 1 && c != '\n') {
        line.push_back(c);
    }
    close(out[0]);
    std::smatch match;
    const bool printed =
        std::regex_match(line, match, std::regex(R"(listening on http://127\.0\.0\.1:(\d+))"));
    EXPECT_TRUE(printed) << line;
    if (printed) {
        httplib::Client probe("127.0.0.1", std::stoi(match[1]));
        auto reply = probe.Get("/check?uin=10001&appid=46000101&r=0.5000000000000000");
        ASSERT_TRUE(reply);
        // Only the start of the reply to /check is compared.
        EXPECT_EQ(reply->body.rfind("ptui_checkVC('0','!", 0), 0u);
    }
    kill(pid, SIGTERM);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    // SIGTERM must lead to a normal exit with status 0, not death by signal.
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

} // namespace
} // namespace SandboxTesting
