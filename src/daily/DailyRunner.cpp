// SPDX-License-Identifier: GPL-3.0-or-later
#include "daily/DailyRunner.h"

#include "accounts/LoginFlow.h"
#include "client/SessionCheck.h"
#include "daily/DailyLog.h"
#include "daily/QrTerminal.h"
#include "game/Entity.h"
#include "platform/DataFolder.h"
#include "platform/Files.h"
#include "platform/Format.h"
#include "platform/Process.h"
#include "platform/Text.h"
#include "platform/Translate.h"
#include "qq/QrImage.h"
#include "qq/QrLogin.h"
#include "session/PlayerPanel.h"

#include <atomic>
#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <iostream>
#include <mutex>
#include <sstream>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace KorvelSoft::Daily {
namespace {

namespace fs = std::filesystem;
using Login::LoginResult;
using Login::LoginStatus;

// The largest --potions: the game's bag never holds more.
constexpr int MaxPotions = 99;

// The reasons an account did not run, in the reader's language.
std::u16string NoSavedPassword() {
    return Utf8ToUtf16(
        Tr("no saved password: log in once in the window with 记住用户密码 checked"));
}
std::u16string NotANumber() {
    return Utf8ToUtf16(
        Tr("the account file holds a QQ number that is not a number; the entry is left out"));
}
std::u16string LoginLost() {
    return Utf8ToUtf16(
        Tr("the login expired and could not be established again: log in once in the window"));
}
std::u16string NoAnswer() {
    return Utf8ToUtf16(Tr("the game did not answer"));
}
std::u16string RunningElsewhere() {
    return Utf8ToUtf16(Tr("already running: another korvel-daily is running its round"));
}

bool IsNumber(std::string_view text) {
    return !text.empty() && text.size() <= 10 &&
           text.find_first_not_of("0123456789") == std::string_view::npos;
}

// Whether a program can be started: a path that is executable, or a name found executable on
// the search path.
bool CanRun(const std::string& program) {
    if (program.find('/') != std::string::npos) {
        return access(program.c_str(), X_OK) == 0;
    }
    const char* path = std::getenv("PATH");
    std::string_view folders = path != nullptr ? path : "/usr/bin:/bin";
    while (true) {
        const std::size_t colon = folders.find(':');
        const std::string folder(folders.substr(0, colon));
        const std::string candidate = (folder.empty() ? "." : folder) + "/" + program;
        if (access(candidate.c_str(), X_OK) == 0) {
            return true;
        }
        if (colon == std::string_view::npos) {
            return false;
        }
        folders.remove_prefix(colon + 1);
    }
}

// Desktop notices through notify-send, with an argument vector (never a shell) and "--" before
// the texts, so that no text is read as an option.
class Notifier {
public:
    Notifier(bool wanted, Console& console) : console_(console) {
        if (!wanted) {
            return;
        }
        enabled_ = CanRun(console.notifier);
        if (!enabled_) {
            console.err << TrArgs("korvel-daily: --notify: %1 is not installed (Debian package "
                                  "libnotify-bin); the round goes on without desktop notices",
                                  {console.notifier})
                        << '\n';
        }
    }

    void Send(const std::string& title, const std::string& body, bool urgent) {
        if (!enabled_) {
            return;
        }
        const std::optional<int> status =
            RunProgram({console_.notifier, "--app-name=korvel-daily",
                        urgent ? "--urgency=critical" : "--urgency=normal", "--", title, body});
        if (!status || *status != 0) {
            console_.err << TrArgs("korvel-daily: --notify: %1 could not send the notice; no "
                                   "further notices are sent",
                                   {console_.notifier})
                         << '\n';
            enabled_ = false;
        }
    }

private:
    Console& console_;
    bool enabled_ = false;
};

// Reads one line from a terminal, at most a few dozen characters; the line break is dropped.
std::string ReadLine(int fd) {
    std::string line;
    char c = 0;
    while (line.size() < 64) {
        const ssize_t got = read(fd, &c, 1);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0 || c == '\n' || c == '\r') {
            break;
        }
        line.push_back(c);
    }
    return line;
}

std::string Trim(const std::string& text) {
    const std::size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos) {
        return std::string();
    }
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// What the accounts of a run share, each behind its lock: the output and the terminal.
struct Shared {
    Console& console;
    LogOutput& output;
    // Held while a captcha is asked on the terminal: one account asks at a time.
    std::mutex captcha;
};

