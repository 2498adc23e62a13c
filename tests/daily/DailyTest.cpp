// SPDX-License-Identifier: GPL-3.0-or-later
// korvel-daily end to end against the sandbox: the rounds, their logs and summary, captchas
// with and without a terminal, a login lost during the round, notices, and the exit statuses;
// saved sessions in the round, --import-cookie and --qr-login.
#include "DailyFixture.h"
#include "daily/DailyLog.h"

#include "daily/QrTerminal.h"
#include "qq/QrImage.h"
#include "qq/QrLogin.h"
#include "session/Userdata.h"

#include <algorithm>
#include <condition_variable>
#include <csignal>
#include <ext/stdio_filebuf.h>
#include <fcntl.h>
#include <functional>
#include <map>
#include <mutex>
#include <poll.h>
#include <pty.h>
#include <regex>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

using KorvelSoft::Daily::ExitAllRan;
using KorvelSoft::Daily::ExitSomeDidNot;
using KorvelSoft::Daily::ExitUsage;

// The summary row of an account: the line that starts with its number after the header.
std::string Row(const std::string& out, const std::string& qq) {
    std::istringstream lines(out.substr(out.find("\nQQ ")));
    std::string line;
    while (std::getline(lines, line)) {
        if (line.rfind(qq + " ", 0) == 0) {
            return line;
        }
    }
    return "";
}

// The cells of an account's summary row by their column's name: QQ, won, lost, experience,
// stamina, a column per task (--wide) or the counts of the tasks' outcomes, and the result (the
// rest of the row).
std::map<std::string, std::string> Cells(const std::string& out, const std::string& qq) {
    std::istringstream header(out.substr(out.find("\nQQ ") + 1));
    std::vector<std::string> names;
    std::string line;
    std::getline(header, line);
    std::istringstream heads(line);
    for (std::string name; heads >> name;) {
        names.push_back(name);
    }
    std::map<std::string, std::string> cells;
    std::istringstream in(Row(out, qq));
    for (std::size_t i = 0; i + 1 < names.size(); ++i) {
        in >> cells[names[i]];
    }
    std::string rest;
    std::getline(in, rest);
    const std::size_t first = rest.find_first_not_of(' ');
    cells["result"] = first == std::string::npos ? "" : rest.substr(first);
    return cells;
}

