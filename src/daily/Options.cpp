// SPDX-License-Identifier: GPL-3.0-or-later
#include "daily/Options.h"

#include "accounts/AccountFile.h"
#include "daily/AccountRun.h"
#include "notify/Channel.h"
#include "platform/Text.h"
#include "platform/Translate.h"
#include "routine/TaskTable.h"

#include <charconv>
#include <string_view>

namespace KorvelSoft::Daily {
namespace {

// The largest --potions: the game's bag never holds more.
constexpr int MaxPotions = AccountFile::MaxPotions;

// Reads an option's value into the options; false, with error set, when the value is wrong.
using Apply = bool (*)(Options&, const std::string& value, std::string& error);

// One row of Table per option. round and report together sort an option: round only, report only,
// or both, as --account is. The sorting decides which commands it may be given with.
struct Option {
    std::string_view name;
    // The value's name in --help; empty for an option that takes none.
    std::string_view argument;
    // Its help, English, translated where it is shown; a line break continues it on the next
    // line of --help. None: an option for the build (the completion), not listed.
    const char* help;
    // Called with an empty value when argument is empty. Otherwise it gets the next command-line
    // argument.
    Apply apply;
    // Only the round reads it: it goes with neither --qr-login nor --import-cookie.
    bool round = false;
    // The report reads it; an option that only the report reads goes only with --report.
    bool report = false;
    // Only --notify-add reads it.
    bool addOnly = false;
};

// A whole number from least to most; none for anything else.
std::optional<int> ParseCount(const std::string& value, int least, int most) {
    // from_chars takes no leading whitespace or '+', and the whole text must be used. So "3x" and
    // "" fail, and "12" passes when least <= 12 <= most (both ends included).
    int count = -1;
    const auto [end, failed] = std::from_chars(value.data(), value.data() + value.size(), count);
    if (failed != std::errc() || end != value.data() + value.size() || count < least ||
        count > most) {
        return std::nullopt;
    }
    return count;
}

// "gift,exp,fight": the tasks named; none when a name is unknown or none is given.
std::optional<DailyTaskSet> ParseTasks(std::string_view list) {
    // Splits on commas and looks up each piece with DailyTaskByName. One unknown piece fails the
    // whole list, and a name given twice only sets its bit again. For "gift,exp", "gift" is read,
    // "gift," is dropped, then "exp" has no comma after it and the set is returned.
    DailyTaskSet tasks;
    while (true) {
        const std::size_t comma = list.find(',');
        const std::optional<DailyTask> task = DailyTaskByName(list.substr(0, comma));
        if (!task) {
            return std::nullopt;
        }
        // The task's enum value is its bit in the set.
        tasks.set(static_cast<std::size_t>(*task));
        if (comma == std::string_view::npos) {
            return tasks;
        }
        list.remove_prefix(comma + 1);
    }
}

// The kinds of notice channel, separated by commas.
std::string KindNames() {
    // For the --notify-add error, in ChannelKinds order.
    std::string names;
    for (const Notify::KindRow& row : Notify::ChannelKinds()) {
        names += (names.empty() ? "" : ", ") + std::string(row.name);
    }
    return names;
}

// The rows' order is the order of --help and of OptionNames. A row with a null help (-h,
// --list-options, --list-tasks, --list-kinds) works but is listed in neither.
constexpr Option Table[] = {
    {"--data-folder", "",
     TrLater("work in the player's data folder, $XDG_DATA_HOME/korvel\n(~/.local/share/korvel; "
             "made when missing), where the window started from\nthe desktop menu keeps its "
             "accounts, instead of the current folder"),
     [](Options& o, const std::string&, std::string&) { return o.dataFolder = true; }},
    {"--config", "FILE",
     TrLater("the account file (default: Config/main.xml in the current folder)"),
     [](Options& o, const std::string& value, std::string& error) {
         // An empty file name is refused here rather than failing later when the file is read.
         if (value.empty()) {
             error = Tr("--config needs a file name");
             return false;
         }
         o.config = value;
         return true;
     }},
    {"--account", "QQ",
     TrLater("run only this account (with --report: report only it); may be given more\nthan "
             "once"),
     [](Options& o, const std::string& value, std::string& error) {
         // Each --account adds one number, and a number given twice is kept twice. The true, true
         // after the lambda marks it as read by both the round and the report.
         if (!IsAccountNumber(Utf8ToUtf16(value))) {
             error = TrArgs("--account takes a QQ number, not \"%1\"", {value});
             return false;
         }
         o.accounts.push_back(Utf8ToUtf16(value));
         return true;
     },
     true, true},
    {"--potions", "N",
     TrLater("use up to N stamina potions per account in this run (0 to 99), whatever\nthe "
             "account's own number (任务设置; none unless set there)"),
     [](Options& o, const std::string& value, std::string& error) {
         // 0 is allowed, so --potions 0 uses no potions whatever the account's own number.
         const std::optional<int> count = ParseCount(value, 0, MaxPotions);
         if (!count) {
             error = TrArgs("--potions takes a number from 0 to %1", {std::to_string(MaxPotions)});
             return false;
         }
         o.potions = *count;
         return true;
     },
     true},
    {"--tasks", "LIST",
     TrLater("run only these tasks in this run, whatever the accounts' switches say; names\n"
             "separated by commas, from the list of tasks above"),
     [](Options& o, const std::string& value, std::string& error) {
         // o.tasks is assigned even on failure, but then the whole parse returns no options.
         o.tasks = ParseTasks(value);
         if (!o.tasks) {
             error =
                 TrArgs("--tasks takes task names separated by commas, from: %1", {TaskNameList()});
             return false;
         }
         return true;
     },
     true},
    {"--jobs", "N", TrLater("run up to N accounts at the same time (1 to 8, default 3)"),
     [](Options& o, const std::string& value, std::string& error) {
         // Bounded by MaxJobs. The default given in the help comes from Options, not from here.
         const std::optional<int> jobs = ParseCount(value, 1, MaxJobs);
         if (!jobs) {
             error = TrArgs("--jobs takes a number from 1 to %1", {std::to_string(MaxJobs)});
             return false;
         }
         o.jobs = *jobs;
         return true;
     },
     true},
    {"--notify", "",
     TrLater("send a desktop notice with the summary, and an urgent one for every account\n"
             "that needs a person (needs notify-send, Debian package libnotify-bin)"),
     [](Options& o, const std::string&, std::string&) { return o.notify = true; }, true},
    {"--wide", "",
     TrLater("show the summary with a column per task (yes, no, off, fail) instead of\n"
             "the counts of each"),
     [](Options& o, const std::string&, std::string&) { return o.wide = true; }, true},
    {"--report", "",
     TrLater("show the history of the last days instead of running a round: per account\nand "
             "day the rounds run, the fights won and lost, the experience, the tasks\ndone and "
             "failed (those named), and the totals"),
     [](Options& o, const std::string&, std::string&) { return o.report = true; }},
    {"--days", "N",
     TrLater("with --report: the last N days, today's included (1 to 400, default 14)"),
     [](Options& o, const std::string& value, std::string& error) {
         // Bounded by MaxReportDays. --days is marked report-only, so without --report it is
         // refused.
         const std::optional<int> days = ParseCount(value, 1, MaxReportDays);
         if (!days) {
             error = TrArgs("--days takes a number from 1 to %1", {std::to_string(MaxReportDays)});
             return false;
         }
         o.days = *days;
         return true;
     },
     false, true},
    {"--csv", "",
     TrLater("with --report: the same lines as CSV for a spreadsheet (headings in English,\n"
             "no line of totals)"),
     [](Options& o, const std::string&, std::string&) { return o.csv = true; }, false, true},
    {"--import-cookie", "",
     TrLater("read the game's cookies (the Cookie of a request to the game, from the\nbrowser's "
             "developer tools) from standard input, check them with the game and\nsave them as "
             "the account's session; prints the QQ number and the pet's name"),
     [](Options& o, const std::string&, std::string&) { return o.importCookie = true; }},
    {"--qr-login", "",
     TrLater("log in by scanning a QR code with the QQ app on the phone: the code is drawn\nin "
             "the terminal and kept as Logs/qr-login.png while the login waits (for a\npicture "
             "viewer); checks the session with the game and saves it as the\naccount's session; "
             "prints the QQ number and the pet's name (Ctrl-C stops it)"),
     [](Options& o, const std::string&, std::string&) { return o.qrLogin = true; }},
    {"--check", "",
     TrLater("check every saved session with the game, say a lapse through the notice\n"
             "channels, print a line per account; exit 0 when every one is valid"),
     [](Options& o, const std::string&, std::string&) { return o.check = true; }},
    {"--notify-add", "KIND",
     TrLater("add a notice channel (pushplus, serverchan, wecom, dingtalk, bark, telegram,\n"
             "ntfy, webhook); its token, key or address is read from standard input"),
     [](Options& o, const std::string& value, std::string& error) {
         // Only a kind KindByName knows is stored. Add relies on this when it dereferences the
         // result.
         if (!Notify::KindByName(value)) {
             error = TrArgs("--notify-add takes a kind of channel, from: %1", {KindNames()});
             return false;
         }
         o.notifyAdd = value;
         return true;
     }},
    {"--server", "URL",
     TrLater("with --notify-add: the service's server, for a self-hosted Bark or ntfy or\na "
             "proxy (default: the service's public address)"),
     [](Options& o, const std::string& value, std::string& error) {
         if (value.rfind("https://", 0) != 0 && value.rfind("http://", 0) != 0) {
             error = Tr("--server takes an address that starts with https:// or http://");
             return false;
         }
         o.notifyServer = value;
         return true;
     },
     false, false, true},
    {"--level", "L",
     TrLater("with --notify-add: lapse (a login that needs a person), failure (also a\nfailed "
             "round) or summary (also every round's summary); default lapse"),
     [](Options& o, const std::string& value, std::string& error) {
         // Only the name is stored: Add turns it into a level with LevelByName again.
         if (!Notify::LevelByName(value)) {
             error = Tr("--level takes lapse, failure or summary");
             return false;
         }
         o.notifyLevel = value;
         return true;
     },
     false, false, true},
    {"--accounts", "Q,...", TrLater("with --notify-add: only notices about these QQ numbers"),
     [](Options& o, const std::string& value, std::string& error) {
         // Splits on commas, and each piece must be a QQ number. The numbers are appended, so
         // --accounts given twice adds both lists.
         std::string_view list = value;
         while (true) {
             const std::size_t comma = list.find(',');
             const std::string qq(list.substr(0, comma));
             if (!IsAccountNumber(Utf8ToUtf16(qq))) {
                 error =
                     TrArgs("--accounts takes QQ numbers separated by commas, not \"%1\"", {qq});
                 return false;
             }
             o.notifyAccounts.push_back(qq);
             if (comma == std::string_view::npos) {
                 return true;
             }
             list.remove_prefix(comma + 1);
         }
     },
     false, false, true},
    {"--notify-list", "", TrLater("list the notice channels, their secrets masked"),
     [](Options& o, const std::string&, std::string&) { return o.notifyList = true; }},
    {"--notify-remove", "N", TrLater("remove the notice channel numbered N in --notify-list"),
     [](Options& o, const std::string& value, std::string& error) {
         // Zero is excluded, so notifyRemove > 0 is what tells NotifyCommand and ParseArguments
         // that --notify-remove was given.
         const std::optional<int> number = ParseCount(value, 1, 1000);
         if (!number) {
             error = Tr("--notify-remove takes the number --notify-list shows");
             return false;
         }
         o.notifyRemove = *number;
         return true;
     }},
    {"--notify-test", "",
     TrLater("send a test notice through every channel and print each service's answer"),
     [](Options& o, const std::string&, std::string&) { return o.notifyTest = true; }},
    {"--help", "", TrLater("show this help"),
     [](Options& o, const std::string&, std::string&) { return o.help = true; }},
    {"-h", "", nullptr, [](Options& o, const std::string&, std::string&) { return o.help = true; }},
    {"--version", "", TrLater("show the version"),
     [](Options& o, const std::string&, std::string&) { return o.version = true; }},
    {"--list-options", "", nullptr,
     [](Options& o, const std::string&, std::string&) { return o.listOptions = true; }},
    {"--list-tasks", "", nullptr,
     [](Options& o, const std::string&, std::string&) { return o.listTasks = true; }},
    {"--list-kinds", "", nullptr,
     [](Options& o, const std::string&, std::string&) { return o.listKinds = true; }},
};

// Exact match by linear search: no abbreviations and no "--name=value" form, so "--jobs=3" is an
// unknown option.
const Option* Find(std::string_view name) {
    for (const Option& option : Table) {
        if (option.name == name) {
            return &option;
        }
    }
    return nullptr;
}

// Text indented by indent columns after each of its line breaks.
std::string Indented(std::string_view text, std::size_t indent) {
    // Only the text after each line break is indented. For example, "a\nb" with indent 2 gives
    // "a\n  b".
    std::string out;
    for (const char c : text) {
        out += c;
        if (c == '\n') {
            out.append(indent, ' ');
        }
    }
    return out;
}

} // namespace

std::optional<Options> ParseArguments(const std::vector<std::string>& arguments,
                                      std::string& error) {
    // Arguments are read left to right. The four strings keep the first option of each sort, for
    // the messages of the checks after the loop.
    Options options;
    std::string roundOption;  // the first option given that only the round reads
    std::string reportOption; // the first option given that only the report reads
    std::string readOption;   // the first option given that the round or the report reads
    std::string addOption;    // the first option given that only --notify-add reads
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        const Option* option = Find(argument);
        if (option == nullptr) {
            error = TrArgs("unknown option %1", {argument});
            return std::nullopt;
        }
        std::string value;
        // The value is the next argument taken as it is, even one that starts with "--": "--config
        // --jobs" sets the file to "--jobs".
        if (!option->argument.empty()) {
            if (i + 1 >= arguments.size()) {
                error = TrArgs("%1 needs a value", {argument});
                return std::nullopt;
            }
            value = arguments[++i];
        }
        // apply sets error itself, so the message is the option's own.
        if (!option->apply(options, value, error)) {
            return std::nullopt;
        }
        // Like GNU programs', --help and --version answer wherever they stand.
        if (options.help || options.version || options.listOptions || options.listTasks ||
            options.listKinds) {
            // Returns at once, so arguments after these are not read: an unknown option after
            // --help goes unnoticed. An error before it has already returned.
            return options;
        }
        // --account is both round and report, so it is kept only in readOption. Only options read
        // by one side alone can clash with the other.
        if (option->round && !option->report && roundOption.empty()) {
            roundOption = argument;
        }
        if (option->report && !option->round && reportOption.empty()) {
            reportOption = argument;
        }
        if ((option->round || option->report) && readOption.empty()) {
            readOption = argument;
        }
        if (option->addOnly && addOption.empty()) {
            addOption = argument;
        }
    }
    // Each of these does one thing and runs no round: they go neither together nor with an
    // option of the round, which would be left unread.
    std::vector<std::string_view> commands;
    // A message names commands in this table's order, not the command line's. --check --qr-login
    // gives "--qr-login cannot be used with --check".
    const std::pair<bool, std::string_view> given[] = {
        {options.qrLogin, "--qr-login"},
        {options.importCookie, "--import-cookie"},
        {!options.notifyAdd.empty(), "--notify-add"},
        {options.notifyList, "--notify-list"},
        {options.notifyRemove > 0, "--notify-remove"},
        {options.notifyTest, "--notify-test"},
        {options.check, "--check"},
    };
    for (const auto& [set, name] : given) {
        if (set) {
            commands.push_back(name);
        }
    }
    // Only the first two are named, however many were given.
    if (commands.size() > 1) {
        error = TrArgs("%1 cannot be used with %2", {commands[0], commands[1]});
        return std::nullopt;
    }
    // --report runs no round either; what it alone reads means nothing without it.
    if (options.report && (!commands.empty() || !roundOption.empty())) {
        error = TrArgs("%1 cannot be used with %2",
                       {"--report", !commands.empty() ? commands[0] : roundOption});
        return std::nullopt;
    }
    // --days or --csv without --report.
    if (!options.report && !reportOption.empty()) {
        error = TrArgs("%1 goes only with %2", {reportOption, "--report"});
        return std::nullopt;
    }
    // A command with any option the round or report reads, --account included, since a command
    // would leave it unread.
    if (!commands.empty() && !readOption.empty()) {
        error = TrArgs("%1 cannot be used with %2", {commands[0], readOption});
        return std::nullopt;
    }
    // --server, --level or --accounts without --notify-add, also beside another command such as
    // --notify-list.
    if (!addOption.empty() && options.notifyAdd.empty()) {
        error = TrArgs("%1 goes only with %2", {addOption, "--notify-add"});
        return std::nullopt;
    }
    return options;
}