// The captcha through the terminal: the image goes to a file of the account's log folder (only
// the user can read it), its path and the question to the terminal, and the code typed there
// comes back; nothing typed gives up. Accounts running side by side ask one after another.
Login::CaptchaReader TerminalCaptcha(Shared& shared, AccountLog& log) {
    const int terminal = shared.console.terminal;
    if (terminal < 0 || isatty(terminal) == 0) {
        return {};
    }
    return [terminal, &log,
            &shared](const Login::CaptchaImage& image) -> std::optional<std::u16string> {
        const std::lock_guard<std::mutex> hold(shared.captcha);
        constexpr const char* name = "captcha.jpg";
        const std::string file = log.Folder() + "/" + name;
        const int fd = log.FolderFd() < 0
                           ? -1
                           : openat(log.FolderFd(), name,
                                    O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0) {
            shared.output.Say(TrArgs("korvel-daily: cannot write the captcha image %1", {file}) +
                              '\n');
            return std::nullopt;
        }
        WriteAll(fd, image.jpeg);
        close(fd);
        WriteAll(terminal, TrArgs("QQ %1 asks for a captcha: the image is %2",
                                  {Utf16ToUtf8(log.QQ()), file}) +
                               "\n" + Tr("Type its 4 characters and Enter (nothing to skip): "));
        const std::string code = Trim(ReadLine(terminal));
        unlinkat(log.FolderFd(), name, 0);
        if (code.empty()) {
            return std::nullopt;
        }
        return Utf8ToUtf16(code);
    };
}

// A task's mark in the summary.
const char* Mark(TaskOutcome outcome) {
    switch (outcome) {
    case TaskOutcome::Claimed:
        return Tr("yes");
    case TaskOutcome::Nothing:
        return Tr("no");
    case TaskOutcome::Off:
        return Tr("off");
    case TaskOutcome::Failed:
        break;
    }
    return Tr("fail");
}

std::string StatusText(const AccountOutcome& outcome) {
    switch (outcome.status) {
    case AccountStatus::Ran:
        return outcome.round.relogged ? Tr("logged in (again after it expired)") : Tr("logged in");
    case AccountStatus::NeedsCaptcha:
    case AccountStatus::RunningElsewhere:
        return Printable(outcome.why);
    case AccountStatus::Failed:
        break;
    }
    return TrArgs("failed: %1", {Printable(outcome.why)});
}

// An account's login: its saved session first, its remembered password second. A refused
// session is noted in the account's log before the password is tried; sessionRefused stays set
// when the password did not log in either.
LoginResult LogIn(const std::u16string& qq, const std::optional<std::string>& hash,
                  const QQ::SavedSession& session, const Settings& settings,
                  const Login::CaptchaReader& captcha, AccountLog& log) {
    if (!session.Empty()) {
        LoginResult login = Login::LoginWithSavedSession(settings, session);
        if (login.status == LoginStatus::LoggedIn) {
            if (!login.message.empty()) {
                log.Note(u"[提示]", login.message);
            }
            return login;
        }
        if (!hash) {
            return login;
        }
        log.Note(u"[错误]", login.message);
        const bool refused = login.sessionRefused;
        login = Login::LoginWithSavedHash(settings, qq, *hash, captcha);
        login.sessionRefused = refused && login.status != LoginStatus::LoggedIn;
        return login;
    }
    return Login::LoginWithSavedHash(settings, qq, *hash, captcha);
}

// Says why --import-cookie or --qr-login (option) saved nothing, in one line; the exit status.
int RefuseSession(Console& console, std::string_view option, const std::string& why) {
    console.err << "korvel-daily: " << option << ": " << why << '\n';
    return ExitSomeDidNot;
}

// The end of --import-cookie and --qr-login: the session's check with the game and the player
// info, then the session saved, protected, with its account in the account file, and the QQ
// number and the pet's name printed. No cookie value is shown.
int SaveCheckedSession(const std::string& config, const Settings& settings, Console& console,
                       const QQ::SavedSession& session, std::string_view option) {
    const std::u16string qq = Utf8ToUtf16(QQ::SessionQq(session));
    LoginResult login = Login::LoginWithSavedSession(settings, session);
    if (login.status != LoginStatus::LoggedIn) {
        return RefuseSession(console, option,
                             TrArgs("QQ %1: the game refused the session: %2",
                                    {Utf16ToUtf8(qq), Printable(login.message)}));
    }
    const std::unique_ptr<Entity::UserInfo> info(
        login.client->Query<Entity::UserInfo>(VIDUZRequest::CmdVisit, login.number));
    if (info == nullptr || !info->IsSuccess() || info->GetBaseInfo() == nullptr) {
        return RefuseSession(
            console, option,
            TrArgs("QQ %1: the game did not answer the player info", {Utf16ToUtf8(qq)}));
    }
    const std::u16string name = PanelOf(*info).name; // the pet's name and its number
    Login::AccountBook book;
    switch (book.Read(config)) {
    case AccountFile::LoadResult::Loaded:
        break;
    case AccountFile::LoadResult::Missing:
        // A first account: its folder is made for the user alone, as the window makes it.
        if (const fs::path parent = fs::path(config).parent_path(); !parent.empty()) {
            ::mkdir(parent.c_str(), 0700);
        }
        break;
    case AccountFile::LoadResult::Unreadable:
        return RefuseSession(
            console, option,
            TrArgs("the account file %1 cannot be read and was left as it is", {config}));
    }
    if (Failure failure; !book.SaveSession(qq, session, failure)) {
        return RefuseSession(console, option, Utf16ToUtf8(failure.text));
    }
    console.out << "QQ " << Utf16ToUtf8(qq) << ": " << Printable(name) << '\n';
    return ExitAllRan;
}

