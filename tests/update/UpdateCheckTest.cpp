// SPDX-License-Identifier: GPL-3.0-or-later
// The start-up update check end to end: notice sources, catalogue and updater download served by
// a local server, the updater file in a "Config" folder of a fresh current folder, real signed
// updaters, and the process start recorded. The program being checked is the fake program of
// the tests: FileVersion 1.2.0.4, ProductName "Korvel乐斗助手".
#include "update/Updateexe.h"

#include "CheckFixtures.h"
#include "platform/Process.h"
#include "platform/Text.h"
#include "support/RecordingServer.h"

#include <algorithm>
#include <arpa/inet.h>
#include <chrono>
#include <functional>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace KorvelSoft;
using namespace KorvelSoft::Update;
using namespace UpdateTest;
namespace fs = std::filesystem;

namespace {

// A start as the system would see it: the bytes of the program at the path it was given, read
// at the moment of the start, and the argument vector.
struct Start {
    ByteVector program;
    std::vector<std::string> arguments;
};

// An address on 127.0.0.1 where nothing listens: the port was bound and released.
std::string RefusedAddress() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    EXPECT_EQ(::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length), 0);
    ::close(fd);
    return "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/update.txt";
}

const std::string ProductNameAnsi = "Korvel\xc0\xd6\xb6\xb7\xd6\xfa\xca\xd6"; // in code page 936

class UpdateCheck : public ::testing::Test {
protected:
    void SetUp() override {
        KORVEL_NEED_SIGNED_FIXTURES();
        folder_ = fs::path(::testing::TempDir()) /
                  ("korvel-update-" + std::to_string(getpid()) + "-" +
                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(folder_);
        fs::create_directories(folder_);
        previous_ = fs::current_path();
        fs::current_path(folder_);

        env_.settings.updaterPublisher = Publisher;
        env_.settings.updaterTrustAnchors = Signed("anchors.pem").string();
        env_.start = [this](const std::string& path, const std::vector<std::string>& arguments) {
            starts_.push_back({ReadBytes(path), arguments});
            return true;
        };
    }
    void TearDown() override {
        if (!previous_.empty()) {
            fs::current_path(previous_);
            fs::remove_all(folder_);
        }
    }

    std::string Url(const std::string& path) const { return server_.Address() + path; }

    // A notice section as the maker writes it, with the catalogue on the test server.
    std::string Section(const std::string& program, const std::string& updater) const {
        return "[update]<br>" + Url("/catalog.xml") + "<br>0|0|" + updater + "<br>0|3|" + program +
               "|new<br>[/update]";
    }
    void ServeNotice(const std::string& path, const std::string& text) {
        server_.Reply(path, text, "text/plain");
    }
    void ServeCatalogue() {
        server_.Reply("/catalog.xml",
                      "<?xml version=\"1.0\"?><Catalog><Product Id=\"0\"><Groups><Group Id=\"0\">"
                      "<Update Source=\"" +
                          Url("/AutoUpdate.exe") + "\"/></Group></Groups></Product></Catalog>",
                      "text/xml");
    }
    void ServeUpdater(const std::string& fixture) {
        const ByteVector bytes = ReadBytes(Signed(fixture));
        server_.Reply("/AutoUpdate.exe", std::string(bytes.begin(), bytes.end()),
                      "application/octet-stream");
    }
    static void InstallUpdater(const std::string& fixture) {
        fs::create_directories("Config");
        fs::copy_file(Signed(fixture), "Config/AutoUpdate.exe",
                      fs::copy_options::overwrite_existing);
    }
    static ByteVector InstalledUpdater() { return ReadBytes("Config/AutoUpdate.exe"); }

    void Run(const std::vector<std::string>& sources) {
        CheckUpdate(0, 3, Utf8ToUtf16(KORVEL_FAKE_PROGRAM), sources, env_, &ended_);
    }

    std::size_t Requests(const std::string& path) const {
        std::size_t count = 0;
        for (const auto& request : server_.Requests()) {
            count += request.path == path ? 1 : 0;
        }
        return count;
    }

    std::vector<std::string> Expected(const std::string& latest) const {
        return {"Config/AutoUpdate.exe",
                "0",
                "3",
                "1.2.0.4",
                latest,
                ProductNameAnsi,
                "update_fake_program",
                Url("/catalog.xml")};
    }
    void ExpectOneStart(const std::string& latest, const std::string& updater = "good-sha256.exe") {
        ASSERT_EQ(starts_.size(), 1u);
        EXPECT_EQ(ended_.kind, FailureKind::None) << Utf16ToUtf8(ended_.text);
        EXPECT_TRUE(starts_[0].program == ReadBytes(Signed(updater)));
        EXPECT_EQ(starts_[0].arguments, Expected(latest));
    }

    Testing::RecordingServer server_;
    UpdateEnvironment env_;
    std::vector<Start> starts_;
    Failure ended_; // what ended the last Run early
    fs::path folder_;
    fs::path previous_;
};

} // namespace