// The installed program itself, its output in files; the exit status.
int Spawn(const std::vector<std::string>& arguments, const std::string& out,
          const std::string& err) {
    std::vector<char*> argv{const_cast<char*>(KORVEL_DAILY_EXE)};
    for (const std::string& argument : arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&files, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&files, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = -1;
    const int started = posix_spawn(&pid, KORVEL_DAILY_EXE, &files, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&files);
    if (started != 0) {
        return -1;
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string Hash(std::u16string_view password) {
    return *KorvelSoft::QQ::StoredPasswordHash(password);
}

} // namespace

TEST_F(DailyTest, TwoSavedAccountsRunTheirRoundsLogEveryEntryAndSumUp) {
    SaveAccount(10001, u"abc123");
    SaveAccount(10002, u"letmein");
    // Old logs of 10001: those dated more than 30 days back go, the rest stays.
    const std::filesystem::path logs = folder / "Logs" / "10001";
    std::filesystem::create_directories(logs);
    const std::time_t now = std::time(nullptr);
    auto dated = [&](int daysAgo) {
        const std::time_t then = now - static_cast<std::time_t>(daysAgo) * 86400;
        std::tm local{};
        localtime_r(&then, &local);
        return logs / (KorvelSoft::DateText(local) + ".log");
    };
    for (const auto& file : {dated(31), dated(29), logs / "2000-01-01.log", logs / "notes.txt"}) {
        std::ofstream(file) << "old\n";
    }

    const Run run = Daily({"--potions", "2", "--wide"});
    ASSERT_EQ(run.status, ExitAllRan) << run.err << run.out;

    // The sandbox saw the gift and the experience claimed, the potions used and fights fought.
    const Json::Value first = sandbox.State(10001);
    EXPECT_EQ(first["pet"]["giftflag"].asInt(), 0);
    EXPECT_EQ(first["pet"]["expflag"].asInt(), 0);
    EXPECT_EQ(first["potions"]["3003"].asInt(), 0); // two large ones, no small one
    EXPECT_EQ(first["potions"]["3001"].asInt(), 5); // three, the gift's and a daily gift's
    EXPECT_LT(first["pet"]["sp"].asInt(), 10);
    const Json::Value second = sandbox.State(10002);
    EXPECT_GE(second["fought"].size(), 8u); // full stamina: eight fights, then the potions'

    // Every entry on standard output is in the account's log of today, in the same order.
    for (const int qq : {10001, 10002}) {
        SCOPED_TRACE(qq);
        const std::string log = Read(TodaysLog(qq));
        std::string printed;
        std::istringstream lines(run.out);
        for (std::string line; std::getline(lines, line);) {
            if (line.find(" " + std::to_string(qq) + " [") == 8) {
                printed += line + "\n";
            }
        }
        EXPECT_EQ(log, printed);
        EXPECT_TRUE(
            std::regex_search(log, std::regex("^\\d\\d:\\d\\d:\\d\\d " + std::to_string(qq) +
                                              " \\[系统\\] 登陆成功，程序开始运行\n")));
        EXPECT_EQ(std::filesystem::status(TodaysLog(qq)).permissions() &
                      std::filesystem::perms::all,
                  std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    }
    const std::string log = Read(TodaysLog(10001));
    EXPECT_EQ(Count(log, "[提示] 成功领取今日奖励："), 1);
    EXPECT_EQ(Count(log, "[提示] 成功领取今日经验+75 ("), 1);
    EXPECT_EQ(Count(log, "[错误] 使用道具的请求失败："), 0);

    // The summary agrees with the sandbox.
    std::map<std::string, std::string> cells = Cells(run.out, "10001");
    ASSERT_EQ(cells.count("potions"), 1u) << run.out;
    // Friends and the guild's sparring opponents.
    const auto fights = [](const Json::Value& state) {
        return static_cast<int>(state["fought"].size() + state["sparred"].size());
    };
    EXPECT_EQ(std::stoi(cells["won"]) + std::stoi(cells["lost"]), fights(first));
    EXPECT_EQ(Count(log, "你成功的击败了"), std::stoi(cells["won"]));
    EXPECT_EQ(Count(log, "的乐斗，你输了"), std::stoi(cells["lost"]));
    EXPECT_GE(std::stoll(cells["experience"]), 75);
    EXPECT_EQ(cells["gift"], "yes");
    EXPECT_EQ(cells["exp"], "yes");
    EXPECT_EQ(cells["stamina"], std::to_string(first["pet"]["sp"].asInt()));
    EXPECT_EQ(cells["result"], "logged in");
    std::map<std::string, std::string> other = Cells(run.out, "10002");
    EXPECT_EQ(std::stoi(other["won"]) + std::stoi(other["lost"]), fights(second));
    EXPECT_EQ(other["result"], "logged in");

    // Neither the hashes nor anything but the log entries are written down.
    for (const std::string& text : {run.out, run.err, log}) {
        EXPECT_EQ(text.find(Hash(u"abc123")), std::string::npos);
        EXPECT_EQ(text.find(Hash(u"letmein")), std::string::npos);
    }
    EXPECT_FALSE(std::filesystem::exists(dated(31)));
    EXPECT_FALSE(std::filesystem::exists(logs / "2000-01-01.log"));
    EXPECT_TRUE(std::filesystem::exists(dated(29)));
    EXPECT_TRUE(std::filesystem::exists(logs / "notes.txt"));

    // A second run the same day appends; the gift is not asked for again.
    const Run again = Daily({"--account", "10001", "--wide"});
    EXPECT_EQ(again.status, ExitAllRan) << again.err;
    const std::string appended = Read(TodaysLog(10001));
    EXPECT_EQ(appended.substr(0, log.size()), log);
    EXPECT_EQ(Count(appended, "成功领取今日奖励"), 1);
    EXPECT_EQ(Cells(again.out, "10001")["gift"], "no");
}

TEST_F(DailyTest, CaptchaAccountWithoutATerminalIsSkippedAndTheOthersRun) {
    SaveAccount(10003, u"captcha1");
    SaveAccount(10001, u"abc123");
    const std::filesystem::path calls = RecordNotices();
    const Run run = Daily({"--notify"});

    EXPECT_EQ(run.status, ExitSomeDidNot) << run.err;
    EXPECT_EQ(Cells(run.out, "10003")["result"], "needs a captcha: log in once in the window");
    EXPECT_EQ(Cells(run.out, "10001")["result"], "logged in");
    EXPECT_EQ(sandbox.State(10003)["fought"].size(), 0u);
    EXPECT_EQ(sandbox.State(10001)["pet"]["giftflag"].asInt(), 0);
    EXPECT_NE(
        Read(TodaysLog(10003)).find(" 10003 [错误] needs a captcha: log in once in the window\n"),
        std::string::npos);

    // One summary notice, then one urgent notice for the account that needs a person.
    const std::string notices = Read(calls);
    EXPECT_EQ(Count(notices, "--app-name=korvel-daily\n"), 2) << notices;
    EXPECT_EQ(Count(notices, "--urgency=critical\n--\nkorvel-daily: QQ 10003 needs you\n"
                             "needs a captcha: log in once in the window\n"),
              1)
        << notices;
    EXPECT_EQ(Count(notices, "--urgency=normal\n--\nkorvel-daily: 1 of 2 accounts ran their "
                             "round\n10003: needs a captcha"),
              1)
        << notices;
}

TEST_F(DailyTest, WithoutNotifySendTheRoundSaysSoOnceAndGoesOn) {
    SaveAccount(10002, u"letmein");
    const std::string path = std::getenv("PATH");
    setenv("PATH", (folder / "nothing-here").c_str(), 1);
    const Run run = Daily({"--notify"});
    setenv("PATH", path.c_str(), 1);
    EXPECT_EQ(run.status, ExitAllRan);
    EXPECT_EQ(Count(run.err, "notify-send is not installed (Debian package libnotify-bin)"), 1)
        << run.err;
}

TEST_F(DailyTest, CaptchaTypedOnATerminalLogsTheAccountIn) {
    SaveAccount(10003, u"captcha1");
    int master = -1;
    int terminal = -1;
    ASSERT_EQ(openpty(&master, &terminal, nullptr, nullptr, nullptr), 0);
    // A person at the terminal: reads the question, opens the image, types what it shows.
    std::string asked;
    std::string image;
    std::thread person([&] {
        char buffer[512];
        while (asked.find("(nothing to skip): ") == std::string::npos) {
            const ssize_t got = read(master, buffer, sizeof buffer);
            if (got <= 0) {
                return;
            }
            asked.append(buffer, static_cast<std::size_t>(got));
        }
        const std::size_t at = asked.find("the image is ") + 13;
        // The terminal turns each line break into "\r\n".
        image = Read(asked.substr(at, asked.find_first_of("\r\n", at) - at));
        const std::string code = sandbox.State(10003)["verifycode"].asString() + "\n";
        EXPECT_EQ(write(master, code.data(), code.size()), static_cast<ssize_t>(code.size()));
    });
    const Run run = Daily({"--account", "10003"}, terminal);
    person.join();
    close(terminal);
    close(master);

    EXPECT_EQ(run.status, ExitAllRan) << run.err << run.out;
    EXPECT_NE(asked.find("QQ 10003 asks for a captcha: the image is " +
                         (folder / "Logs" / "10003" / "captcha.jpg").string()),
              std::string::npos)
        << asked;
    EXPECT_EQ(image.substr(0, 2), "\xFF\xD8"); // a JPEG
    EXPECT_FALSE(std::filesystem::exists(folder / "Logs" / "10003" / "captcha.jpg"));
    EXPECT_EQ(Cells(run.out, "10003")["result"], "logged in");
    EXPECT_GT(sandbox.State(10003)["fought"].size(), 0u);
}

TEST_F(DailyTest, LoginEndedDuringTheRoundIsEstablishedOnceAndTheRoundCompletes) {
    SaveAccount(10001, u"abc123");
    // The session start sends the player info and the friend list, the gift claim the third
    // command: the experience claim meets the ended login.
    ASSERT_EQ(sandbox.Post("/sandbox/expire-after?uin=10001&commands=3"), 200);
    const Run run = Daily({"--wide"});
    EXPECT_EQ(run.status, ExitAllRan) << run.err << run.out;
    const std::string log = Read(TodaysLog(10001));
    EXPECT_EQ(Count(log, "[错误] " + KorvelSoft::Utf16ToUtf8(UserData::ExpiredText)), 1) << log;
    EXPECT_EQ(Count(log, "[系统] " + KorvelSoft::Utf16ToUtf8(KorvelSoft::Daily::ReloginText)), 1);
    EXPECT_EQ(Count(log, "成功领取今日经验"), 1);
    EXPECT_LT(log.find("[系统] " + KorvelSoft::Utf16ToUtf8(KorvelSoft::Daily::ReloginText)),
              log.find("成功领取今日经验"));
    const Json::Value state = sandbox.State(10001);
    EXPECT_EQ(state["pet"]["expflag"].asInt(), 0);
    EXPECT_EQ(state["pet"]["giftflag"].asInt(), 0);
    EXPECT_GT(state["fought"].size(), 0u);
    std::map<std::string, std::string> cells = Cells(run.out, "10001");
    EXPECT_EQ(cells["gift"], "yes");
    EXPECT_EQ(cells["exp"], "yes");
    EXPECT_EQ(cells["result"], "logged in (again after it expired)");
}

TEST_F(DailyTest, AccountsWithoutASavedPasswordOrANumberAreNotRun) {
    SaveAccount(10001, u"abc123");
    KorvelSoft::Login::AccountBook book;
    book.Open(folder.string());
    KorvelSoft::Failure failure;
    ASSERT_TRUE(book.SaveLogin(u"10002", Hash(u"letmein"), false, failure));

    const Run named = Daily({"--account", "10002", "--account", "10001"});
    EXPECT_EQ(named.status, ExitSomeDidNot);
    EXPECT_EQ(Cells(named.out, "10002")["result"],
              "failed: no saved password: log in once in the window with 记住用户密码 checked");
    EXPECT_EQ(Cells(named.out, "10001")["result"], "logged in");
    EXPECT_LT(named.out.find("\n10002 "), named.out.find("\n10001 ")); // in the order given

    // Without --account only the remembered ones run.
    const Run all = Daily({});
    EXPECT_EQ(all.status, ExitAllRan);
    EXPECT_EQ(Row(all.out, "10002"), "");

    // An entry whose number is a path, or carries a terminal's escape, names no folder and
    // reaches no terminal.
    KorvelSoft::Login::AccountBook edited;
    edited.Read(config);
    edited.Remember(u"../../outside", Hash(u"abc123"));
    edited.Remember(u"\x1b]0;title\x07", Hash(u"abc123"));
    ASSERT_TRUE(edited.SaveFile(config, failure));
    const Run odd = Daily({});
    EXPECT_EQ(odd.status, ExitSomeDidNot);
    EXPECT_EQ(Count(odd.out, "failed: the account file holds a QQ number that is not a number"), 2);
    EXPECT_EQ(odd.out.find('\x1b'), std::string::npos);
    EXPECT_EQ(odd.err.find('\x1b'), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(folder.parent_path() / "outside"));
    EXPECT_FALSE(std::filesystem::exists(folder / "outside"));
}

TEST_F(DailyTest, UsageAndConfigurationErrorsEndWithStatusTwoAndTouchNothing) {
    SaveAccount(10001, u"abc123");
    // An account file cut off in the middle, and a folder where the file should be.
    const std::string cut = "<?xml version=\"1.0\"?><Config><UPS><User QQ=\"10001\" PSD=\"";
    const std::filesystem::path broken = folder / "broken" / "Config" / "main.xml";
    std::filesystem::create_directories(broken.parent_path());
    std::ofstream(broken, std::ios::binary) << cut;
    std::filesystem::permissions(broken, std::filesystem::perms::owner_read |
                                             std::filesystem::perms::owner_write);
    const std::filesystem::path dir = folder / "dir" / "Config" / "main.xml";
    std::filesystem::create_directories(dir);

    struct Case {
        std::vector<std::string> arguments;
        int status;
        std::string says; // in the error output, or in the output for --help
    } cases[] = {
        {{"--config", broken.string()}, ExitUsage, "cannot be read"},
        {{"--config", dir.string()}, ExitUsage, "cannot be read"},
        {{"--config", (folder / "none" / "main.xml").string()},
         ExitUsage,
         "there is no account file"},
        {{"--frobnicate"},
         ExitUsage,
         "korvel-daily: unknown option --frobnicate; see korvel-daily --help\n"},
        {{"--potions", "x"}, ExitUsage, "--potions takes a number from 0 to 99"},
        {{"--potions", "100"}, ExitUsage, "--potions takes a number from 0 to 99"},
        {{"--account", "10001x"}, ExitUsage, "--account takes a QQ number"},
        {{"--account"}, ExitUsage, "--account needs a value"},
        {{"--tasks", "gift,fights"},
         ExitUsage,
         "korvel-daily: --tasks takes task names separated by commas, from: " + TaskNameList() +
             "; see korvel-daily --help\n"},
        {{"--tasks", ""}, ExitUsage, "--tasks takes task names"},
        {{"--tasks", "gift,"}, ExitUsage, "--tasks takes task names"},
        {{"--jobs", "0"}, ExitUsage, "--jobs takes a number from 1 to 8"},
        {{"--jobs", "9"}, ExitUsage, "--jobs takes a number from 1 to 8"},
        {{"--qr-login", "--import-cookie"},
         ExitUsage,
         "korvel-daily: --qr-login cannot be used with --import-cookie; see korvel-daily --help\n"},
        {{"--qr-login", "--tasks", "gift"}, ExitUsage, "--qr-login cannot be used with --tasks"},
        {{"--help"}, ExitAllRan, "usage: korvel-daily [--data-folder] [--config FILE]"},
        {{"--config", config, "--version", "--bogus"}, ExitAllRan, "korvel-daily 1."},
        {{"--config", config, "--account", "12345"},
         ExitUsage,
         "korvel-daily: 12345 is not a saved account in "},
    };
    const std::string out = (folder / "out.txt").string();
    const std::string err = (folder / "err.txt").string();
    const auto mtime = std::filesystem::last_write_time(broken);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments[0] + " " + (c.arguments.size() > 1 ? c.arguments[1] : ""));
        EXPECT_EQ(Spawn(c.arguments, out, err), c.status);
        const std::string said = Read(c.status == ExitAllRan ? out : err);
        EXPECT_NE(said.find(c.says), std::string::npos) << said;
        if (c.status == ExitUsage) {
            EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said; // one line
            EXPECT_EQ(Read(out), "");
        }
    }
    // The unreadable file is as it was, nothing was put beside it, no log was begun.
    EXPECT_EQ(Read(broken), cut);
    EXPECT_EQ(std::filesystem::last_write_time(broken), mtime);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(broken.parent_path()),
                            std::filesystem::directory_iterator()),
              1);
    EXPECT_FALSE(std::filesystem::exists(folder / "broken" / "Logs"));
    EXPECT_FALSE(std::filesystem::exists(folder / "Logs"));
    EXPECT_TRUE(std::filesystem::is_directory(dir));
}