// --import-cookie: the cookie text from standard input (never an argument, which other users can
// read), then the session checked and saved.
int ImportCookie(const std::string& config, const Settings& settings, Console& console) {
    std::istream& in = console.in != nullptr ? *console.in : std::cin;
    std::string text(QQ::MaxCookieTextBytes + 1, '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<std::size_t>(in.gcount()));
    const QQ::CookieImport read = QQ::ReadCookieText(text);
    if (read.session.Empty()) {
        return RefuseSession(console, "--import-cookie",
                             Utf16ToUtf8(read.missing.empty()
                                             ? std::u16string(LoginText::NoSessionNumber)
                                             : read.MissingText()));
    }
    return SaveCheckedSession(config, settings, console, read.session, "--import-cookie");
}

// Set by SIGINT and SIGTERM while a QR-code login runs; a lock-free atomic, which a signal
// handler may store to.
std::atomic<bool> stopSignalled{false};
static_assert(std::atomic<bool>::is_always_lock_free);

void OnStopSignal(int) {
    stopSignalled.store(true);
}

// While it lives, SIGINT (Ctrl-C) and SIGTERM stop the QR-code login at its next wait or request
// instead of ending the program at once, so that the code's file is removed and the program
// ends with its one line; the handlers before are put back when it goes.
class StopSignals {
public:
    StopSignals() {
        stopSignalled.store(false);
        struct sigaction action {};
        action.sa_handler = OnStopSignal;
        sigemptyset(&action.sa_mask);
        sigaction(SIGINT, &action, &previousInt_);
        sigaction(SIGTERM, &action, &previousTerm_);
    }
    ~StopSignals() {
        sigaction(SIGINT, &previousInt_, nullptr);
        sigaction(SIGTERM, &previousTerm_, nullptr);
    }
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

    static bool Signalled() { return stopSignalled.load(); }

private:
    struct sigaction previousInt_ {};
    struct sigaction previousTerm_ {};
};

// --qr-login: the QR-code login in the terminal. Each code is drawn there and kept in
// Logs/qr-login.png while the login runs, each state is a line of its own, and a confirmed
// login's session is checked and saved as --import-cookie saves one.
int QrLoginCommand(const std::string& config, const Settings& settings, Console& console) {
    constexpr std::string_view option = "--qr-login";
    const LogsFolder logs(LogsFolderFor(config));
    if (logs.IsLink()) {
        console.err << TrArgs("korvel-daily: the log folder %1 is a symbolic link; it is left "
                              "alone and the QR code is not saved as a file",
                              {logs.Path()})
                    << '\n';
    } else if (logs.Fd() < 0) {
        console.err << TrArgs("korvel-daily: the log folder %1 cannot be opened (%2); the QR code "
                              "is not saved as a file",
                              {logs.Path(), std::strerror(logs.Error())})
                    << '\n';
    }
    QrCodeFile file(logs.Fd(), logs.Path());
    const StopSignals signals;
    bool pathSaid = false;
    bool saveFailSaid = false;
    bool unseen = false; // a code could be neither drawn nor saved: nobody can scan it
    QQ::QrLoginHooks hooks;
    hooks.showCode = [&](const std::string& png) {
        const std::optional<QQ::QrModules> code = QQ::ReadQrPng(png);
        const bool saved = file.Save(png);
        if (code) {
            console.out << '\n' << DrawQrCode(*code);
        }
        if (saved && !code) {
            console.out << TrArgs("The QR code cannot be drawn in the terminal: open %1 and scan "
                                  "it from there",
                                  {file.Path()})
                        << '\n';
        } else if (saved && !pathSaid) {
            console.out << TrArgs("The QR code is also saved as %1 (removed when the login ends)",
                                  {file.Path()})
                        << '\n';
            pathSaid = true;
        }
        if (!saved && logs.Fd() >= 0 && !saveFailSaid) {
            console.err << TrArgs("korvel-daily: the QR code cannot be saved as %1", {file.Path()})
                        << '\n';
            saveFailSaid = true;
        }
        unseen = !code && !saved;
        console.out.flush();
    };
    hooks.stateChanged = [&console](QQ::QrState state) {
        console.out << Utf16ToUtf8(QQ::QrStateText(state)) << '\n' << std::flush;
    };
    // The login's own pause between two polls ends at the next tenth of a second after Ctrl-C.
    hooks.stopped = [&unseen] { return unseen || StopSignals::Signalled(); };
    hooks.pollInterval = console.qrPollInterval;
    const QQ::QrOutcome outcome = QQ::QrLogin(settings, hooks).Run();
    file.Remove();
    if (unseen) {
        return RefuseSession(console, option,
                             Tr("the QR code could be neither drawn in the terminal nor saved "
                                "as a file"));
    }
    if (outcome.state != QQ::QrState::Done) {
        return RefuseSession(
            console, option,
            Printable(outcome.message.empty() ? QQ::QrStateText(outcome.state) : outcome.message));
    }
    return SaveCheckedSession(config, settings, console, outcome.session, option);
}

// One account: the login, the round, the outcome.
AccountOutcome RunAccount(const std::u16string& qq, const std::optional<std::string>& hash,
                          const QQ::SavedSession& saved, const DailyTaskSet& tasks,
                          const Options& options, const LogsFolder& logs, const Settings& settings,
                          Shared& shared) {
    LogOutput& output = shared.output;
    AccountOutcome outcome;
    outcome.qq = qq;
    outcome.tasks = tasks;
    // The number names the account's log folder: anything else in the file is no account.
    if (!IsNumber(Utf16ToUtf8(qq)) || !Login::SessionNumber(qq)) {
        outcome.qq.assign(1, u'?');
        outcome.why = NotANumber();
        return outcome;
    }
    AccountLog log(logs, qq, output);
    switch (log.State()) {
    case AccountLog::Opened::Ready:
        break;
    case AccountLog::Opened::Link:
        // A link in place of the Logs folder was said once for the whole run.
        if (!logs.IsLink()) {
            output.Say(TrArgs("korvel-daily: the log folder %1 is a symbolic link; it is left "
                              "alone and QQ %2 is not run",
                              {log.Folder(), Printable(qq)}) +
                       '\n');
        }
        outcome.why = Utf8ToUtf16(TrArgs(
            "the log folder %1 is a symbolic link, left alone: make it a folder", {log.Folder()}));
        outcome.needsPerson = true;
        return outcome;
    case AccountLog::Opened::Running:
        output.Say(TrArgs("korvel-daily: QQ %1 is already running in another korvel-daily; it "
                          "is left to that run",
                          {Printable(qq)}) +
                   '\n');
        outcome.status = AccountStatus::RunningElsewhere;
        outcome.why = RunningElsewhere();
        return outcome;
    }
    if (!hash && saved.Empty()) {
        outcome.why = NoSavedPassword();
        outcome.needsPerson = true;
        log.Note(u"[错误]", outcome.why);
        return outcome;
    }
    const Login::CaptchaReader captcha = TerminalCaptcha(shared, log);
    LoginResult login = LogIn(qq, hash, saved, settings, captcha, log);
    outcome.sessionRefused = login.sessionRefused;
    if (login.status != LoginStatus::LoggedIn) {
        outcome.status = login.status == LoginStatus::NeedsCaptcha ? AccountStatus::NeedsCaptcha
                                                                   : AccountStatus::Failed;
        outcome.why = login.message;
        // A refused login (a wrong password, a captcha) needs a person; a network failure may
        // pass by the next run.
        outcome.needsPerson = login.status == LoginStatus::NeedsCaptcha ||
                              !login.resultCode.empty() || login.sessionRefused;
        log.Note(u"[错误]", outcome.why);
        return outcome;
    }

    LogView view(log);
    UserData session(login.client.release(), login.number, &view);
    outcome.loggedIn = true;
    DailyRoundOptions round;
    round.start = true;
    round.potions = options.potions;
    round.tasks = tasks;
    round.relogin = [&](UserData& expired) {
        if (!hash) {
            return false; // a saved session is not logged in again without a person
        }
        const LoginResult again = Login::Relogin(expired, settings, *hash, captcha);
        if (again.status != LoginStatus::LoggedIn) {
            log.Note(u"[错误]", again.message);
            return false;
        }
        expired.Log(ltSystem, ReloginText);
        return true;
    };
    try {
        outcome.round = RunDailyRound(session, round);
    } catch (const std::exception& error) {
        // A fight record whose experience cannot be read ends the round, as it ends the
        // button's run; the figures of a round cut short are not summed up.
        const auto* convert = dynamic_cast<const EConvertError*>(&error);
        outcome.why = convert != nullptr ? convert->Text() : Utf8ToUtf16(error.what());
        outcome.loggedIn = false;
        log.Note(u"[错误]", outcome.why);
        return outcome;
    }
    if (outcome.round.expired) {
        outcome.why = LoginLost();
        outcome.needsPerson = true;
        return outcome;
    }
    // Busy or refused answers in place of the player info: whatever else was sent, the round
    // did not run, and the figures (a stamina of 0 read from no pet) mean nothing.
    if (!view.StartReadPlayerInfo()) {
        outcome.why = NoAnswer();
        outcome.loggedIn = false;
        log.Note(u"[错误]", outcome.why);
        return outcome;
    }
    outcome.status = AccountStatus::Ran;
    return outcome;
}

std::string SummaryNotice(const std::vector<AccountOutcome>& outcomes) {
    std::string body;
    for (const AccountOutcome& outcome : outcomes) {
        body += Utf16ToUtf8(outcome.qq) + ": ";
        if (outcome.status == AccountStatus::Ran) {
            body += TrArgs(
                "%1 won, %2 lost, experience +%3, stamina %4",
                {std::to_string(outcome.round.fightsWon), std::to_string(outcome.round.fightsLost),
                 std::to_string(outcome.round.experience), std::to_string(outcome.round.stamina)});
        } else {
            body += StatusText(outcome);
        }
        body += '\n';
    }
    return body;
}

// A whole number from least to most; none for anything else.
std::optional<int> ParseCount(const std::string& value, int least, int most) {
    int count = -1;
    const auto [end, failed] = std::from_chars(value.data(), value.data() + value.size(), count);
    if (failed != std::errc() || end != value.data() + value.size() || count < least ||
        count > most) {
        return std::nullopt;
    }
    return count;
}

std::string TaskNameList() {
    std::string names;
    for (const std::string_view name : DailyTaskNames) {
        names += (names.empty() ? "" : ", ") + std::string(name);
    }
    return names;
}

// "gift,exp,fight": the tasks named; none when a name is unknown or none is given.
std::optional<DailyTaskSet> ParseTasks(std::string_view list) {
    DailyTaskSet tasks;
    while (true) {
        const std::size_t comma = list.find(',');
        const std::optional<DailyTask> task = DailyTaskByName(list.substr(0, comma));
        if (!task) {
            return std::nullopt;
        }
        tasks.set(static_cast<std::size_t>(*task));
        if (comma == std::string_view::npos) {
            return tasks;
        }
        list.remove_prefix(comma + 1);
    }
}

} // namespace

