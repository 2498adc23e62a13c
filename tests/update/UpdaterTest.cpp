// SPDX-License-Identifier: GPL-3.0-or-later
// The updater's work in-process: the catalogue and the new program served by a local server,
// the program to replace a file in a folder of the test (instead of the parent process's), and
// the new programs real signed files that really start. The installed program and the new one
// are the program's stand-in in two versions (ProgramStandIn.cpp), which stays until told to end.
#include "tools/Updater.h"

#include "CheckFixtures.h"
#include "support/RecordingServer.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace KorvelSoft::Update;
using namespace UpdateTest;
namespace fs = std::filesystem;

namespace {

const std::string ProductNameAnsi = "Korvel\xc0\xd6\xb6\xb7\xd6\xfa\xca\xd6"; // in code page 936

// Lists the plain names in a folder, sorted so that comparing them with an expected list does not
// depend on the directory's iteration order. The tests use it to show that no temporary or backup
// file was left beside the program.
std::vector<std::string> FilesIn(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Each test gets its own folder, named by process id and test name. In it, app holds the installed
// old program and run is the working directory. The updater writes Logs there, and a started
// program writes started.txt there. env_ and arguments_ begin as a complete, successful update,
// and each test changes only what it needs.
class Updater : public ::testing::Test {
protected:
    void SetUp() override {
        KORVEL_NEED_NATIVE_FIXTURES();
        folder_ = fs::path(::testing::TempDir()) /
                  ("korvel-updater-" + std::to_string(getpid()) + "-" +
                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // The folder is removed first, so leftovers from an earlier run with the same pid and test
        // name cannot change the results.
        fs::remove_all(folder_);
        fs::create_directories(folder_ / "run");
        // The old working directory is kept so TearDown can restore it. Relative paths such as
        // Logs/update.log and started.txt then resolve inside run.
        previous_ = fs::current_path();
        fs::current_path(folder_ / "run");
        InstallOldProgram();

        env_.settings.updaterPublisher = Publisher;
        env_.settings.updaterTrustAnchors = Native("anchors.pem").string();
        // startWatchMs is how long a started new program is watched. 300 ms keeps the successful
        // tests short, and the exits-at-once case raises it.
        env_.startWatchMs = 300;
        // The updater is told that the program that started it is this test process, at the test
        // folder's program path, so it does not look at the real parent.
        env_.findProgram = [this] { return RunningProgram{getpid(), Program().string()}; };
        // Stands in for waiting until the program ends: it returns at once and counts its calls,
        // so a test can require exactly one wait.
        env_.waitForEnd = [this](const RunningProgram&) {
            // The program is still the old one while the updater waits for it.
            EXPECT_EQ(ReadBytes(Program()), ReadBytes(KORVEL_OLD_PROGRAM));
            ++waits_;
        };
        // The eight fields of the update check, in order: updater path, product id, group id,
        // current version, announced version, product name, program file name and catalogue
        // address. The failure cases replace fields 3, 4 and 6 by index.
        arguments_ = {"Config/AutoUpdate.exe",
                      "0",
                      "3",
                      "1.0.0.1",
                      "1.0.0.2",
                      ProductNameAnsi,
                      "korvel",
                      server_.Address() + "/catalogue.xml"};
        // By default group 3 names /program, and /program serves the signed new version, so Run()
        // succeeds unless a test changes one of them.
        ServeCatalogue("3");
        ServeProgram(ReadBytes(Native("program-new")));
    }
    void TearDown() override {
        // previous_ is set only after SetUp has changed the directory; if SetUp ended earlier,
        // there is nothing to undo.
        if (!previous_.empty()) {
            // A new program that started is told to end, and collected.
            std::ofstream(folder_ / "run" / "quit");
            // Collects every remaining child; the loop ends when waitpid finds none left and
            // returns -1.
            while (waitpid(-1, nullptr, 0) > 0) {
            }
            fs::current_path(previous_);
            // Some tests leave app at 0555 or 0777. Its mode is restored first so remove_all can
            // delete inside it.
            fs::permissions(folder_ / "app", fs::perms(0755));
            fs::remove_all(folder_);
        }
    }

    fs::path Program() const { return folder_ / "app" / "korvel"; }

    void InstallOldProgram() {
        fs::remove_all(folder_ / "app");
        fs::create_directories(folder_ / "app");
        fs::copy_file(KORVEL_OLD_PROGRAM, Program());
        // 0751 is an unusual mode, so the success test can tell that the replacement kept the
        // installed file's permissions.
        fs::permissions(Program(), fs::perms(0751));
    }

    // Product 0, group 0 points at /updater and the given group points at /program. Passing any
    // group other than 3 leaves the program's group unnamed.
    void ServeCatalogue(const std::string& group) {
        server_.Reply("/catalogue.xml",
                      "<?xml version=\"1.0\"?><Catalogue><Product Id=\"0\"><Groups>"
                      "<Group Id=\"0\"><Update Source=\"" +
                          server_.Address() + "/updater\"/></Group><Group Id=\"" + group +
                          "\"><Update Source=\"" + server_.Address() +
                          "/program\"/></Group></Groups></Product></Catalogue>",
                      "text/xml");
    }
    void ServeProgram(const ByteVector& bytes) {
        server_.Reply("/program", std::string(bytes.begin(), bytes.end()),
                      "application/octet-stream");
    }

    // Runs the updater in this process with the current arguments and environment. The tests
    // expect 0 on success and 1 on a failure that left the program unchanged.
    int Run() { return RunUpdater(arguments_, env_); }

    KorvelSoft::Testing::RecordingServer server_;
    UpdaterEnvironment env_;
    std::vector<std::string> arguments_;
    int waits_ = 0;
    fs::path folder_;
    fs::path previous_;
};

} // namespace

TEST_F(Updater, ReplacesTheProgramAfterItEndedAndStartsTheNewOne) {
    EXPECT_EQ(Run(), 0);
    EXPECT_EQ(waits_, 1);
    EXPECT_EQ(ReadBytes(Program()), ReadBytes(Native("program-new")));
    // The replaced file carries the 0751 mode that InstallOldProgram gave the old one.
    EXPECT_EQ(fs::status(Program()).permissions(), fs::perms(0751));
    // The old program was kept only until the new one had started; nothing else is left.
    EXPECT_EQ(FilesIn(folder_ / "app"), std::vector<std::string>{"korvel"});
    const auto log = Lines("Logs/update.log");
    ASSERT_EQ(log.size(), 1u);
    EXPECT_NE(log[0].find("updated " + Program().string() + " from 1.0.0.1 to 1.0.0.2"),
              std::string::npos)
        << log[0];
    // The new version runs, in the updater's folder, as the process the log names.
    const std::size_t process = log[0].find("(process ");
    ASSERT_NE(process, std::string::npos) << log[0];
    // The log line ends with "(process N)". The substring skips the 9 characters of "(process "
    // and drops the closing parenthesis; for "... (process 4242)" it yields "4242".
    EXPECT_EQ(Lines("started.txt"),
              std::vector<std::string>{"1.0.0.2 " +
                                       log[0].substr(process + 9, log[0].size() - process - 10)});
}

TEST_F(Updater, AnyFailureLeavesTheProgramAsItWasAndSaysWhyInOneLine) {
    struct Case {
        std::string name;
        std::function<void()> arrange;
        std::string reason;
    };
    // serve and argument build each case's arrange step lazily. The server reply or command-line
    // field changes only when that case runs, after the defaults are restored.
    const auto serve = [this](const char* fixture) {
        return [this, fixture] { ServeProgram(ReadBytes(Native(fixture))); };
    };
    const auto argument = [this](std::size_t index, const char* value) {
        return [this, index, value] { arguments_[index] = value; };
    };
    std::vector<Case> cases = {
        {"no catalogue", [this] { server_.Reply("/catalogue.xml", "gone", "text/plain", 404); },
         "the catalogue " + server_.Address() + "/catalogue.xml cannot be fetched"},
        {"a catalogue without the program's group", [this] { ServeCatalogue("4"); },
         "names no program for product 0, group 3"},
        {"no program to download", [this] { server_.Reply("/program", "gone", "text/plain", 404); },
         "cannot be downloaded"},
        {"a program over the size cap", [this] { env_.maxProgramBytes = 4096; },
         "cannot be downloaded"},
        {"an unsigned program", [this] { ServeProgram(ReadBytes(KORVEL_FAKE_UPDATER)); },
         "signature is refused: the file does not end with a signature trailer"},
        {"a script",
         [this] {
             // Nine bytes beginning with a shebang: text, not a binary this system runs.
             ServeProgram({'#', '!', '/', 'b', 'i', 'n', '/', 's', 'h'});
         },
         "not an executable of this system"},
        {"another version than announced", argument(4, "1.0.0.3"),
         "the new program is version 1.0.0.2, not the announced 1.0.0.3"},
        {"no version announced", argument(4, ""), "no version of the program was announced"},
        {"started by another program", argument(6, "bash"), "was started by"},
        {"a command line with a field missing", [this] { arguments_.pop_back(); },
         "the command line is not the update check's eight fields"},
        {"a new program the system cannot run", serve("program-wrong-machine"),
         "the new program does not start; the old one is back"},
        // Signed by us, the announced version, but another of our programs.
        {"another product (the signed updater)", serve("updater"),
         "another product than the installed \"KorvelQ宠大乐斗辅助\" \"korvel\""},
        {"a shell in the program's place",
         [this] { fs::copy_file("/bin/sh", Program(), fs::copy_options::overwrite_existing); },
         " is version (none), not the current \"1.0.0.1\""},
        {"another current version than installed", argument(3, "1.0.0.0"),
         " is version \"1.0.0.1\", not the current \"1.0.0.0\""},
        {"an older version", argument(4, "1.0.0.0"),
         "the announced version 1.0.0.0 is not newer than the current 1.0.0.1"},
        {"the same version written otherwise", argument(4, "1.0.0.01"),
         "the announced version 1.0.0.01 is not newer than the current 1.0.0.1"},
        {"a version that is no number", argument(4, "1.0.x"), "is not a version number"},
        // Watched long enough that it surely ends within the watch, which ends with it.
        {"a new program that exits at once",
         [this] {
             ServeProgram(ReadBytes(Native("program-exits")));
             // The new program ends within this long watch, and the watch ends when it does, so
             // the test does not wait the full minute.
             env_.startWatchMs = 60000;
         },
         "the new program does not start; the old one is back"},
        {"a folder others can write", [this] { fs::permissions(folder_ / "app", fs::perms(0777)); },
         "can be written by others"},
    };
    // Only root can give the folder to another user.
    const passwd* nobody = getpwnam("nobody");
    // Handing the folder to another user needs root; otherwise this case is left out.
    if (geteuid() == 0 && nobody != nullptr) {
        cases.push_back(
            {"a folder of another user",
             [this, nobody] {
                 ASSERT_EQ(chown((folder_ / "app").c_str(), nobody->pw_uid, nobody->pw_gid), 0);
             },
             "belongs to another user"});
    }
    // Each signature fixture is only expected to fail with the general refusal; the detailed
    // reason is not compared.
    for (const char* fixture : {"other-publisher", "other-ca", "no-codesign", "sha1", "embedded",
                                "two-signers", "flipped", "appended", "truncated", "outside"}) {
        cases.push_back({fixture, serve(fixture), "signature is refused"});
    }
    // Copies of the defaults, restored before every case so one case's change does not leak into
    // the next.
    const UpdaterEnvironment env = env_;
    const std::vector<std::string> arguments = arguments_;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        env_ = env;
        arguments_ = arguments;
        ServeCatalogue("3");
        ServeProgram(ReadBytes(Native("program-new")));
        InstallOldProgram();
        // Logs is removed so the one-line check below counts only this case's line.
        fs::remove_all("Logs");
        c.arrange();
        // Read after arrange, since some cases change the installed file itself, such as the shell
        // put in its place.
        const ByteVector installed = ReadBytes(Program());

        EXPECT_EQ(Run(), 1);
        EXPECT_EQ(ReadBytes(Program()), installed);
        EXPECT_EQ(FilesIn(folder_ / "app"), std::vector<std::string>{"korvel"});
        const auto log = Lines("Logs/update.log");
        ASSERT_EQ(log.size(), 1u);
        EXPECT_NE(log[0].find("failed, the program is unchanged: "), std::string::npos) << log[0];
        EXPECT_NE(log[0].find(c.reason), std::string::npos) << log[0];
    }
    // No new version ever started.
    EXPECT_FALSE(fs::exists("started.txt"));
}

TEST_F(Updater, TemporariesOfAnUpdaterThatEndedMidWayAreRemovedAtTheNextStart) {
    // What a crash between the steps of a replacement leaves, beside files that are not ours.
    const std::vector<std::string> left = {".korvel.new-a1B2c3", ".korvel.old-4242",
                                           ".korvel-update-probe-Xy12Zw"};
    // These differ from the left-over names: an empty suffix, another suffix form, another
    // program's name and an unrelated file. The cleanup must not touch them.
    const std::vector<std::string> kept = {".korvel.new-", ".korvel.old-12ab", ".other.new-a1B2c3",
                                           "notes.txt"};
    for (const auto& name : left) {
        std::ofstream(folder_ / "app" / name) << "partial";
    }
    for (const auto& name : kept) {
        std::ofstream(folder_ / "app" / name) << "keep";
    }
    EXPECT_EQ(Run(), 0);
    std::vector<std::string> expected = kept;
    expected.push_back("korvel");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(FilesIn(folder_ / "app"), expected);
}

TEST_F(Updater, AProgramInAFolderThePlayerCannotWriteIsLeftAloneAndThePlayerToldOnce) {
    // The player is not root, whom no folder refuses: as root, the updater runs as "nobody".
    const passwd* nobody = getpwnam("nobody");
    // As root with no user nobody there is no unprivileged identity to take, so the test is
    // skipped; as an ordinary user it runs as it is.
    if (geteuid() == 0 && nobody == nullptr) {
        GTEST_SKIP() << "running as root, and there is no user nobody to run the updater as";
    }
    // As a package installs it: the program readable by all, its folder not the player's.
    fs::permissions(Program(), fs::perms(0755));
    // app is unwritable for the player, while run is writable by everyone. The updater, even as
    // nobody, can still write its log in run.
    fs::permissions(folder_ / "app", fs::perms(0555));
    fs::permissions(folder_ / "run", fs::perms(0777));
    // notify-send as a script that records its arguments.
    fs::create_directories(folder_ / "bin");
    const fs::path notices = folder_ / "run" / "notices.txt";
    {
        std::ofstream script(folder_ / "bin" / "notify-send");
        // The script appends each argument followed by "|", then a newline, so each call becomes
        // one line of notices.txt.
        script << "#!/bin/sh\nprintf '%s|' \"$@\" >> '" << notices.string() << "'\necho >> '"
               << notices.string() << "'\n";
    }
    fs::permissions(folder_ / "bin" / "notify-send", fs::perms(0755));
    // Put first in PATH so the updater finds this notify-send before any installed one.
    const std::string path = (folder_ / "bin").string() + ":" + std::getenv("PATH");

    // Twice, in a process of its own that can take another user's identity; nothing in it
    // needs the network (the catalogue is never asked).
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Supplementary groups are cleared first, then the group and then the user are set,
        // because after setuid the process could no longer change its groups. Exit code 3 marks a
        // failed switch.
        if (geteuid() == 0 && (setgroups(0, nullptr) != 0 || setgid(nobody->pw_gid) != 0 ||
                               setuid(nobody->pw_uid) != 0)) {
            _exit(3);
        }
        setenv("PATH", path.c_str(), 1);
        const int first = RunUpdater(arguments_, env_);
        // A second run checks that the player is told only once; both runs must still return 0.
        const int second = RunUpdater(arguments_, env_);
        // Exit code 4 tells an updater failure apart from a failed identity switch (3).
        _exit(first == 0 && second == 0 ? 0 : 4);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);