TEST_F(DailyTest, DataFolderIsMadeAndHoldsTheAccountFile) {
    const std::filesystem::path data = folder / "data-home";
    ::setenv("XDG_DATA_HOME", data.c_str(), 1);
    const std::string out = (folder / "out.txt").string();
    const std::string err = (folder / "err.txt").string();
    const int status = Spawn({"--data-folder"}, out, err);
    ::unsetenv("XDG_DATA_HOME");
    EXPECT_EQ(status, ExitUsage);
    EXPECT_NE(Read(err).find("there is no account file " +
                             (data / "korvel" / "Config" / "main.xml").string()),
              std::string::npos)
        << Read(err);
    EXPECT_TRUE(std::filesystem::is_directory(data / "korvel"));
}

TEST_F(DailyTest, RoundWhoseStartReadNoPlayerInfoFailedAndTheNoticeSaysSo) {
    SaveAccount(10001, u"abc123");
    SaveAccount(10002, u"letmein");
    // Every game command of 10001 is answered busy, however often it is sent again.
    ASSERT_EQ(sandbox.Post("/sandbox/quirks?uin=10001&busy=1000"), 200);
    const std::filesystem::path calls = RecordNotices();
    const Run run = Daily({"--notify", "--wide"});

    EXPECT_EQ(run.status, ExitSomeDidNot) << run.err << run.out;
    std::map<std::string, std::string> cells = Cells(run.out, "10001");
    ASSERT_EQ(cells.count("potions"), 1u) << run.out;
    EXPECT_EQ(cells["stamina"], "-"); // no stamina read
    EXPECT_EQ(cells["result"], "failed: the game did not answer");
    EXPECT_EQ(Cells(run.out, "10002")["result"], "logged in");
    EXPECT_NE(Read(TodaysLog(10001)).find(" 10001 [错误] the game did not answer\n"),
              std::string::npos);

    // The notice counts it as not run; a busy game needs no person.
    const std::string notices = Read(calls);
    EXPECT_EQ(Count(notices, "korvel-daily: 1 of 2 accounts ran their round\n"), 1) << notices;
    EXPECT_EQ(Count(notices, "10001: failed: the game did not answer\n"), 1) << notices;
    EXPECT_EQ(Count(notices, "--urgency=critical"), 0) << notices;
}

TEST_F(DailyTest, SymbolicLinkInPlaceOfALogFolderIsRefusedAndWhatItPointsAtIsLeftAlone) {
    SaveAccount(10001, u"abc123");
    SaveAccount(10002, u"letmein");
    namespace fs = std::filesystem;
    const fs::perms open = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                           fs::perms::others_read | fs::perms::others_exec;
    struct Case {
        const char* link; // below the folder, pointing at the victim
        std::vector<std::string> refused;
        std::vector<std::string> ran;
    } cases[] = {
        {"Logs/10001", {"10001"}, {"10002"}},
        {"Logs", {"10001", "10002"}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.link);
        // Someone else's folder, with an old dated log, where a link sends the logs.
        const fs::path victim = folder / "victim";
        fs::remove_all(folder / "Logs");
        fs::remove_all(victim);
        fs::create_directories(victim / "10001");
        for (const fs::path& old :
             {victim / "2000-01-01.log", victim / "10001" / "2000-01-01.log"}) {
            std::ofstream(old) << "theirs\n";
        }
        fs::permissions(victim, open);
        fs::permissions(victim / "10001", open);
        fs::create_directories((folder / c.link).parent_path());
        fs::create_directory_symlink(victim, folder / c.link);
        const int loginsBefore = sandbox.State(10001)["loginRequests"].asInt();

        const Run run = Daily({});
        EXPECT_EQ(run.status, ExitSomeDidNot) << run.err << run.out;
        // One line says so; the refused accounts did not even log in.
        EXPECT_EQ(Count(run.err, "is a symbolic link"), 1) << run.err;
        for (const std::string& qq : c.refused) {
            EXPECT_NE(Cells(run.out, qq)["result"].find("symbolic link"), std::string::npos)
                << run.out;
        }
        EXPECT_EQ(sandbox.State(10001)["loginRequests"].asInt(), loginsBefore);
        for (const std::string& qq : c.ran) {
            EXPECT_EQ(Cells(run.out, qq)["result"], "logged in");
            EXPECT_TRUE(fs::is_regular_file(TodaysLog(std::stoi(qq))));
        }
        // The victim is as it was: its modes, its files, nothing new.
        EXPECT_EQ(fs::status(victim).permissions(), open);
        EXPECT_EQ(fs::status(victim / "10001").permissions(), open);
        std::vector<std::string> files;
        for (const fs::directory_entry& entry : fs::recursive_directory_iterator(victim)) {
            files.push_back(entry.path().lexically_relative(victim).string());
        }
        std::sort(files.begin(), files.end());
        EXPECT_EQ(files,
                  (std::vector<std::string>{"10001", "10001/2000-01-01.log", "2000-01-01.log"}));
    }
}