TEST_F(UpdateCheck, TakesTheNoticeFromTheSecondSourceWhenTheFirstIsUnreachable) {
    InstallUpdater("good-sha256.exe");
    ServeNotice("/update.txt", "<html><body>" + Section("1.2.0.5", "1.0.0.2") + "</body></html>");
    Run({RefusedAddress(), Url("/update.txt")});
    ExpectOneStart("1.2.0.5");
    // The updater is current: the catalogue is not asked.
    EXPECT_EQ(Requests("/catalog.xml"), 0u);
}

TEST_F(UpdateCheck, StopsAtTheFirstSourceThatHoldsTheNotice) {
    InstallUpdater("good-sha256.exe");
    ServeNotice("/a.html", Section("1.3", "1.0.0.2"));
    ServeNotice("/b.txt", Section("9.9", "1.0.0.2"));
    Run({Url("/a.html"), Url("/b.txt")});
    ExpectOneStart("1.3");
    EXPECT_EQ(Requests("/b.txt"), 0u);
}

TEST_F(UpdateCheck, CutsTheSectionAcrossTheTextsOfTwoSources) {
    InstallUpdater("good-sha256.exe");
    // Neither text holds the notice alone; the program version itself is split between them.
    ServeNotice("/a.html", "<p>[update]<BR>" + Url("/catalog.xml") + "<BR>0|0|1.0.0.2<Br/>0|3|1.2");
    ServeNotice("/b.txt", ".0.5|new<BR>[/update]</p>");
    Run({Url("/a.html"), Url("/b.txt")});
    ExpectOneStart("1.2.0.5");
}

TEST_F(UpdateCheck, DoesNothingWhenNoSourceHoldsTheNotice) {
    ServeNotice("/a.html", "<p>[update]" + Url("/catalog.xml") + " 0|3|1.2.0.5</p>");
    server_.Reply("/b.txt", Section("1.2.0.5", "1.0.0.2"), "text/plain", 404);
    Run({Url("/a.html"), Url("/b.txt"), RefusedAddress()});
    EXPECT_TRUE(starts_.empty());
    EXPECT_EQ(ended_.kind, FailureKind::Transport); // the last source's failure
    EXPECT_EQ(Requests("/catalog.xml"), 0u);
    EXPECT_TRUE(fs::is_directory("Config"));
    // Made for the user alone: the account file is kept there too.
    EXPECT_EQ(fs::status("Config").permissions() & fs::perms::all, fs::perms::owner_all);
    EXPECT_FALSE(fs::exists("Config/AutoUpdate.exe"));

    Run({});
    EXPECT_TRUE(starts_.empty());
    EXPECT_EQ(ended_.kind, FailureKind::BadData);
}