std::optional<Options> ParseArguments(const std::vector<std::string>& arguments,
                                      std::string& error) {
    Options options;
    std::string roundOption; // the first option given that only the round reads
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (argument == "--help" || argument == "-h") {
            options.help = true;
            continue;
        }
        if (argument == "--notify") {
            options.notify = true;
            roundOption = roundOption.empty() ? argument : roundOption;
            continue;
        }
        if (argument == "--data-folder") {
            options.dataFolder = true;
            continue;
        }
        if (argument == "--import-cookie") {
            options.importCookie = true;
            continue;
        }
        if (argument == "--qr-login") {
            options.qrLogin = true;
            continue;
        }
        const bool takesValue = argument == "--config" || argument == "--account" ||
                                argument == "--potions" || argument == "--tasks" ||
                                argument == "--jobs";
        if (!takesValue) {
            error = TrArgs("unknown option %1", {argument});
            return std::nullopt;
        }
        if (i + 1 >= arguments.size()) {
            error = TrArgs("%1 needs a value", {argument});
            return std::nullopt;
        }
        const std::string& value = arguments[++i];
        if (argument != "--config" && roundOption.empty()) {
            roundOption = argument;
        }
        if (argument == "--config") {
            if (value.empty()) {
                error = Tr("--config needs a file name");
                return std::nullopt;
            }
            options.config = value;
        } else if (argument == "--account") {
            if (!IsNumber(value) || !Login::SessionNumber(Utf8ToUtf16(value))) {
                error = TrArgs("--account takes a QQ number, not \"%1\"", {value});
                return std::nullopt;
            }
            options.accounts.push_back(Utf8ToUtf16(value));
        } else if (argument == "--tasks") {
            options.tasks = ParseTasks(value);
            if (!options.tasks) {
                error = TrArgs("--tasks takes task names separated by commas, from: %1",
                               {TaskNameList()});
                return std::nullopt;
            }
        } else if (argument == "--jobs") {
            const std::optional<int> jobs = ParseCount(value, 1, MaxJobs);
            if (!jobs) {
                error = TrArgs("--jobs takes a number from 1 to %1", {std::to_string(MaxJobs)});
                return std::nullopt;
            }
            options.jobs = *jobs;
        } else {
            const std::optional<int> count = ParseCount(value, 0, MaxPotions);
            if (!count) {
                error =
                    TrArgs("--potions takes a number from 0 to %1", {std::to_string(MaxPotions)});
                return std::nullopt;
            }
            options.potions = *count;
        }
    }
    // --import-cookie and --qr-login each save one session and run no round: they go neither
    // together nor with an option of the round, which would be left unread.
    if (options.qrLogin && options.importCookie) {
        error = TrArgs("%1 cannot be used with %2", {"--qr-login", "--import-cookie"});
        return std::nullopt;
    }
    if ((options.qrLogin || options.importCookie) && !roundOption.empty()) {
        error = TrArgs("%1 cannot be used with %2",
                       {options.qrLogin ? "--qr-login" : "--import-cookie", roundOption});
        return std::nullopt;
    }
    return options;
}