    EXPECT_EQ(ReadBytes(Program()), ReadBytes(KORVEL_OLD_PROGRAM));
    EXPECT_EQ(FilesIn(folder_ / "app"), std::vector<std::string>{"korvel"});
    // A single line shows that notify-send ran once across both runs.
    EXPECT_EQ(Lines(notices),
              std::vector<std::string>{"--app-name=korvel-update|--|Korvel乐斗助手|新版本 1.0.0.2 "
                                       "已发布，请通过软件包更新。|"});
    const auto log = Lines("Logs/update.log");
    ASSERT_EQ(log.size(), 1u);
    EXPECT_NE(log[0].find("Korvel乐斗助手 1.0.0.2 is available through the package; nothing was "
                          "replaced, the folder " +
                          (folder_ / "app").string() + " is not writable"),
              std::string::npos)
        << log[0];
    // No request at all: when the folder cannot be written, the catalogue is never fetched.
    EXPECT_TRUE(server_.Requests().empty());
    fs::permissions(folder_ / "app", fs::perms(0755));
}

TEST(UpdaterCommandLine, TakesTheEightFieldsOfTheUpdateCheck) {
    const auto request =
        ParseUpdaterCommandLine({"Config/AutoUpdate.exe", "0", "3", "1.0.0.1", "1.0.0.2",
                                 ProductNameAnsi, "korvel", "http://127.0.0.1:1/catalogue.xml"});
    ASSERT_TRUE(request);
    EXPECT_EQ(request->productId, 0);
    EXPECT_EQ(request->groupId, 3);
    EXPECT_EQ(request->currentVersion, "1.0.0.1");
    EXPECT_EQ(request->latestVersion, "1.0.0.2");
    EXPECT_EQ(request->productName, "Korvel乐斗助手");
    EXPECT_EQ(request->programFileName, "korvel");
    EXPECT_EQ(request->catalogueAddress, "http://127.0.0.1:1/catalogue.xml");

    // The minimal accepted line: numeric ids and a program file name. The versions, product name
    // and address may be empty.
    const std::vector<std::string> good = {"u", "0", "3", "", "", "", "korvel", ""};
    EXPECT_TRUE(ParseUpdaterCommandLine(good));
    // Each pair spoils one field: an id with trailing text, an empty id, a leading space, an
    // 11-digit id, and a product name byte the parser refuses.
    for (const auto& [index, value] : {std::pair<std::size_t, std::string>{1, "3x"},
                                       {1, ""},
                                       {2, " 3"},
                                       {2, "99999999999"},
                                       {5, "\xff"}}) {
        SCOPED_TRACE(value);
        auto changed = good;
        changed[index] = value;
        EXPECT_FALSE(ParseUpdaterCommandLine(changed));
    }
    // Seven fields, one short of the eight required.
    EXPECT_FALSE(ParseUpdaterCommandLine({good.begin(), good.end() - 1}));
}