TEST_F(UpdateCheck, StartsTheUpdaterOnlyWhenTheProgramIsOlderThanAnnounced) {
    InstallUpdater("good-sha256.exe");
    struct Case {
        std::string announced; // empty: the notice has no token for the program
        bool starts;
    };
    const Case cases[] = {{"1.2.0.4", false}, {"1.2.0.3", false}, {"1.1.9.9", false},
                          {"1.2.0.5", true},  {"1.10", true},     {"", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.announced);
        starts_.clear();
        ServeNotice("/update.txt", c.announced.empty()
                                       ? "[update]" + Url("/catalog.xml") + " 0|0|1.0.0.2[/update]"
                                       : Section(c.announced, "1.0.0.2"));
        Run({Url("/update.txt")});
        if (c.starts) {
            ExpectOneStart(c.announced);
        } else {
            EXPECT_TRUE(starts_.empty());
            EXPECT_EQ(ended_.kind, FailureKind::None); // up to date is no failure
        }
    }
}

TEST_F(UpdateCheck, AnUpToDateUpdaterIsNotDownloadedAgainAnOutdatedOneIs) {
    InstallUpdater("good-sha256.exe"); // FileVersion 1.0.0.2
    ServeCatalogue();
    ServeUpdater("good-sha1.exe");
    ServeNotice("/update.txt", Section("1.2.0.4", "1.0.0.2"));
    Run({Url("/update.txt")});
    EXPECT_EQ(Requests("/catalog.xml"), 0u);
    EXPECT_EQ(Requests("/AutoUpdate.exe"), 0u);
    EXPECT_EQ(InstalledUpdater(), ReadBytes(Signed("good-sha256.exe")));

    // An outdated one is downloaded again; this download is no newer, so it is not kept.
    ServeNotice("/update.txt", Section("1.2.0.4", "1.0.0.3"));
    Run({Url("/update.txt")});
    EXPECT_EQ(Requests("/catalog.xml"), 1u);
    EXPECT_EQ(Requests("/AutoUpdate.exe"), 1u);
    EXPECT_EQ(InstalledUpdater(), ReadBytes(Signed("good-sha256.exe")));
    EXPECT_TRUE(starts_.empty()); // the program itself is current
}

TEST_F(UpdateCheck, ARefreshedUpdaterIsKeptOnlyWhenItCarriesAtLeastTheAnnouncedVersion) {
    struct Case {
        std::string announced;
        std::string served; // a fixture; every signed one is version 1.0.0.2
        bool kept;
    };
    const Case cases[] = {
        {"1.0.0.2", "good-sha256.exe", true},  {"1.0.0.1", "good-sha256.exe", true},
        {"1.0", "good-sha256.exe", true},      {"1.0.0.02", "good-sha256.exe", true},
        {"1.0.0.3", "good-sha256.exe", false}, {"1.1", "good-sha256.exe", false},
        {"1.0.0.2", "anchors.pem", false}, // no version at all
    };
    const ByteVector old = {'o', 'l', 'd'};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.announced + " announced, " + c.served + " served");
        // An updater without a version is always refreshed.
        fs::create_directories("Config");
        WriteBytes("Config/AutoUpdate.exe", old);
        ServeCatalogue();
        ServeUpdater(c.served);
        ServeNotice("/update.txt", Section("1.2.0.4", c.announced));
        Run({Url("/update.txt")});
        EXPECT_EQ(InstalledUpdater(), c.kept ? ReadBytes(Signed(c.served)) : old);
        EXPECT_EQ(std::distance(fs::directory_iterator("Config"), fs::directory_iterator()), 1);
    }
}