TEST_F(DailyTest, LogLinesThatCannotBeWrittenAreSaidOnceAndFailTheRun) {
    SaveAccount(10002, u"letmein");
    {
        SCOPED_TRACE("standard output on a full device");
        std::ofstream full("/dev/full");
        ASSERT_TRUE(full.is_open());
        const Run run = DailyTo(full, {});
        EXPECT_EQ(run.status, ExitSomeDidNot) << run.err;
        EXPECT_EQ(Count(run.err, "cannot write"), 1) << run.err;
        EXPECT_EQ(Count(run.err, "standard output"), 1) << run.err;
        // The log file has every line all the same.
        EXPECT_NE(Read(TodaysLog(10002)).find(" 10002 [系统] 登陆成功，程序开始运行\n"),
                  std::string::npos);
    }
    {
        SCOPED_TRACE("a log file that cannot grow");
        // A limit on the size of files this process writes stands for the full disk: the day's
        // file is at the limit, so every line appended to it fails.
        const std::filesystem::path log = TodaysLog(10002);
        const std::string before = Read(log);
        ASSERT_FALSE(before.empty());
        rlimit saved{};
        ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
        rlimit limited = saved;
        limited.rlim_cur = before.size();
        const sighandler_t handler = std::signal(SIGXFSZ, SIG_IGN);
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
        const Run run = Daily({});
        setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, handler);

        EXPECT_EQ(run.status, ExitSomeDidNot) << run.err;
        EXPECT_EQ(Count(run.err, "cannot write"), 1) << run.err;
        EXPECT_EQ(Count(run.err, "cannot write the log file " + log.string()), 1) << run.err;
        EXPECT_EQ(Read(log), before);
        // Standard output has every line all the same, and the round itself ran.
        EXPECT_NE(run.out.find(" 10002 [系统] 登陆成功，程序开始运行\n"), std::string::npos);
        EXPECT_EQ(Cells(run.out, "10002")["result"], "logged in");
    }
}

TEST_F(DailyTest, AccountWhoseRoundAnotherRunIsRunningIsSkippedWithoutFailing) {
    SaveAccount(10003, u"captcha1");
    SaveAccount(10001, u"abc123");
    int master = -1;
    int terminal = -1;
    ASSERT_EQ(openpty(&master, &terminal, nullptr, nullptr, nullptr), 0);
    // The first run holds 10003 while it waits for a person to type the captcha's code.
    Run first;
    std::thread running([&] { first = Daily({"--account", "10003"}, terminal); });
    std::string asked;
    char buffer[512];
    while (asked.find("(nothing to skip): ") == std::string::npos) {
        const ssize_t got = read(master, buffer, sizeof buffer);
        ASSERT_GT(got, 0);
        asked.append(buffer, static_cast<std::size_t>(got));
    }
    const int logins = sandbox.State(10003)["loginRequests"].asInt();
    const Run second = Daily({"--account", "10003", "--account", "10001"});
    EXPECT_EQ(sandbox.State(10003)["loginRequests"].asInt(), logins);
    const std::string code = sandbox.State(10003)["verifycode"].asString() + "\n";
    EXPECT_EQ(write(master, code.data(), code.size()), static_cast<ssize_t>(code.size()));
    running.join();
    close(terminal);
    close(master);

    // The second run says so and leaves the account to the first; that is no failure.
    EXPECT_EQ(second.status, ExitAllRan) << second.err << second.out;
    EXPECT_EQ(Cells(second.out, "10003")["result"].rfind("already running", 0), 0u) << second.out;
    EXPECT_EQ(Count(second.err, "already running"), 1) << second.err;
    EXPECT_EQ(Cells(second.out, "10001")["result"], "logged in");
    EXPECT_EQ(first.status, ExitAllRan) << first.err << first.out;
    EXPECT_EQ(Cells(first.out, "10003")["result"], "logged in");
    const std::string log = Read(TodaysLog(10003));
    EXPECT_EQ(Count(log, "[系统] 登陆成功，程序开始运行"), 1) << log;
    EXPECT_EQ(log.find("already running"), std::string::npos) << log;

    // The first run let go when it ended: the next one takes the account (and, without a
    // terminal, stops at its captcha).
    const Run third = Daily({"--account", "10003"});
    EXPECT_EQ(Cells(third.out, "10003")["result"], "needs a captcha: log in once in the window");
}

TEST_F(DailyTest, AnAccountRunsOnceAndNotAtAllWithoutItsLock) {
    SaveAccount(10001, u"abc123");
    SaveAccount(10002, u"letmein");
    {
        SCOPED_TRACE("named twice");
        const Run run = Daily({"--account", "10001", "--account", "10001", "--jobs", "2"});
        EXPECT_EQ(run.status, ExitAllRan) << run.err << run.out;
        EXPECT_EQ(Count(run.out, "\n10001 "), 1) << run.out;
        EXPECT_EQ(Cells(run.out, "10001")["result"], "logged in");
        EXPECT_EQ(Count(Read(TodaysLog(10001)), "[系统] 登陆成功，程序开始运行"), 1);
    }
    {
        SCOPED_TRACE("a folder in place of the lock file");
        const std::filesystem::path lock = TodaysLog(10002).parent_path() / "korvel-daily.lock";
        std::filesystem::create_directories(lock);
        const int logins = sandbox.State(10002)["loginRequests"].asInt();
        const Run run = Daily({});
        EXPECT_EQ(run.status, ExitSomeDidNot) << run.err << run.out;
        EXPECT_EQ(sandbox.State(10002)["loginRequests"].asInt(), logins);
        EXPECT_NE(Cells(run.out, "10002")["result"].find("cannot be taken"), std::string::npos)
            << run.out;
        EXPECT_EQ(Cells(run.out, "10001")["result"], "logged in");
    }
}

TEST_F(DailyTest, EachAccountUsesItsOwnNumberOfPotionsUnlessTheRunSaysOtherwise) {
    SaveAccount(10001, u"abc123");
    {
        KorvelSoft::Login::AccountBook book;
        ASSERT_EQ(book.Read(config), AccountFile::LoadResult::Loaded);
        ASSERT_TRUE(book.SetPotions(u"10001", 1));
        KorvelSoft::Failure failure;
        ASSERT_TRUE(book.SaveFile(config, failure));
    }
    const auto potionsLeft = [this] {
        const Json::Value potions = sandbox.State(10001)["potions"];
        return potions["3003"].asInt() + potions["3001"].asInt();
    };
    const int before = potionsLeft();
    const Run none = Daily({"--tasks", "fight,potions", "--potions", "0"});
    EXPECT_EQ(none.status, ExitAllRan) << none.err << none.out;
    EXPECT_EQ(potionsLeft(), before);
    const Run own = Daily({"--tasks", "fight,potions", "--wide"});
    EXPECT_EQ(own.status, ExitAllRan) << own.err << own.out;
    EXPECT_EQ(potionsLeft(), before - 1);
    EXPECT_EQ(Cells(own.out, "10001")["potions"], "yes");
}