std::string HelpText() {
    return Tr(R"(usage: korvel-daily [--data-folder] [--config FILE] [--account QQ]... [--potions N]
                    [--tasks LIST] [--jobs N] [--notify]
       korvel-daily [--data-folder] [--config FILE] --qr-login | --import-cookie

Runs the daily round for the accounts saved in the window (korvel) with their password
remembered ("记住用户密码") or a saved session, a few at the same time, without a window:
  - logs in with the account's saved session (a QR-code login or a cookie import in the
    window, --qr-login or --import-cookie) first, else with the saved password hash (no
    password or cookie is ever given on the command line);
  - reads the player info and the friends, then runs the tasks in this order: gift (the daily
    gift when it is offered), exp (the apprentices' experience when it is offered), dailygift
    (the daily gifts), award (the sign-in), tasks (the task list's rewards, again after the
    fights), guild (guild sparring), fight (the one-click fight), potions (see --potions);
  - with --potions N, then uses up to N stamina potions (large ones first), fighting again
    after each while the stamina allows;
    an account runs the tasks switched on for it in the window (操作 > 任务设置), every one
    unless switched off, and --tasks runs the tasks it names instead;
  - when the game says the login has expired, logs in again once and repeats that command.
Every work-log entry goes to standard output and to Logs/<QQ>/<YYYY-MM-DD>.log beside the
Config folder (log files older than 30 days are removed); a summary table ends the run, with
a column per task: yes (claimed or done), no (nothing to claim), off (switched off), fail.

An account that asks for a captcha is asked on the terminal when standard input is one (the
image is written to a file whose path is printed); otherwise it is skipped with
"needs a captcha: log in once in the window".

Options:
  --data-folder   work in the player's data folder, $XDG_DATA_HOME/korvel
                  (~/.local/share/korvel; made when missing), where the window started from
                  the desktop menu keeps its accounts, instead of the current folder
  --config FILE   the account file (default: Config/main.xml in the current folder)
  --account QQ    run only this account; may be given more than once
  --potions N     use up to N stamina potions per account (0 to 99, default 0)
  --tasks LIST    run only these tasks in this run, whatever the accounts' switches say; names
                  separated by commas: gift, exp, dailygift, award, tasks, guild, fight, potions
  --jobs N        run up to N accounts at the same time (1 to 8, default 3)
  --notify        send a desktop notice with the summary, and an urgent one for every account
                  that needs a person (needs notify-send, Debian package libnotify-bin)
  --import-cookie read the game's cookies (the Cookie of a request to the game, from the
                  browser's developer tools) from standard input, check them with the game and
                  save them as the account's session; prints the QQ number and the pet's name
  --qr-login      log in by scanning a QR code with the QQ app on the phone: the code is drawn
                  in the terminal and kept as Logs/qr-login.png while the login waits (for a
                  picture viewer); checks the session with the game and saves it as the
                  account's session; prints the QQ number and the pet's name (Ctrl-C stops it)
  --help          show this help
  --version       show the version

An account that another korvel-daily is running at the same time (the timer's, or one started
by hand) is left to that run: the summary says "already running". A symbolic link in place of
the Logs folder or an account's folder in it is left alone, and the accounts it would hold are
not run.

Exit status: 0 when every account ran its round (or another korvel-daily was running it), 1
when any did not (the game did not answer, a captcha, a failed login, ...) or when lines of the
work log could not be written, 2 for a usage or configuration error (an unknown option, an
account file that is missing or cannot be read). With --qr-login or --import-cookie: 0 when the
session was saved, 1 (with one line saying why) when it was not.

The systemd user timer korvel-daily.timer runs it with --data-folder at 13:01 and 20:01
(systemctl --user enable --now korvel-daily.timer).
)");
}