TEST_F(UpdateCheck, ANoticeWithoutAnUpdaterVersionLeavesTheUpdaterFileAsItIs) {
    InstallUpdater("good-sha256.exe"); // FileVersion 1.0.0.2
    const ByteVector installed = InstalledUpdater();
    ServeCatalogue();
    // No "0|0|" token: the program's line alone.
    ServeNotice("/update.txt",
                "[update]<br>" + Url("/catalog.xml") + "<br>0|3|1.2.0.5|new<br>[/update]");
    const std::string junk = "not a program"; // 13 bytes of text
    for (const std::string& served : {std::string("older.exe"), junk}) {
        SCOPED_TRACE(served);
        starts_.clear();
        if (served == junk) {
            server_.Reply("/AutoUpdate.exe", junk, "application/octet-stream");
        } else {
            ServeUpdater(served); // signed by our publisher, FileVersion 1.0.0.1
        }
        Run({Url("/update.txt")});
        EXPECT_EQ(InstalledUpdater(), installed); // byte for byte
        ExpectOneStart("1.2.0.5");
    }
    EXPECT_EQ(Requests("/AutoUpdate.exe"), 0u);

    // Nor is one fetched for a data folder without an updater file.
    fs::remove("Config/AutoUpdate.exe");
    Run({Url("/update.txt")});
    EXPECT_FALSE(fs::exists("Config/AutoUpdate.exe"));
    EXPECT_EQ(Requests("/AutoUpdate.exe"), 0u);
}