// One name per line, with the hidden rows left out.
std::string OptionNames() {
    std::string names;
    for (const Option& option : Table) {
        if (option.help != nullptr) {
            names += std::string(option.name) + '\n';
        }
    }
    return names;
}

// Every kind's name on its own line, in ChannelKinds order.
std::string KindNameLines() {
    std::string names;
    for (const Notify::KindRow& row : Notify::ChannelKinds()) {
        names += std::string(row.name) + '\n';
    }
    return names;
}

std::string HelpText() {
    // The option's name and value in a column of 15, as wide on a terminal in every language.
    constexpr std::size_t column = 15;
    std::string help =
        Tr(R"(usage: korvel-daily [--data-folder] [--config FILE] [--account QQ]... [--potions N]
                    [--tasks LIST] [--jobs N] [--notify] [--wide]
       korvel-daily [--data-folder] [--config FILE] --report [--days N] [--account QQ]...
                    [--csv]
       korvel-daily [--data-folder] [--config FILE] --qr-login | --import-cookie | --check
       korvel-daily [--data-folder] [--config FILE] --notify-add KIND [--server URL]
                    [--level L] [--accounts Q,...]
       korvel-daily [--data-folder] [--config FILE] --notify-list | --notify-remove N |
                    --notify-test

Runs the daily round for the accounts saved in the window (korvel) with their password
remembered ("记住用户密码") or a saved session, a few at the same time, without a window:
  - logs in with the account's saved session (a QR-code login or a cookie import in the
    window, --qr-login or --import-cookie) first, else with the saved password hash (no
    password or cookie is ever given on the command line);
  - reads the player info and the friends, then runs the tasks below in their order; an
    account runs the tasks switched on for it in the window (操作 > 任务设置), all but feed
    unless switched, and --tasks runs the tasks it names instead;
  - when the game says the login has expired, logs in again once and repeats that command.
Every work-log entry goes to standard output and to Logs/<QQ>/<YYYY-MM-DD>.log beside the
Config folder (log files older than 30 days are removed); a summary table ends the run: each
account's fights, experience and stamina, how many of its tasks claimed something, had nothing
to claim, were switched off or failed, and the names of those that failed (--wide: a column
per task). Each account's round also leaves its rows in the history, history.sqlite beside the
Config folder (the last 400 days are kept), which --report shows.

An account that asks for a captcha is asked on the terminal when standard input is one (the
image is written to a file whose path is printed); otherwise it is skipped with
"needs a captcha: log in once in the window".
)");
    help += '\n';
    help += Tr("Tasks, in the order the round runs them:");
    help += '\n';
    // The widest task name sets the name column, so every task's help starts in one column.
    std::size_t nameWidth = 0;
    for (const TaskRow& row : DailyTasks) {
        nameWidth = std::max(nameWidth, row.name.size());
    }
    for (const TaskRow& row : DailyTasks) {
        help += "  " + PadToWidth(row.name, nameWidth) + "  " + Tr(row.help) + '\n';
    }
    help += '\n';
    help += Tr("Options:");
    help += '\n';
    for (const Option& option : Table) {
        if (option.help == nullptr) {
            continue;
        }
        // For example, "--config FILE" is padded to 15 after two leading spaces and followed by
        // one space. Its help therefore starts at column 18, and Indented's column + 3 puts each
        // continuation line there too.
        std::string name(option.name);
        if (!option.argument.empty()) {
            name += ' ';
            name += option.argument;
        }
        help +=
            "  " + PadToWidth(name, column) + ' ' + Indented(Tr(option.help), column + 3) + '\n';
    }
    help += '\n';
    help += Tr(
        R"(An account that another korvel-daily is running at the same time (the timer's, or one started
by hand) is left to that run: the summary says "already running". A symbolic link in place of
the Logs folder or an account's folder in it is left alone, and the accounts it would hold are
not run.

Exit status: 0 when every account ran its round (or another korvel-daily was running it), 1
when any did not (the game did not answer, a captcha, a failed login, ...) or when lines of the
work log could not be written, 2 for a usage or configuration error (an unknown option, an
account file that is missing or cannot be read). With --qr-login or --import-cookie: 0 when the
session was saved, 1 (with one line saying why) when it was not.

Notices to a phone: the channels in Config/notify.json (--notify-add, --notify-list,
--notify-remove, --notify-test) get a notice when a saved login lapses (once, a reminder every
6 hours while it lasts, and once when it works again), and by their level when a round fails
and every round's summary. A channel that cannot be reached is said on the error stream and
fails nothing. With --check: 0 when every saved session is valid, 1 otherwise.

The systemd user timer korvel-daily.timer runs it with --data-folder at 13:01 and 20:01
(systemctl --user enable --now korvel-daily.timer); korvel-daily-check.timer runs --check
every 30 minutes (systemctl --user enable --now korvel-daily-check.timer).
)");
    // The usage, the tasks, the listed options and the closing notes, each translated where it is
    // shown.
    return help;
}

} // namespace KorvelSoft::Daily
