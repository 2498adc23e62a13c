// SPDX-License-Identifier: GPL-3.0-or-later
// korvel-daily's work: for every saved account with a remembered password (or those named), a
// few side by side, each on a thread and a connection of its own, the login with the saved hash,
// the daily round (session start, gift, the apprentices' experience, the one-click fight, potions),
// the work log to standard output and to Logs/<QQ>/<YYYY-MM-DD>.log, then a summary table and, when
// asked, desktop notices. No Qt and no display: it runs from a timer as well as from a terminal.
#pragma once

#include "platform/Settings.h"
#include "qq/QrLogin.h"
#include "session/DailyRound.h"

#include <chrono>
#include <istream>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace KorvelSoft::Daily {

// Exit statuses.
// every account ran its round, or another run was running it
inline constexpr int ExitAllRan = 0;
// at least one did not (captcha, failed login, no answer, ...), or lines of the log were lost
inline constexpr int ExitSomeDidNot = 1;
// a usage or configuration error; nothing ran
inline constexpr int ExitUsage = 2;

// The entry an account's log gets when its expired login was established again.
inline constexpr std::u16string_view ReloginText = u"登陆已失效，已用保存的密码重新登陆";

struct Options {
    std::string config; // the account file; empty: Config/main.xml in the current folder
    std::vector<std::u16string> accounts; // only these; empty: every remembered account
    int potions = 0;
    // The tasks of this run, whatever the accounts' switches say; none: each account's own.
    std::optional<DailyTaskSet> tasks;
    // How many accounts run at the same time, each on a thread of its own.
    int jobs = 3;
    bool notify = false;
    bool help = false;
    bool dataFolder = false;   // work in the player's data folder instead of the current one
    bool importCookie = false; // read a cookie text from standard input and save its session
    bool qrLogin = false;      // log in by a QR code scanned with the phone and save the session
};

// The options of a command line without the program's name; none, with error saying what is
// wrong, for an unknown option, a missing value or a value out of range.
std::optional<Options> ParseArguments(const std::vector<std::string>& arguments,
                                      std::string& error);

std::string HelpText();

// The folder the daily logs go to for an account file: "Logs" beside the "Config" folder that
// holds it, or beside the file when its folder has another name.
std::string LogsFolderFor(const std::string& accountFile);

enum class AccountStatus {
    Ran,              // logged in, read the player info and ran its round to the end
    NeedsCaptcha,     // the login asks for a captcha and nobody typed one
    RunningElsewhere, // another korvel-daily holds the account: that run runs its round
    Failed,           // see why
};

struct AccountOutcome {
    std::u16string qq;
    AccountStatus status = AccountStatus::Failed;
    std::u16string why;          // for every status but Ran
    bool needsPerson = false;    // only a person can mend it: a captcha, a password, a lost login
    bool loggedIn = false;       // the round's figures mean something
    bool sessionRefused = false; // its saved session was refused and no password logged it in
    DailyTaskSet tasks;          // the tasks its round was to run
    DailyRoundResult round;
};

// The most accounts run at the same time.
inline constexpr int MaxJobs = 8;

// The summary: a header and one row per account, in the order given, with a column per task
// that any account was to run.

std::string SummaryTable(const std::vector<AccountOutcome>& outcomes);

// Where the program talks to a person.
struct Console {
    std::ostream& out; // the work log and the summary
    std::ostream& err; // progress and problems
    // Where a captcha's code is read from when it is a terminal (standard input); -1: never.
    int terminal = 0;
    // The notice program, found on the search path when it holds no "/".
    std::string notifier = "notify-send";
    // Standard input, where --import-cookie reads the cookie text; none: std::cin.
    std::istream* in = nullptr;
    // Standard output and the error stream are one terminal: the progress is one status line
    // that rewrites itself.
    bool statusLine = false;
    // How long --qr-login waits between two polls of the code's state: the login's own pace;
    // tests shorten it.
    std::chrono::milliseconds qrPollInterval = QQ::QrLogin::PollInterval;
};

// The whole program: returns its exit status.
int Main(const std::vector<std::string>& arguments, const Settings& settings, Console& console);

} // namespace KorvelSoft::Daily