TEST_F(UpdateCheck, ADownloadedUpdaterIsWrittenOnlyWhenItIsOurSignedUpdaterAndNotOlder) {
    struct Case {
        std::string installed; // a fixture; empty: no updater file
        std::string announced;
        std::string served; // a fixture, or text that is no program
        bool written;
    };
    const Case cases[] = {
        // Refused before anything is written, where no updater file was.
        {"", "1.0.0.2", "unsigned.exe", false},
        {"", "1.0.0.2", "good-sha1.exe", false},
        {"", "1.0.0.2", "other-publisher.exe", false},
        {"", "1.0.0.2", "other-ca.exe", false},
        {"", "1.0.0.2", "other-product.exe", false},   // signed, another ProductName
        {"", "1.0.0.2", "other-file-name.exe", false}, // signed, another OriginalFilename
        {"", "1.0.0.2", "older.exe", false},
        {"", "1.0.0.2", "no program at all", false},
        // Or over an older one, which stays as it was.
        {"older.exe", "1.0.0.2", "other-product.exe", false},
        {"older.exe", "1.0.0.2", "unsigned.exe", false},
        {"good-sha256.exe", "1.0.0.3", "older.exe", false},
        // Taken: signed by our publisher, our updater, at least the announced version.
        {"", "1.0.0.1", "older.exe", true},
        {"", "1.0.0.2", "good-sha256.exe", true},
        {"older.exe", "1.0.0.2", "good-sha256.exe", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE((c.installed.empty() ? "none" : c.installed) + " installed, " + c.announced +
                     " announced, " + c.served + " served");
        fs::remove_all("Config");
        if (!c.installed.empty()) {
            InstallUpdater(c.installed);
        }
        server_.Clear();
        ServeCatalogue();
        if (fs::exists(Signed(c.served))) {
            ServeUpdater(c.served);
        } else {
            server_.Reply("/AutoUpdate.exe", c.served, "application/octet-stream");
        }
        ServeNotice("/update.txt", Section("1.2.0.4", c.announced));
        Run({Url("/update.txt")});
        ASSERT_EQ(Requests("/AutoUpdate.exe"), 1u);
        if (c.written) {
            EXPECT_EQ(InstalledUpdater(), ReadBytes(Signed(c.served)));
        } else if (c.installed.empty()) {
            EXPECT_FALSE(fs::exists("Config/AutoUpdate.exe"));
        } else {
            EXPECT_EQ(InstalledUpdater(), ReadBytes(Signed(c.installed)));
        }
        // No temporary file is left beside it.
        EXPECT_EQ(std::distance(fs::directory_iterator("Config"), fs::directory_iterator()),
                  c.written || !c.installed.empty() ? 1 : 0);
    }
}

TEST_F(UpdateCheck, AMissingUpdaterIsDownloadedWholeVerifiedAndStarted) {
    ServeCatalogue();
    ServeUpdater("good-sha256.exe");
    ServeNotice("/update.txt", Section("1.2.0.5", "1.0.0.2"));
    Run({Url("/update.txt")});
    EXPECT_EQ(InstalledUpdater(), ReadBytes(Signed("good-sha256.exe")));
    EXPECT_NE(fs::status("Config/AutoUpdate.exe").permissions() & fs::perms::owner_exec,
              fs::perms::none);
    // Nothing but the updater is left in the folder (no temporary file).
    EXPECT_EQ(std::distance(fs::directory_iterator("Config"), fs::directory_iterator()), 1);
    ExpectOneStart("1.2.0.5");
}

TEST_F(UpdateCheck, AFailingCatalogueOrDownloadIsTriedFourTimesAndWritesNothing) {
    ServeNotice("/update.txt", Section("1.2.0.5", "1.0.0.2"));
    server_.Reply("/catalog.xml", "busy", "text/plain", 503);
    Run({Url("/update.txt")});
    EXPECT_EQ(Requests("/catalog.xml"), 4u);
    EXPECT_EQ(Requests("/AutoUpdate.exe"), 0u);
    EXPECT_FALSE(fs::exists("Config/AutoUpdate.exe"));
    EXPECT_TRUE(starts_.empty());
    EXPECT_EQ(ended_.kind, FailureKind::Unreadable); // no updater to check
    Failure failure;
    server_.Clear();
    EXPECT_EQ(GetUpdaterSource(Utf8ToUtf16(Url("/catalog.xml")), env_, &failure), u"");
    EXPECT_EQ(failure.kind, FailureKind::HttpStatus);

    // A catalogue that does not parse is a failed load as well; one without the element is not.
    server_.Clear();
    server_.Reply("/catalog.xml", "<?xml version=\"1.0\"?><Catalog>", "text/xml");
    EXPECT_EQ(GetUpdaterSource(Utf8ToUtf16(Url("/catalog.xml")), env_, &failure), u"");
    EXPECT_EQ(failure.kind, FailureKind::BadData);
    EXPECT_EQ(Requests("/catalog.xml"), 4u);
    server_.Clear();
    server_.Reply("/catalog.xml", "<?xml version=\"1.0\"?><Catalog/>", "text/xml");
    EXPECT_EQ(GetUpdaterSource(Utf8ToUtf16(Url("/catalog.xml")), env_), u"");
    EXPECT_EQ(Requests("/catalog.xml"), 1u);

    // The download fails four times: the updater already there is left as it was, and since it
    // is signed it is still started for the newer program.
    server_.Clear();
    ServeCatalogue();
    server_.Reply("/AutoUpdate.exe", "gone", "text/plain", 404);
    InstallUpdater("good-sha256.exe");
    ServeNotice("/update.txt", Section("1.2.0.5", "1.0.0.3"));
    Run({Url("/update.txt")});
    EXPECT_EQ(Requests("/AutoUpdate.exe"), 4u);
    EXPECT_EQ(InstalledUpdater(), ReadBytes(Signed("good-sha256.exe")));
    ExpectOneStart("1.2.0.5");
}

TEST_F(UpdateCheck, DownloadFileWithoutAnAddressWritesNothing) {
    for (const std::u16string address : {u"0", u""}) {
        Failure failure;
        EXPECT_EQ(DownloadFile(u"target.exe", address, env_, &failure), -1);
        EXPECT_EQ(failure.kind, FailureKind::BadData);
    }
    EXPECT_FALSE(fs::exists("target.exe"));
    EXPECT_TRUE(server_.Requests().empty());

    // A download that cannot be put in place: a folder holds the target's name.
    server_.Reply("/file", "payload", "application/octet-stream");
    fs::create_directory("taken.exe");
    Failure failure;
    EXPECT_EQ(DownloadFile(u"taken.exe", Utf8ToUtf16(Url("/file")), env_, &failure), -1);
    EXPECT_EQ(failure.kind, FailureKind::Unwritable);

    server_.Reply("/file", "payload", "application/octet-stream");
    EXPECT_EQ(DownloadFile(u"target.exe", Utf8ToUtf16(Url("/file")), env_), 0);
    EXPECT_EQ(ReadText("target.exe"), "payload");
}

TEST_F(UpdateCheck, AnUpdaterWithoutThePublishersValidSignatureIsNeverStarted) {
    ServeNotice("/update.txt", Section("1.2.0.5", "1.0.0.2"));
    for (const char* fixture : {"unsigned.exe", "other-ca.exe", "other-publisher.exe",
                                "no-codesign.exe", "good-sha1.exe"}) {
        SCOPED_TRACE(fixture);
        InstallUpdater(fixture);
        Run({Url("/update.txt")});
        EXPECT_TRUE(starts_.empty());
        EXPECT_EQ(ended_.kind, FailureKind::BadSignature);
    }
    // A signed updater changed after signing.
    ByteVector tampered = ReadBytes(Signed("good-sha256.exe"));
    const std::string code = "KORVEL-UPDATER-CODE";
    std::search(tampered.begin(), tampered.end(), code.begin(), code.end())[0] ^= 0x20;
    WriteBytes("Config/AutoUpdate.exe", tampered);
    Run({Url("/update.txt")});
    EXPECT_TRUE(starts_.empty());

    // A downloaded updater is checked the same way, before it is written.
    fs::remove("Config/AutoUpdate.exe");
    ServeCatalogue();
    ServeUpdater("unsigned.exe");
    Run({Url("/update.txt")});
    EXPECT_EQ(Requests("/AutoUpdate.exe"), 1u);
    EXPECT_FALSE(fs::exists("Config/AutoUpdate.exe"));
    EXPECT_TRUE(starts_.empty());

    // The same signature with another trusted publisher configured.
    InstallUpdater("good-sha256.exe");
    env_.settings.updaterPublisher = "Korvel Software";
    Run({Url("/update.txt")});
    EXPECT_TRUE(starts_.empty());
}

TEST_F(UpdateCheck, TheCheckedUpdaterIsStartedEvenWhenTheFileChangesAfterTheCheck) {
    ServeNotice("/update.txt", Section("1.2.0.5", "1.0.0.2"));
    const ByteVector replacement = ReadBytes(Signed("unsigned.exe"));
    struct Case {
        const char* name;
        std::function<void()> change;
    };
    const Case cases[] = {
        {"another file renamed over it",
         [&] {
             WriteBytes("Config/swapped.exe", replacement);
             fs::rename("Config/swapped.exe", "Config/AutoUpdate.exe");
         }},
        {"the same file rewritten", [&] { WriteBytes("Config/AutoUpdate.exe", replacement); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        starts_.clear();
        InstallUpdater("good-sha256.exe");
        env_.beforeStart = c.change;
        Run({Url("/update.txt")});
        ExpectOneStart("1.2.0.5");
        EXPECT_EQ(InstalledUpdater(), replacement); // the change did happen
    }
}

TEST_F(UpdateCheck, OnlyAGoodNativeUpdaterIsStartedAndItGetsTheEightFields) {
    KORVEL_NEED_NATIVE_FIXTURES();
    ServeNotice("/update.txt", Section("1.2.0.5", "1.0.0.2"));
    env_.settings.updaterTrustAnchors = Native("anchors.pem").string();
    std::vector<std::string> started; // the fixture of each start
    std::string fixture;
    env_.start = [&](const std::string& path, const std::vector<std::string>& arguments) {
        started.push_back(fixture);
        return StartProcess(path, arguments);
    };
    // Each in a folder of its own, where its updater would record its command line.
    for (const char* name :
         {"other-publisher", "other-ca", "no-codesign", "sha1", "embedded", "two-signers",
          "flipped", "appended", "truncated", "outside", "good"}) {
        fixture = name;
        fs::create_directories(folder_ / name / "Config");
        fs::copy_file(Native(name), folder_ / name / "Config/AutoUpdate.exe");
        fs::current_path(folder_ / name);
        Run({Url("/update.txt")});
        fs::current_path(folder_);
    }
    EXPECT_EQ(started, std::vector<std::string>{"good"});
    EXPECT_EQ(WaitForFile(folder_ / "good/argv.out"), Recorded(Expected("1.2.0.5")));
}

TEST_F(UpdateCheck, ADoubleQuoteInACommandLineTextPreventsTheStart) {
    InstallUpdater("good-sha256.exe");
    // In the catalogue address and in the announced version (compared as newer before the
    // quote is reached).
    ServeNotice("/a.txt", "[update]\"" + Url("/cat\"\"alog.xml") + "\" 0|0|1.0.0.2 0|3|1.2.0.5" +
                              "[/update]");
    ServeNotice("/b.txt", "[update]" + Url("/catalog.xml") + " 0|0|1.0.0.2 0|3|1.3.\"x[/update]");
    Run({Url("/a.txt")});
    Run({Url("/b.txt")});
    EXPECT_TRUE(starts_.empty());
}

TEST_F(UpdateCheck, AMalformedNoticeEndsTheCheckNotTheCaller) {
    InstallUpdater("good-sha256.exe");
    const std::string catalogue = Url("/catalog.xml");
    for (const std::string& notice :
         {"[update]" + catalogue + " 0|0|one 0|3|1.2.0.5[/update]",
          "[update]" + catalogue + " 0|0|1.0.0.2 0|3|1.2.a[/update]",
          "[update]" + catalogue + " 0|0|1.0.0.2 0|3|99999999999[/update]",
          std::string("[update] <br> <BR/> [/update]"),
          "0|3|1.2.0.5 " + catalogue + " [/update]"}) {
        SCOPED_TRACE(notice);
        ServeNotice("/update.txt", notice);
        Run({Url("/update.txt")}); // returns: CheckUpdate is noexcept
        EXPECT_TRUE(starts_.empty());
        EXPECT_EQ(ended_.kind, FailureKind::BadData);
    }
    EXPECT_EQ(Requests("/catalog.xml"), 0u);
}

TEST_F(UpdateCheck, ASilentServerDelaysTheCheckOnlyByItsTimeOut) {
    InstallUpdater("good-sha256.exe");
    env_.noticeTimeoutMs = 300;
    server_.On("/silent.txt", [this](const httplib::Request&, httplib::Response& response) {
        server_.Stall(std::chrono::seconds(20));
        response.set_content("[update][/update]", "text/plain");
    });
    ServeNotice("/update.txt", Section("1.2.0.5", "1.0.0.3"));
    env_.catalogueTimeoutMs = 500;
    server_.On("/catalog.xml", [this](const httplib::Request&, httplib::Response& response) {
        server_.Stall(std::chrono::seconds(20));
        response.set_content("<x/>", "text/xml");
    });

    const auto started = std::chrono::steady_clock::now();
    Run({Url("/silent.txt"), Url("/update.txt")});
    const auto elapsed = std::chrono::steady_clock::now() - started;
    // About 0.3 s for the silent source and 0.5 s for all the catalogue's attempts together.
    EXPECT_LT(elapsed, std::chrono::seconds(5));
    ExpectOneStart("1.2.0.5");
    server_.Release();
}

TEST_F(UpdateCheck, ABodyOverTheCapIsAFailedSource) {
    InstallUpdater("good-sha256.exe");
    env_.maxTextBytes = 4096;
    ServeNotice("/big.html", std::string(5000, ' ') + Section("9.9.9.9", "1.0.0.2"));
    ServeNotice("/update.txt", Section("1.2.0.5", "1.0.0.2"));
    Run({Url("/big.html"), Url("/update.txt")});
    ExpectOneStart("1.2.0.5");
}
