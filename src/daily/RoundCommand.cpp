// SPDX-License-Identifier: GPL-3.0-or-later
// The round command: the accounts planned from the account file, run by a pool of workers, the
// summary, the notices and the exit status.
#include "daily/Program.h"

#include "accounts/LoginFlow.h"
#include "daily/CaptchaPrompt.h"
#include "daily/DailyLog.h"
#include "daily/Notices.h"
#include "daily/NotifyCommands.h"
#include "daily/Report.h"
#include "daily/SessionCommands.h"
#include "history/History.h"
#include "korvel/BuildSettings.h"
#include "platform/DataFolder.h"
#include "platform/Failure.h"
#include "platform/Text.h"
#include "platform/Translate.h"
#include "routine/TaskTable.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

namespace KorvelSoft::Daily {
namespace {

namespace fs = std::filesystem;

// Says a usage or configuration problem in one line; the exit status.
int Refuse(Console& console, const std::string& why) {
    console.err << why << '\n';
    return ExitUsage;
}

// The accounts of this run, in the account file's order or the order named, each once, with
// the tasks of this run: --tasks for all of them, else each account's own switches. None, said
// on the console, when the account file cannot be read or holds no account to run.
std::optional<std::vector<PlannedAccount>> Plan(const Options& options, const std::string& config,
                                                Console& console) {
    Login::AccountBook book;
    switch (book.Read(config)) {
    case AccountFile::LoadResult::Loaded:
        break;
    case AccountFile::LoadResult::Missing:
        Refuse(console,
               TrArgs("korvel-daily: there is no account file %1: run it in the folder that holds "
                      "Config/main.xml, give --config FILE, or log in once in the "
                      "window (korvel) in this folder",
                      {config}));
        return std::nullopt;
    case AccountFile::LoadResult::Unreadable:
        Refuse(
            console,
            TrArgs("korvel-daily: the account file %1 cannot be read (no permission, or not valid "
                   "XML) and was left as it is: check it, or log in once in the "
                   "window to save the accounts anew",
                   {config}));
        return std::nullopt;
    }
    const auto plan = [&](const std::u16string& qq) {
        return PlannedAccount{qq,
                              book.RememberedHash(qq),
                              book.SavedSessionOf(qq),
                              options.tasks ? *options.tasks : book.Tasks(qq),
                              options.potions ? *options.potions : book.Potions(qq),
                              book.Choices(qq)};
    };
    std::vector<PlannedAccount> planned;
    if (!options.accounts.empty()) {
        const std::vector<std::u16string> saved = book.AccountNumbers();
        for (const std::u16string& qq : options.accounts) {
            // A number the file does not hold is a mistake on the command line: nothing runs,
            // and no folder or lock is made for it.
            if (std::find(saved.begin(), saved.end(), qq) == saved.end()) {
                Refuse(console, TrArgs("korvel-daily: %1 is not a saved account in %2: log in "
                                       "once in the window (korvel), or with --qr-login",
                                       {Utf16ToUtf8(qq), config}));
                return std::nullopt;
            }
            // An account named twice runs once: a second run of it would find its own lock.
            const bool named = std::any_of(planned.begin(), planned.end(),
                                           [&qq](const PlannedAccount& a) { return a.qq == qq; });
            if (!named) {
                planned.push_back(plan(qq));
            }
        }
        return planned;
    }
    // Every account with a saved session or a remembered password, in the file's order.
    for (const std::u16string& qq : book.AccountNumbers()) {
        PlannedAccount account = plan(qq);
        if (account.hash || !account.session.Empty()) {
            planned.push_back(std::move(account));
        }
    }
    if (planned.empty()) {
        Refuse(console,
               TrArgs("korvel-daily: no account in %1 has a saved password or session: log in once "
                      "in the window (korvel) with 记住用户密码 checked",
                      {config}));
        return std::nullopt;
    }
    return planned;
}

std::int64_t Seconds() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// The history's record of an account's run; none when it never came to a login (another run
// holds it, its folder is refused, nothing to log in with).
std::optional<History::RoundRecord> RecordOf(const AccountOutcome& outcome, std::int64_t started) {
    if (outcome.login == nullptr) {
        return std::nullopt;
    }
    // A round that never began, or broke off, left its figures at none.
    History::RoundRecord record = History::RecordOf(outcome.round);
    record.qq = Utf16ToUtf8(outcome.qq);
    record.started = started;
    record.ended = Seconds();
    record.login = outcome.login;
    record.result = outcome.status == AccountStatus::Ran            ? History::Result::Ran
                    : outcome.round.expired                         ? History::Result::Expired
                    : outcome.status == AccountStatus::NeedsCaptcha ? History::Result::Captcha
                    : outcome.roundBegan                            ? History::Result::Broken
                                                                    : History::Result::NoLogin;
    return record;
}

// Up to jobs accounts at a time: each thread takes the next account not yet taken and runs it to
// the end with a session and a connection of its own; the outcomes keep the accounts' order.
std::vector<AccountOutcome> RunAccounts(const std::vector<PlannedAccount>& planned,
                                        const Options& options, const std::string& config,
                                        const Settings& settings, Console& console,
                                        LogOutput& output, History::Store* history) {
    const LogsFolder logs(LogsFolderFor(config));
    if (logs.IsLink()) {
        console.err << TrArgs("korvel-daily: the log folder %1 is a symbolic link; it is left "
                              "alone and no account is run",
                              {logs.Path()})
                    << '\n';
    }
    CaptchaPrompt prompt(console.terminal, output);
    std::vector<AccountOutcome> outcomes(planned.size());
    std::atomic<std::size_t> next{0};
    std::atomic<std::size_t> done{0};
    const std::string count = std::to_string(planned.size());
    const auto work = [&] {
        for (std::size_t i = next++; i < planned.size(); i = next++) {
            const PlannedAccount& account = planned[i];
            output.Say(TrArgs("korvel-daily: account %1 of %2: %3",
                              {std::to_string(i + 1), count, Printable(account.qq)}) +
                       '\n');
            const std::int64_t started = Seconds();
            try {
                outcomes[i] = RunAccount(account, logs, settings, output, prompt);
            } catch (const std::exception& failure) {
                outcomes[i].qq = account.qq;
                outcomes[i].tasks = account.tasks;
                outcomes[i].why = Utf8ToUtf16(failure.what());
            }
            // The history is a record beside the round: a failure to write it is said and the
            // round goes on.
            if (const auto record = RecordOf(outcomes[i], started); record && history) {
                if (std::string why; !history->Add(*record, why, record->ended) || !why.empty()) {
                    output.Say("korvel-daily: " + why + '\n');
                }
            }
            output.Status(
                TrArgs("korvel-daily: %1 of %2 accounts done", {std::to_string(++done), count}));
        }
    };
    const std::size_t workers = std::min(static_cast<std::size_t>(options.jobs), planned.size());
    std::vector<std::thread> threads;
    for (std::size_t i = 1; i < workers; ++i) {
        threads.emplace_back(work);
    }
    work();
    for (std::thread& thread : threads) {
        thread.join();
    }
    output.Status({});
    return outcomes;
}

// The round over the planned accounts, the summary, the notices; the exit status.
int RunRound(const Options& options, const std::string& config, const Settings& settings,
             Console& console) {
    const std::optional<std::vector<PlannedAccount>> planned = Plan(options, config, console);
    if (!planned) {
        return ExitUsage;
    }
    Notifier notifier(options.notify, console);
    PhoneNotices phone(config, console);
    LogOutput output(console.out, console.err, console.statusLine);
    std::string notice;
    const std::unique_ptr<History::Store> history =
        History::Store::Open(History::HistoryPathFor(config), notice);
    if (!notice.empty()) {
        output.Say("korvel-daily: " + notice + '\n');
    }
    const std::vector<AccountOutcome> outcomes =
        RunAccounts(*planned, options, config, settings, console, output, history.get());
    output.Print('\n' + SummaryTable(outcomes, options.wide));
    notifier.SendRound(outcomes);
    phone.SendRound(outcomes);
    // An account that another run is running is no failure of this one: that run reports it.
    const bool allRan = std::all_of(outcomes.begin(), outcomes.end(), [](const auto& outcome) {
        return outcome.status == AccountStatus::Ran ||
               outcome.status == AccountStatus::RunningElsewhere;
    });
    return allRan && !output.Lost() ? ExitAllRan : ExitSomeDidNot;
}

} // namespace

int Main(const std::vector<std::string>& arguments, const Settings& settings, Console& console) {
    std::string error;
    const std::optional<Options> options = ParseArguments(arguments, error);
    if (!options) {
        return Refuse(console, TrArgs("korvel-daily: %1; see korvel-daily --help", {error}));
    }
    if (options->help || options->version || options->listOptions || options->listTasks ||
        options->listKinds) {
        console.out << (options->help ? HelpText()
                        : options->version
                            ? "korvel-daily " + std::string(Build::ProgramVersion) + '\n'
                        : options->listOptions ? OptionNames()
                        : options->listKinds   ? KindNameLines()
                                               : TaskNameList("\n") + '\n');
        return ExitAllRan;
    }
    if (Failure failure; options->dataFolder && !EnterUserDataFolder(failure)) {
        return Refuse(
            console, TrArgs("korvel-daily: %1: set XDG_DATA_HOME or HOME to a folder you can write",
                            {Utf16ToUtf8(failure.text)}));
    }
    const std::string config =
        options->config.empty()
            ? (fs::path(Login::WorkingFolder()) / "Config" / "main.xml").string()
            : options->config;
    if (options->report) {
        return ReportCommand(*options, config, console);
    }
    if (options->importCookie) {
        return ImportCookie(config, settings, console);
    }
    if (options->qrLogin) {
        return QrLoginCommand(config, settings, console);
    }
    if (options->check) {
        return CheckCommand(config, settings, console);
    }
    if (!options->notifyAdd.empty() || options->notifyList || options->notifyRemove > 0 ||
        options->notifyTest) {
        return NotifyCommand(*options, config, console);
    }
    return RunRound(*options, config, settings, console);
}

} // namespace KorvelSoft::Daily
