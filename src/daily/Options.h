// SPDX-License-Identifier: GPL-3.0-or-later
// korvel-daily's command line: one table of options that both the parser and --help read, and
// the help text around it.
#pragma once

#include "routine/Task.h"

#include <optional>
#include <string>
#include <vector>

namespace KorvelSoft::Daily {

// The most accounts run at the same time.
inline constexpr int MaxJobs = 8;
// The most days a report shows: the history keeps no more.
inline constexpr int MaxReportDays = 400;

struct Options {
    std::string config; // the account file; empty: Config/main.xml in the current folder
    std::vector<std::u16string> accounts; // only these; empty: every remembered account
    // The most stamina potions each account uses in this run; none: each account's own setting.
    std::optional<int> potions;
    // The tasks of this run, whatever the accounts' switches say; none: each account's own.
    std::optional<DailyTaskSet> tasks;
    // How many accounts run at the same time, each on a thread of its own.
    int jobs = 3;
    bool notify = false;
    bool wide = false; // the summary with a column per task
    bool help = false;
    bool version = false;
    bool dataFolder = false;   // work in the player's data folder instead of the current one
    bool importCookie = false; // read a cookie text from standard input and save its session
    bool qrLogin = false;      // log in by a QR code scanned with the phone and save the session
    bool report = false;       // show the history's last days instead of running a round
    int days = 14;             // the days the report shows, today's included
    bool csv = false;          // the report as CSV
    // The notice channels (Config/notify.json): add one of this kind (its secrets from standard
    // input), list them, remove the one numbered (from 1), send a test notice through each.
    std::string notifyAdd;
    std::string notifyServer;                // --server: the channel's own server
    std::string notifyLevel;                 // --level: lapse, failure or summary
    std::vector<std::string> notifyAccounts; // --accounts: only notices about these numbers
    bool notifyList = false;
    int notifyRemove = 0;
    bool notifyTest = false;
    bool check = false; // check every saved session with the game and say a lapse
    // For the bash completion, made when the program is built: the options --help lists, or the
    // task names, one a line.
    bool listOptions = false;
    bool listTasks = false;
    bool listKinds = false; // the kinds of notice channel, one a line
};

// The options of a command line without the program's name; none, with error saying what is
// wrong, for an unknown option, a missing value or a value out of range. --help and --version
// end the parsing where they stand: what follows them is not read.
std::optional<Options> ParseArguments(const std::vector<std::string>& arguments,
                                      std::string& error);

// --help, in the reader's language.
std::string HelpText();

// The options --help lists, one a line.
std::string OptionNames();

// The kinds of notice channel, one a line.
std::string KindNameLines();

} // namespace KorvelSoft::Daily