TEST_F(DailyTest, ProgramMakesNoCoreDump) {
    // Core dumps as large as the system allows, into the started programs' folder.
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_CORE, &saved), 0);
    rlimit unlimited = saved;
    unlimited.rlim_cur = saved.rlim_max;
    ASSERT_EQ(setrlimit(RLIMIT_CORE, &unlimited), 0);
    // Quits a program with SIGQUIT, whose default is a core dump; whether one was written.
    auto quit = [](pid_t pid) {
        kill(pid, SIGQUIT);
        int status = 0;
        waitpid(pid, &status, 0);
        return WIFSIGNALED(status) && WCOREDUMP(status);
    };
    // Starts a program in the folder with its error output into a pipe of one page, whose end
    // to read goes to errors.
    auto start = [this](std::vector<std::string> arguments, int& errors) {
        int ends[2];
        if (pipe2(ends, O_CLOEXEC) != 0) {
            return pid_t{-1};
        }
        fcntl(ends[1], F_SETPIPE_SZ, 4096);
        std::vector<char*> argv;
        for (std::string& argument : arguments) {
            argv.push_back(argument.data());
        }
        argv.push_back(nullptr);
        posix_spawn_file_actions_t files;
        posix_spawn_file_actions_init(&files);
        posix_spawn_file_actions_addchdir_np(&files, folder.c_str());
        posix_spawn_file_actions_addopen(&files, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&files, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_adddup2(&files, ends[1], 2);
        // SIGQUIT as the system sets it, whatever this process inherited: a shell's background
        // job ignores it, and an ignored SIGQUIT would leave the program running.
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        sigset_t quitSignal;
        sigemptyset(&quitSignal);
        sigaddset(&quitSignal, SIGQUIT);
        sigset_t none;
        sigemptyset(&none);
        posix_spawnattr_setsigdefault(&attributes, &quitSignal);
        posix_spawnattr_setsigmask(&attributes, &none);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
        pid_t pid = -1;
        if (posix_spawn(&pid, argv[0], &files, &attributes, argv.data(), environ) != 0) {
            pid = -1;
        }
        posix_spawnattr_destroy(&attributes);
        posix_spawn_file_actions_destroy(&files);
        close(ends[1]);
        errors = ends[0];
        return pid;
    };

    // A program that does not forbid them shows whether this machine writes core dumps at all.
    int errors = -1;
    const pid_t sleeper = start({"/bin/sleep", "600"}, errors);
    ASSERT_GT(sleeper, 0);
    close(errors);
    const bool dumps = quit(sleeper);

    // korvel-daily, held while it says that an option 64 KiB long is unknown: the pipe takes
    // one page of it, then the program waits for the rest to be read.
    const pid_t daily = start({KORVEL_DAILY_EXE, "--" + std::string(65536, 'x')}, errors);
    ASSERT_GT(daily, 0);
    pollfd said{errors, POLLIN, 0};
    const int ready = poll(&said, 1, 60000);
    const bool dumped = quit(daily);
    close(errors);
    setrlimit(RLIMIT_CORE, &saved);
    ASSERT_EQ(ready, 1);
    if (!dumps) {
        GTEST_SKIP() << "this machine writes no core dumps";
    }
    EXPECT_FALSE(dumped);
}

TEST_F(DailyTest, TasksOptionRunsExactlyTheNamedTasksForThisRun) {
    SaveAccount(10001, u"abc123");
    const Run run = Daily({"--tasks", "fight,gift,exp", "--wide"});
    ASSERT_EQ(run.status, ExitAllRan) << run.err << run.out;
    // Only the start, the named tasks and the last read reached the game: no daily gift, no
    // sign-in, no task list, no guild, no potion.
    for (const std::string& query : sandbox.GameQueries()) {
        for (const char* never : {"cmd=dailygift", "cmd=award", "cmd=task&", "cmd=viewmember",
                                  "cmd=fight&uin=", "cmd=use"}) {
            EXPECT_NE(query.rfind(never, 0), 0u) << query;
        }
    }
    // The summary has a column for each task that ran, in the round's order.
    std::map<std::string, std::string> cells = Cells(run.out, "10001");
    std::vector<std::string> columns;
    for (const auto& [name, value] : cells) {
        columns.push_back(name);
    }
    EXPECT_EQ(columns, (std::vector<std::string>{"QQ", "exp", "experience", "fight", "gift", "lost",
                                                 "result", "stamina", "won"}));
    EXPECT_TRUE(std::regex_search(run.out, std::regex("\nQQ +won +lost +experience +stamina "
                                                      "+gift +exp +fight  result\n")))
        << run.out;
    EXPECT_EQ(cells["gift"], "yes");
    EXPECT_EQ(cells["exp"], "yes");
    EXPECT_EQ(cells["fight"], "yes");

    // The next run without it runs every task: what is left is claimed, the rest was done.
    const Run all = Daily({"--wide"});
    ASSERT_EQ(all.status, ExitAllRan) << all.err << all.out;
    cells = Cells(all.out, "10001");
    for (const char* claimed : {"dailygift", "award", "tasks"}) {
        EXPECT_EQ(cells[claimed], "yes") << claimed << all.out;
    }
    EXPECT_EQ(cells["gift"], "no");
    EXPECT_EQ(cells["exp"], "no");
    EXPECT_EQ(cells["potions"], "no"); // none asked for
}

TEST_F(DailyTest, AccountsSideBySideKeepTheirLinesWholeTheirLogsApartAndTheirOrder) {
    // The last asks for a captcha, and nobody is at a terminal.
    const std::vector<int> accounts{10002, 10001, 10003};
    SaveAccount(10002, u"letmein");
    SaveAccount(10001, u"abc123");
    SaveAccount(10003, u"captcha1");
    // Every game reply takes a while: the accounts' rounds overlap.
    ASSERT_EQ(sandbox.Post("/sandbox/delay?ms=20"), 200);
    const Run run = Daily({"--jobs", "3"});
    ASSERT_EQ(run.status, ExitSomeDidNot) << run.err << run.out;

    // Every line before the summary is one whole log line of one account.
    const std::string log = run.out.substr(0, run.out.find("\n\nQQ ") + 1);
    const std::regex line("\\d\\d:\\d\\d:\\d\\d (1000[1-3]) \\[[^\\]]+\\] [^\\n]*");
    std::map<std::string, std::string> printed;
    std::vector<std::string> order;
    std::istringstream lines(log);
    for (std::string text; std::getline(lines, text);) {
        std::smatch match;
        ASSERT_TRUE(std::regex_match(text, match, line)) << text;
        printed[match[1]] += text + "\n";
        if (order.empty() || order.back() != match[1]) {
            order.push_back(match[1]);
        }
    }
    // The two rounds took turns on standard output: they ran at the same time.
    EXPECT_GT(order.size(), accounts.size() + 1) << log;
    // Each account's file holds its own lines, all of them, in their order.
    for (const int qq : accounts) {
        SCOPED_TRACE(qq);
        const std::string qqText = std::to_string(qq);
        EXPECT_EQ(Read(TodaysLog(qq)), printed[qqText]);
        if (qq == 10003) {
            EXPECT_EQ(Cells(run.out, qqText)["result"],
                      "needs a captcha: log in once in the window");
            continue;
        }
        EXPECT_NE(printed[qqText].find(" [系统] 登陆成功，程序开始运行\n"), std::string::npos);
        EXPECT_EQ(Cells(run.out, qqText)["result"], "logged in");
    }
    // The summary lists the accounts in the file's order.
    std::vector<std::string> rows;
    std::istringstream summary(run.out.substr(run.out.find("\n\nQQ ") + 2));
    for (std::string text; std::getline(summary, text);) {
        rows.push_back(text.substr(0, text.find(' ')));
    }
    KorvelSoft::Login::AccountBook book;
    ASSERT_EQ(book.Read(config), AccountFile::LoadResult::Loaded);
    std::vector<std::string> saved{"QQ"};
    for (const KorvelSoft::Login::SavedAccount& account : book.RememberedAccounts()) {
        saved.push_back(KorvelSoft::Utf16ToUtf8(account.qq));
    }
    EXPECT_EQ(saved.size(), 4u);
    EXPECT_EQ(rows, saved);
}