std::string LogsFolderFor(const std::string& accountFile) {
    const fs::path folder = fs::absolute(fs::path(accountFile)).lexically_normal().parent_path();
    if (folder.filename() == "Config") {
        return (folder.parent_path() / "Logs").string();
    }
    return (folder / "Logs").string();
}

std::string SummaryTable(const std::vector<AccountOutcome>& outcomes) {
    std::size_t qqWidth = 2;
    DailyTaskSet columns;
    for (const AccountOutcome& outcome : outcomes) {
        qqWidth = std::max(qqWidth, outcome.qq.size());
        columns |= outcome.tasks;
    }
    // A task's column is as wide as its name and its widest mark.
    // Cells are right-aligned by their width on a terminal, so that translated headings and marks
    // (two columns for each Chinese character) still line up.
    const auto cell = [](std::string& row, std::string_view text, std::size_t width) {
        row += ' ';
        const std::size_t used = TerminalWidth(text);
        row.append(width > used ? width - used : 0, ' ');
        row += text;
    };
    const auto width = [](std::size_t task) {
        std::size_t widest =
            std::max(TerminalWidth(DailyTaskNames[task]), TerminalWidth(Tr("off")));
        for (const TaskOutcome mark :
             {TaskOutcome::Claimed, TaskOutcome::Nothing, TaskOutcome::Failed}) {
            widest = std::max(widest, TerminalWidth(Mark(mark)));
        }
        return std::max<std::size_t>(4, widest);
    };
    const char* const headings[] = {Tr("won"), Tr("lost"), Tr("experience"), Tr("stamina")};
    std::size_t figureWidths[] = {5, 5, 10, 7};
    for (std::size_t i = 0; i < 4; ++i) {
        figureWidths[i] = std::max(figureWidths[i], TerminalWidth(headings[i]));
    }
    std::string table = PadToWidth("QQ", qqWidth);
    for (std::size_t i = 0; i < 4; ++i) {
        cell(table, headings[i], figureWidths[i]);
    }
    for (std::size_t task = 0; task < DailyTaskCount; ++task) {
        if (columns[task]) {
            cell(table, DailyTaskNames[task], width(task));
        }
    }
    table += std::string("  ") + Tr("result") + '\n';
    for (const AccountOutcome& outcome : outcomes) {
        const std::string qq = Utf16ToUtf8(outcome.qq);
        const DailyRoundResult& r = outcome.round;
        table += PadToWidth(qq, qqWidth);
        const std::string figures[] = {
            outcome.loggedIn ? std::to_string(r.fightsWon) : "-",
            outcome.loggedIn ? std::to_string(r.fightsLost) : "-",
            outcome.loggedIn ? std::to_string(r.experience) : "-",
            outcome.loggedIn && r.stamina >= 0 ? std::to_string(r.stamina) : "-"};
        for (std::size_t i = 0; i < 4; ++i) {
            cell(table, figures[i], figureWidths[i]);
        }
        for (std::size_t task = 0; task < DailyTaskCount; ++task) {
            if (columns[task]) {
                cell(table,
                     outcome.loggedIn ? Mark(r.outcomes[task])
                                      : (outcome.tasks[task] ? "-" : Tr("off")),
                     width(task));
            }
        }
        table += "  " + StatusText(outcome) + '\n';
    }
    return table;
}