TEST(UpdaterCatalogue, TheProgramsSourceIsTheOneOfItsProductAndGroup) {
    const std::string catalogue =
        "<?xml version=\"1.0\"?><Catalogue><Product Id=\"0\"><Groups>"
        "<Group Id=\"0\"><Update Source=\"http://a/updater\"/></Group>"
        "<Group Id=\"3\"><Update Source=\"http://a/program\"/></Group></Groups></Product>"
        "<Product Id=\"7\"><Groups><Group Id=\"3\"><Update Source=\"http://a/seven\"/></Group>"
        "</Groups></Product></Catalogue>";
    EXPECT_EQ(ProgramSourceOfCatalogue(catalogue, 0, 3), "http://a/program");
    EXPECT_EQ(ProgramSourceOfCatalogue(catalogue, 7, 3), "http://a/seven");
    EXPECT_EQ(ProgramSourceOfCatalogue(catalogue, 0, 0), "http://a/updater");
    EXPECT_EQ(ProgramSourceOfCatalogue(catalogue, 0, 4), "");
    // A catalogue cut after 60 characters yields an empty source, the same as a missing group.
    EXPECT_EQ(ProgramSourceOfCatalogue(catalogue.substr(0, 60), 0, 3), "");
    // The root element is the node after the declaration, as in the update check.
    EXPECT_EQ(ProgramSourceOfCatalogue(catalogue.substr(catalogue.find("<Catalogue>")), 0, 3), "");
}