TEST_F(DailyTest, AccountsRunTheTasksSwitchedOnForThemAndTasksOverridesForOneRun) {
    SaveAccount(10001, u"abc123");
    SaveAccount(10002, u"letmein");
    // 10001's sign-in and guild sparring switched off, as the window's dialog saves them.
    AccountFile file{KorvelSoft::DataProtector()};
    KorvelSoft::Failure failure;
    DailyTaskSet tasks = DefaultTasks();
    tasks.reset(static_cast<std::size_t>(DailyTask::Award));
    tasks.reset(static_cast<std::size_t>(DailyTask::Guild));
    ASSERT_TRUE(file.SaveChange(
        config, [&] { file.SetTasks(u"10001", tasks); }, failure))
        << KorvelSoft::Utf16ToUtf8(failure.text);

    const Run run = Daily({"--jobs", "1", "--wide"});
    ASSERT_EQ(run.status, ExitAllRan) << run.err << run.out;
    std::map<std::string, std::string> first = Cells(run.out, "10001");
    EXPECT_EQ(first["award"], "off");
    EXPECT_EQ(first["guild"], "off");
    EXPECT_EQ(first["dailygift"], "yes");
    std::map<std::string, std::string> second = Cells(run.out, "10002");
    EXPECT_EQ(second["award"], "yes");
    EXPECT_EQ(sandbox.State(10001)["sparred"].size(), 0u);
    const std::string log = Read(TodaysLog(10001));
    EXPECT_EQ(Count(log, "签到"), 0) << log;

    // --tasks runs what it names for this run only; the switches stay as they were.
    const Run named = Daily({"--account", "10001", "--tasks", "award,guild", "--wide"});
    ASSERT_EQ(named.status, ExitAllRan) << named.err << named.out;
    first = Cells(named.out, "10001");
    EXPECT_EQ(first["award"], "yes");
    EXPECT_EQ(first.count("guild"), 1u); // ran, with no stamina left to spar with
    EXPECT_EQ(first.count("fight"), 0u);
    EXPECT_EQ(first.count("gift"), 0u);
    AccountFile reread{KorvelSoft::DataProtector()};
    ASSERT_TRUE(reread.LoadFile(config));
    EXPECT_EQ(reread.Tasks(u"10001"), tasks);
    EXPECT_EQ(reread.Tasks(u"10002"), DefaultTasks());
}

// ---- Saved sessions
// -----------------------------------------------------------------------------

TEST_F(DailyTest, SavedSessionsRunFirstAndARefusedOneRaisesItsNoticeWhileTheOthersGoOn) {
    SaveAccount(10001, u"abc123");
    const KorvelSoft::QQ::SavedSession good = WinSession(sandbox, settings, 10002);
    const KorvelSoft::QQ::SavedSession expired = WinSession(sandbox, settings, 10003);
    {
        KorvelSoft::Login::AccountBook book;
        book.Open(folder.string());
        KorvelSoft::Failure failure;
        ASSERT_TRUE(book.SaveSession(u"10002", good, failure)); // no password saved for it
        ASSERT_TRUE(book.SaveSession(u"10003", expired, failure));
    }
    ASSERT_EQ(sandbox.Post("/sandbox/expire-session?uin=10003"), 200);
    const std::filesystem::path calls = RecordNotices();
    const Run run = Daily({"--notify"});

    EXPECT_EQ(run.status, ExitSomeDidNot) << run.err;
    EXPECT_EQ(Cells(run.out, "10001")["result"], "logged in");
    EXPECT_EQ(Cells(run.out, "10002")["result"], "logged in");
    EXPECT_EQ(Cells(run.out, "10003")["result"].rfind("failed: ", 0), 0u);
    EXPECT_EQ(sandbox.State(10003)["fought"].size(), 0u);
    EXPECT_GT(sandbox.State(10002)["fought"].size(), 0u);

    const std::string notices = Read(calls);
    EXPECT_EQ(Count(notices, "--urgency=critical\n"), 1) << notices;
    EXPECT_EQ(Count(notices, "QQ 10003：登陆已失效，请扫码登陆（korvel-daily --qr-login）\n"), 1)
        << notices;

    // No cookie value reaches an output, a notice or a log.
    const std::string said = run.out + run.err + notices + EveryFile(folder / "Logs");
    for (const auto& session : {good, expired}) {
        for (const auto& [name, value] : session.cookies) {
            if (name != "newuin") {
                EXPECT_EQ(said.find(value), std::string::npos) << name;
            }
        }
    }
}

TEST_F(DailyTest, ImportCookieReadsStandardInputChecksAndSavesOrSaysWhyInOneLine) {
    const KorvelSoft::QQ::SavedSession won = WinSession(sandbox, settings, 10001);
    const std::string token = won.Value("accessToken");
    const std::string pasted = "Cookie: " + KorvelSoft::QQ::SessionText(won) + "\n";
    struct Case {
        const char* name;
        std::string text;
        bool expire;
        int status;
        const char* said; // in the one line of standard error, or in standard output
    };
    const std::vector<Case> cases = {
        {"missing", "openId=" + won.Value("openId") + "; newuin=10001", false, ExitSomeDidNot,
         "缺少 accessToken"},
        {"good", pasted, false, ExitAllRan, "QQ 10001 (旺财): the login is saved"},
        {"a byte order mark first", "\xEF\xBB\xBF" + pasted, false, ExitAllRan,
         "QQ 10001 (旺财): the login is saved"},
        {"UTF-16",
         std::string("\xFF\xFE"
                     "o\0p\0",
                     6),
         false, ExitSomeDidNot, "Cookie不是UTF-8文本"},
        {"expired", pasted, true, ExitSomeDidNot, "QQ 10001: the game refused the session"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        if (test.expire) {
            ASSERT_EQ(sandbox.Post("/sandbox/expire-session?uin=10001"), 200);
        }
        // The text comes through a pipe, as from `... | korvel-daily --import-cookie`.
        int ends[2];
        ASSERT_EQ(pipe(ends), 0);
        ASSERT_EQ(write(ends[1], test.text.data(), test.text.size()),
                  static_cast<ssize_t>(test.text.size()));
        close(ends[1]);
        __gnu_cxx::stdio_filebuf<char> piped(ends[0], std::ios::in);
        std::istream in(&piped);
        std::ostringstream out, err;
        KorvelSoft::Daily::Console console{out, err, -1};
        console.in = &in;
        const int status =
            KorvelSoft::Daily::Main({"--config", config, "--import-cookie"}, settings, console);
        EXPECT_EQ(status, test.status) << out.str() << err.str();
        const std::string said = test.status == ExitAllRan ? out.str() : err.str();
        EXPECT_NE(said.find(test.said), std::string::npos) << said;
        EXPECT_EQ(Count(said, "\n"), 1) << said;
        EXPECT_EQ((out.str() + err.str()).find(token), std::string::npos);
    }
    // The good import was saved, protected; the refused ones changed nothing.
    KorvelSoft::Login::AccountBook book;
    ASSERT_EQ(book.Read(config), AccountFile::LoadResult::Loaded);
    EXPECT_EQ(KorvelSoft::QQ::SessionText(book.SavedSessionOf(u"10001")),
              KorvelSoft::QQ::SessionText(won));
    EXPECT_EQ(Read(config).find(token), std::string::npos);
}

// ---- --qr-login
// -----------------------------------------------------------------------------

namespace {

// An output another thread may watch while korvel-daily writes to it: every character is kept
// under a lock, and a waiter wakes at each write.
class WatchedOutput : public std::streambuf {
public:
    std::string Text() const {
        const std::lock_guard lock(mutex_);
        return text_;
    }

    // Waits until the text holds piece at least count times; false when it did not within the
    // time limit.
    bool WaitFor(const std::string& piece, int count = 1) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(30),
                                 [&] { return Count(text_, piece) >= count; });
    }

    // Runs action once, on the writing thread, as soon as the text holds piece.
    void OnText(std::string piece, std::function<void()> action) {
        const std::lock_guard lock(mutex_);
        trigger_ = std::move(piece);
        action_ = std::move(action);
    }

protected:
    int_type overflow(int_type c) override {
        if (c != traits_type::eof()) {
            const char byte = traits_type::to_char_type(c);
            xsputn(&byte, 1);
        }
        return traits_type::not_eof(c);
    }

    std::streamsize xsputn(const char* text, std::streamsize count) override {
        std::function<void()> action;
        {
            const std::lock_guard lock(mutex_);
            text_.append(text, static_cast<std::size_t>(count));
            if (action_ && text_.find(trigger_) != std::string::npos) {
                action.swap(action_);
            }
        }
        changed_.notify_all();
        if (action) {
            action();
        }
        return count;
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::string text_;
    std::string trigger_;
    std::function<void()> action_;
};

constexpr const char* Waiting = "请用手机QQ扫描二维码\n";
constexpr const char* Scanned = "已扫描，请在手机上确认\n";

} // namespace