int Main(const std::vector<std::string>& arguments, const Settings& settings, Console& console) {
    std::string error;
    const std::optional<Options> options = ParseArguments(arguments, error);
    if (!options) {
        console.err << TrArgs("korvel-daily: %1; see korvel-daily --help", {error}) << '\n';
        return ExitUsage;
    }
    if (options->help) {
        console.out << HelpText();
        return ExitAllRan;
    }
    if (Failure folderFailure; options->dataFolder && !EnterUserDataFolder(folderFailure)) {
        console.err << TrArgs("korvel-daily: %1: set XDG_DATA_HOME or HOME to a folder you can "
                              "write",
                              {Utf16ToUtf8(folderFailure.text)})
                    << '\n';
        return ExitUsage;
    }
    const std::string config =
        options->config.empty()
            ? (fs::path(Login::WorkingFolder()) / "Config" / "main.xml").string()
            : options->config;
    if (options->importCookie) {
        return ImportCookie(config, settings, console);
    }
    if (options->qrLogin) {
        return QrLoginCommand(config, settings, console);
    }
    Login::AccountBook book;
    switch (book.Read(config)) {
    case AccountFile::LoadResult::Loaded:
        break;
    case AccountFile::LoadResult::Missing:
        console.err << TrArgs("korvel-daily: there is no account file %1: run it in the folder "
                              "that holds Config/main.xml, give --config FILE, or log in once "
                              "in the window (korvel) in this folder",
                              {config})
                    << '\n';
        return ExitUsage;
    case AccountFile::LoadResult::Unreadable:
        console.err << TrArgs("korvel-daily: the account file %1 cannot be read (no permission, "
                              "or not valid XML) and was left as it is: check it, or log in once "
                              "in the window to save the accounts anew",
                              {config})
                    << '\n';
        return ExitUsage;
    }

    // Each account's tasks: --tasks for all of them, else its own switches.
    struct Planned {
        std::u16string qq;
        std::optional<std::string> hash;
        QQ::SavedSession session;
        DailyTaskSet tasks;
    };
    const auto tasksOf = [&](const std::u16string& qq) {
        return options->tasks ? *options->tasks : book.Tasks(qq);
    };
    std::vector<Planned> planned;
    if (options->accounts.empty()) {
        // Every account with a saved session or a remembered password, in the file's order.
        for (const std::u16string& qq : book.AccountNumbers()) {
            Planned account{qq, book.RememberedHash(qq), book.SavedSessionOf(qq), tasksOf(qq)};
            if (account.hash || !account.session.Empty()) {
                planned.push_back(std::move(account));
            }
        }
        if (planned.empty()) {
            console.err << TrArgs("korvel-daily: no account in %1 has a saved password or "
                                  "session: log in once in the window (korvel) with 记住用户密码 "
                                  "checked",
                                  {config})
                        << '\n';
            return ExitUsage;
        }
    } else {
        for (const std::u16string& qq : options->accounts) {
            planned.push_back({qq, book.RememberedHash(qq), book.SavedSessionOf(qq), tasksOf(qq)});
        }
    }

    Notifier notifier(options->notify, console);
    LogOutput output(console.out, console.err, console.statusLine);
    const LogsFolder logs(LogsFolderFor(config));
    if (logs.IsLink()) {
        console.err << TrArgs("korvel-daily: the log folder %1 is a symbolic link; it is left "
                              "alone and no account is run",
                              {logs.Path()})
                    << '\n';
    }
    // Up to --jobs accounts at a time: each thread takes the next account not yet taken and
    // runs it to the end with a session and a connection of its own; the outcomes keep the
    // accounts' order.
    Shared shared{console, output, {}};
    std::vector<AccountOutcome> outcomes(planned.size());
    std::atomic<std::size_t> next{0};
    std::atomic<std::size_t> done{0};
    const auto work = [&] {
        for (std::size_t i = next++; i < planned.size(); i = next++) {
            const Planned& account = planned[i];
            output.Say(TrArgs("korvel-daily: account %1 of %2: %3",
                              {std::to_string(i + 1), std::to_string(planned.size()),
                               Printable(account.qq)}) +
                       '\n');
            try {
                outcomes[i] = RunAccount(account.qq, account.hash, account.session, account.tasks,
                                         *options, logs, settings, shared);
            } catch (const std::exception& failure) {
                outcomes[i].qq = account.qq;
                outcomes[i].tasks = account.tasks;
                outcomes[i].why = Utf8ToUtf16(failure.what());
            }
            output.Status(TrArgs("korvel-daily: %1 of %2 accounts done",
                                 {std::to_string(++done), std::to_string(planned.size())}));
        }
    };
    const std::size_t workers = std::min(static_cast<std::size_t>(options->jobs), planned.size());
    std::vector<std::thread> threads;
    for (std::size_t i = 1; i < workers; ++i) {
        threads.emplace_back(work);
    }
    work();
    for (std::thread& thread : threads) {
        thread.join();
    }
    output.Status({});
    output.Print('\n' + SummaryTable(outcomes));

    int ran = 0;
    int elsewhere = 0;
    for (const AccountOutcome& outcome : outcomes) {
        ran += outcome.status == AccountStatus::Ran ? 1 : 0;
        elsewhere += outcome.status == AccountStatus::RunningElsewhere ? 1 : 0;
    }
    std::string title = TrArgs("korvel-daily: %1 of %2 accounts ran their round",
                               {std::to_string(ran), std::to_string(outcomes.size())});
    if (elsewhere > 0) {
        title +=
            TrArgs("; %1 already running in another korvel-daily", {std::to_string(elsewhere)});
    }
    notifier.Send(title, SummaryNotice(outcomes), false);
    for (const AccountOutcome& outcome : outcomes) {
        if (outcome.needsPerson) {
            notifier.Send(TrArgs("korvel-daily: QQ %1 needs you", {Utf16ToUtf8(outcome.qq)}),
                          outcome.sessionRefused
                              ? Utf16ToUtf8(Format(LoginText::SessionExpiredNotice, outcome.qq))
                              : StatusText(outcome),
                          true);
        }
    }
    // An account that another run is running is no failure of this one: that run reports it.
    const bool allRan = ran + elsewhere == static_cast<int>(outcomes.size());
    return allRan && !output.Lost() ? ExitAllRan : ExitSomeDidNot;
}

} // namespace KorvelSoft::Daily