class QrLoginTest : public DailyTest {
protected:
    // korvel-daily --qr-login on a thread of its own, its polls 10 ms apart, while phone acts
    // on the sandbox as the player's phone would, watching the output. When phone's wait fails
    // the login is stopped as Ctrl-C stops it, so that the test ends.
    Run QrLogin(const std::function<bool(WatchedOutput&)>& phone) {
        WatchedOutput watched;
        std::ostream out(&watched);
        std::ostringstream err;
        KorvelSoft::Daily::Console console{out, err, -1};
        console.qrPollInterval = std::chrono::milliseconds(10);
        Run run;
        std::thread login([&] {
            run.status =
                KorvelSoft::Daily::Main({"--config", config, "--qr-login"}, settings, console);
        });
        if (!phone(watched)) {
            ADD_FAILURE() << "the login did not show what the phone waited for:\n"
                          << watched.Text();
            kill(getpid(), SIGINT);
        }
        login.join();
        run.out = watched.Text();
        run.err = err.str();
        return run;
    }

    std::filesystem::path CodeFile() const { return folder / "Logs" / "qr-login.png"; }
};

// A drawn code read back: light modules are the characters' ink (explicit bright white on
// black), two rows of modules to a line; the code sits inside a light quiet zone.
TEST(QrTerminal, DrawnCodeReadsBackAsTheCodeInsideALightQuietZone) {
    KorvelSoft::QQ::QrModules code;
    code.size = 21; // odd: the last line's lower half is light
    for (int i = 0; i < 21 * 21; ++i) {
        code.dark.push_back((i * 7 + i / 21) % 3 == 0);
    }
    const std::string drawn = KorvelSoft::Daily::DrawQrCode(code);
    const int quiet = KorvelSoft::Daily::QrQuietModules;
    ASSERT_GE(quiet, 2);
    const int side = 21 + 2 * quiet;
    std::vector<std::vector<bool>> light; // [y][x]
    std::istringstream lines(drawn);
    for (std::string line; std::getline(lines, line);) {
        ASSERT_EQ(line.rfind(KorvelSoft::Daily::QrColours, 0), 0u) << line;
        ASSERT_TRUE(line.ends_with(KorvelSoft::Daily::QrColoursOff)) << line;
        std::string cells = line.substr(KorvelSoft::Daily::QrColours.size(),
                                        line.size() - KorvelSoft::Daily::QrColours.size() -
                                            KorvelSoft::Daily::QrColoursOff.size());
        std::vector<bool> upper;
        std::vector<bool> lower;
        for (std::size_t at = 0; at < cells.size();) {
            const std::map<std::string, std::pair<bool, bool>> glyphs = {{" ", {false, false}},
                                                                         {"▀", {true, false}},
                                                                         {"▄", {false, true}},
                                                                         {"█", {true, true}}};
            const std::size_t length = cells[at] == ' ' ? 1 : 3;
            const auto glyph = glyphs.find(cells.substr(at, length));
            ASSERT_NE(glyph, glyphs.end()) << cells.substr(at);
            upper.push_back(glyph->second.first);
            lower.push_back(glyph->second.second);
            at += length;
        }
        ASSERT_EQ(upper.size(), static_cast<std::size_t>(side));
        light.push_back(upper);
        light.push_back(lower);
    }
    ASSERT_EQ(light.size(), static_cast<std::size_t>(side + 1));
    for (int y = 0; y <= side; ++y) {
        for (int x = 0; x < side; ++x) {
            const int cx = x - quiet;
            const int cy = y - quiet;
            const bool inside = cx >= 0 && cy >= 0 && cx < 21 && cy < 21;
            EXPECT_EQ(light[y][x], !inside || !code.Dark(cx, cy)) << x << "," << y;
        }
    }
}

TEST_F(QrLoginTest, ScannedAndConfirmedCodeSavesTheSessionTheNextRoundRunsWith) {
    std::string png;
    const Run run = QrLogin([&](WatchedOutput& out) {
        if (!out.WaitFor(Waiting)) {
            return false;
        }
        // The code's file while the login waits: the service's PNG, for the user alone.
        struct stat file {};
        EXPECT_EQ(lstat(CodeFile().c_str(), &file), 0);
        EXPECT_TRUE(S_ISREG(file.st_mode));
        EXPECT_EQ(file.st_mode & 0777, 0600u);
        png = Read(CodeFile());
        sandbox.Post("/sandbox/qr?do=scan&uin=10001");
        if (!out.WaitFor(Scanned)) {
            return false;
        }
        sandbox.Post("/sandbox/qr?do=confirm");
        return true;
    });
    EXPECT_EQ(run.status, ExitAllRan) << run.err << run.out;
    EXPECT_EQ(run.err, "");
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(CodeFile())));
    // The code drawn as the PNG holds it, its file's path, then each state once on a line of its
    // own, and the account with its pet.
    const auto code = KorvelSoft::QQ::ReadQrPng(png);
    ASSERT_TRUE(code.has_value());
    const std::size_t drawn = run.out.find(KorvelSoft::Daily::DrawQrCode(*code));
    EXPECT_NE(drawn, std::string::npos) << run.out;
    EXPECT_NE(run.out.find(CodeFile().string()), std::string::npos) << run.out;
    const std::size_t waiting = run.out.find(std::string("\n") + Waiting);
    const std::size_t scanned = run.out.find(std::string("\n") + Scanned);
    const std::size_t done = run.out.find("\n登陆成功\n");
    const std::size_t account = run.out.find("\nQQ 10001 (旺财): the login is saved\n");
    EXPECT_TRUE(drawn < waiting && waiting < scanned && scanned < done && done < account)
        << run.out;
    EXPECT_EQ(Count(run.out, Waiting), 1);

    // The session was saved with its account: a round of 10001, which has no password saved,
    // logs in with it.
    const Run round = Daily({"--account", "10001", "--tasks", "award"});
    EXPECT_EQ(round.status, ExitAllRan) << round.err << round.out;
    EXPECT_EQ(Cells(round.out, "10001")["result"], "logged in");

    // No cookie value reaches an output or a log.
    KorvelSoft::Login::AccountBook book;
    ASSERT_EQ(book.Read(config), AccountFile::LoadResult::Loaded);
    const KorvelSoft::QQ::SavedSession session = book.SavedSessionOf(u"10001");
    ASSERT_FALSE(session.Empty());
    const std::string said = run.out + run.err + round.out + round.err + EveryFile(folder / "Logs");
    for (const auto& [name, value] : session.cookies) {
        if (name != "newuin") {
            EXPECT_EQ(said.find(value), std::string::npos) << name;
            EXPECT_EQ(Read(config).find(value), std::string::npos) << name;
        }
    }
}

TEST_F(QrLoginTest, RefusedExpiredOrStoppedLoginSaysWhyInOneLineAndRemovesTheCode) {
    struct Case {
        const char* name;
        std::function<bool(WatchedOutput&)> phone; // once the first code is shown
        const char* why;
        int codes; // drawn
    };
    const std::vector<Case> cases = {
        {"refused on the phone",
         [this](WatchedOutput& out) {
             sandbox.Post("/sandbox/qr?do=scan&uin=10001");
             if (!out.WaitFor(Scanned)) {
                 return false;
             }
             sandbox.Post("/sandbox/qr?do=refuse");
             return true;
         },
         "已在手机上拒绝登陆", 1},
        {"three codes expired",
         [this](WatchedOutput& out) {
             // Each code expires once it is shown; the third ends the login.
             for (int shown = 1; shown <= 3; ++shown) {
                 if (!out.WaitFor(Waiting, shown)) {
                     return false;
                 }
                 sandbox.Post("/sandbox/qr?do=expire");
             }
             return true;
         },
         "二维码连续三次失效，已停止扫码登陆", 3},
        {"Ctrl-C",
         [](WatchedOutput&) {
             kill(getpid(), SIGINT);
             return true;
         },
         "已停止扫码登陆", 1},
        {"Ctrl-C after the phone confirmed",
         [this](WatchedOutput& out) {
             sandbox.Post("/sandbox/qr?do=scan&uin=10001");
             if (!out.WaitFor(Scanned)) {
                 return false;
             }
             // Ctrl-C the moment the login says it is done, on the login's own thread.
             out.OnText("\n登陆成功\n", [] { raise(SIGINT); });
             sandbox.Post("/sandbox/qr?do=confirm");
             return true;
         },
         "已停止扫码登陆", 1},
    };
    // A link planted where the code's file goes is replaced, never written through.
    std::filesystem::create_directories(folder / "Logs");
    std::ofstream(folder / "victim") << "kept";
    std::filesystem::create_symlink(folder / "victim", CodeFile());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Run run = QrLogin([&](WatchedOutput& out) {
            if (!out.WaitFor(Waiting) ||
                !std::filesystem::is_regular_file(std::filesystem::symlink_status(CodeFile()))) {
                return false;
            }
            return c.phone(out);
        });
        EXPECT_EQ(run.status, ExitSomeDidNot) << run.out;
        EXPECT_EQ(run.err, std::string("korvel-daily: --qr-login: ") + c.why + "\n");
        EXPECT_NE(run.out.find(std::string("\n") + c.why + "\n"), std::string::npos) << run.out;
        EXPECT_EQ(Count(run.out, KorvelSoft::Daily::QrColoursOff.data()),
                  c.codes * (25 + 2 * KorvelSoft::Daily::QrQuietModules + 1) / 2)
            << run.out;
        EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(CodeFile())));
        EXPECT_FALSE(std::filesystem::exists(config)); // nothing saved
    }
    EXPECT_EQ(Read(folder / "victim"), "kept");
}

// On a terminal the progress is one line that rewrites itself: every entry and problem clears
// it first and draws it again after, so that it never mixes with them; elsewhere it is plain
// lines.
TEST(LogOutputTest, ProgressIsOneStatusLineOnATerminalAndPlainLinesElsewhere) {
    std::ostringstream out;
    std::ostringstream err;
    KorvelSoft::Daily::LogOutput terminal(out, err, true);
    terminal.Status("1 of 2");
    terminal.Print("10001 entry\n");
    terminal.Say("a problem\n");
    terminal.Status("2 of 2");
    terminal.Status({});
    terminal.Print("summary\n");
    EXPECT_EQ(out.str(), "10001 entry\nsummary\n");
    EXPECT_EQ(err.str(), "1 of 2\r\033[K1 of 2\r\033[Ka problem\n1 of 2\r\033[K2 of 2\r\033[K");

    std::ostringstream plainOut;
    std::ostringstream plainErr;
    KorvelSoft::Daily::LogOutput plain(plainOut, plainErr, false);
    plain.Status("1 of 2");
    plain.Print("10001 entry\n");
    plain.Status({});
    EXPECT_EQ(plainOut.str(), "10001 entry\n");
    EXPECT_EQ(plainErr.str(), "1 of 2\n");
}

// While a question waits on the terminal the progress line stays off it, so that neither runs
// into the other and no other account's line erases the question.
TEST(LogOutputTest, StatusLineStaysOffTheTerminalWhileAQuestionWaits) {
    std::ostringstream out;
    std::ostringstream err;
    KorvelSoft::Daily::LogOutput terminal(out, err, true);
    terminal.Status("2 of 3");
    terminal.HideStatus();
    const std::string beforeQuestion = err.str();
    terminal.Print("10001 entry\n");
    terminal.Status("3 of 3");
    EXPECT_EQ(err.str(), beforeQuestion);
    terminal.ShowStatus();
    EXPECT_EQ(err.str(), "2 of 3\r\033[K3 of 3");
    EXPECT_EQ(out.str(), "10001 entry\n");
}

TEST(SummaryTest, TasksAreCountedWithinEightyColumnsAndTheFailedOnesNamed) {
    using KorvelSoft::Daily::AccountOutcome;
    using KorvelSoft::Daily::AccountStatus;
    AccountOutcome ran;
    ran.qq = u"1234567890";
    ran.status = AccountStatus::Ran;
    ran.loggedIn = true;
    ran.tasks = DefaultTasks();
    ran.tasks.reset(static_cast<std::size_t>(DailyTask::Potions));
    ran.round.fightsWon = 12;
    ran.round.fightsLost = 3;
    ran.round.experience = 1234567;
    ran.round.stamina = 0;
    ran.round.outcomes.fill(TaskOutcome::Claimed);
    ran.round.outcomes[static_cast<std::size_t>(DailyTask::Exp)] = TaskOutcome::Nothing;
    ran.round.outcomes[static_cast<std::size_t>(DailyTask::Potions)] = TaskOutcome::Off;
    ran.round.outcomes[static_cast<std::size_t>(DailyTask::Guild)] = TaskOutcome::Failed;
    ran.round.outcomes[static_cast<std::size_t>(DailyTask::Award)] = TaskOutcome::Failed;
    AccountOutcome refused;
    refused.qq = u"10002";
    refused.why = u"登陆校验失败";
    refused.tasks = DefaultTasks();
    refused.tasks.reset(static_cast<std::size_t>(DailyTask::Gift));

    AccountOutcome clean = ran;
    clean.qq = u"1234567891";
    clean.round.outcomes.fill(TaskOutcome::Claimed);

    const std::string table = KorvelSoft::Daily::SummaryTable({ran, refused, clean});
    // However many tasks there are, a row whose tasks all went well fits a terminal.
    EXPECT_LE(KorvelSoft::TerminalWidth(Row('\n' + table, "1234567891")), 80u) << table;
    std::map<std::string, std::string> cells = Cells('\n' + table, "1234567890");
    EXPECT_EQ(cells["won"], "12");
    EXPECT_EQ(cells["experience"], "1234567");
    EXPECT_EQ(cells["claimed"], std::to_string(DailyTaskCount - 4));
    EXPECT_EQ(cells["nothing"], "1");
    EXPECT_EQ(cells["off"], "1");
    EXPECT_EQ(cells["failed"], "2");
    EXPECT_EQ(cells["result"], "logged in; failed tasks: award, guild");
    // An account that never logged in: only its switched-off tasks are known (the gift, and
    // the guardian's feeding, off unless switched on).
    cells = Cells('\n' + table, "10002");
    EXPECT_EQ(cells["won"], "-");
    EXPECT_EQ(cells["claimed"], "-");
    EXPECT_EQ(cells["off"], "2");
    EXPECT_EQ(cells["result"], "failed: 登陆校验失败");
    // The wide view keeps a column per task.
    cells = Cells('\n' + KorvelSoft::Daily::SummaryTable({ran}, true), "1234567890");
    EXPECT_EQ(cells["guild"], "fail");
    EXPECT_EQ(cells["exp"], "no");
    EXPECT_EQ(cells["result"], "logged in");
}
