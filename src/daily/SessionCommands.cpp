// SPDX-License-Identifier: GPL-3.0-or-later
#include "daily/SessionCommands.h"

#include "accounts/LoginFlow.h"
#include "accounts/LoginText.h"
#include "daily/DailyLog.h"
#include "daily/QrTerminal.h"
#include "game/Entity.h"
#include "platform/Failure.h"
#include "platform/Format.h"
#include "platform/Text.h"
#include "platform/Translate.h"
#include "qq/QrImage.h"
#include "qq/QrLogin.h"
#include "qq/SavedSession.h"

#include <atomic>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iostream>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace KorvelSoft::Daily {
namespace {

namespace fs = std::filesystem;
using Login::LoginResult;
using Login::LoginStatus;

// Says why --import-cookie or --qr-login (option) saved nothing, in one line; the exit status.
int RefuseSession(Console& console, std::string_view option, const std::string& why) {
    console.err << "korvel-daily: " << option << ": " << why << '\n';
    return ExitSomeDidNot;
}

// A stop (Ctrl-C) ended --qr-login: the state line, then the one line on the error stream.
int RefuseStopped(Console& console, std::string_view option) {
    const std::string text = Utf16ToUtf8(QQ::QrStateText(QQ::QrState::Stopped));
    console.out << text << '\n' << std::flush;
    return RefuseSession(console, option, text);
}

// The end of --import-cookie and --qr-login: the session's check with the game and the player
// info, then the session saved, protected, with its account in the account file, and the QQ
// number and the pet's name printed. No cookie value is shown.
// stopped: asked before each step; true ends the command there, and nothing is saved.
int SaveCheckedSession(const std::string& config, const Settings& settings, Console& console,
                       const QQ::SavedSession& session, std::string_view option,
                       const std::function<bool()>& stopped = {}) {
    const auto isStopped = [&stopped] { return stopped && stopped(); };
    if (isStopped()) {
        return RefuseStopped(console, option);
    }
    const std::u16string qq = Utf8ToUtf16(QQ::SessionQq(session));
    LoginResult login = Login::LoginWithSavedSession(settings, session);
    if (isStopped()) {
        return RefuseStopped(console, option);
    }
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
    const std::u16string name = AnsiToUtf16(info->GetBaseInfo()->GetText("name")); // the pet
    if (isStopped()) {
        return RefuseStopped(console, option);
    }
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
    console.out << TrArgs("QQ %1 (%2): the login is saved", {Utf16ToUtf8(qq), Printable(name)})
                << '\n';
    return ExitAllRan;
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

} // namespace

// --import-cookie: the cookie text from standard input (never an argument, which other users can
// read), then the session checked and saved.
int ImportCookie(const std::string& config, const Settings& settings, Console& console) {
    std::istream& in = console.in != nullptr ? *console.in : std::cin;
    // On a terminal, say what to paste and how to end, rather than wait in silence.
    if (console.in == nullptr && isatty(STDIN_FILENO) == 1) {
        console.err << Tr("Paste the Cookie of a request to the game (from the browser's developer "
                          "tools), then press Enter and Ctrl-D:")
                    << '\n';
    }
    // Blanks around the text do not count against its size: read well past it, then let the
    // reader trim and judge (a text this long is too long whatever it holds).
    std::string text(16 * QQ::MaxCookieTextBytes + 1, '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<std::size_t>(in.gcount()));
    const QQ::CookieImport read = QQ::ReadCookieText(text);
    if (read.session.Empty()) {
        return RefuseSession(console, "--import-cookie",
                             Utf16ToUtf8(read.missing.empty()
                                             ? std::u16string(LoginText::NoSessionNumber)
                                             : read.RefusalText()));
    }
    return SaveCheckedSession(config, settings, console, read.session, "--import-cookie");
}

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
    std::string lastState; // the last state line printed
    hooks.stateChanged = [&console, &lastState](QQ::QrState state) {
        lastState = Utf16ToUtf8(QQ::QrStateText(state));
        console.out << lastState << '\n' << std::flush;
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
        const std::string why =
            Printable(outcome.message.empty() ? QQ::QrStateText(outcome.state) : outcome.message);
        // On a terminal the state line just printed already says it: once is enough.
        if (console.statusLine && why == lastState) {
            return ExitSomeDidNot;
        }
        return RefuseSession(console, option, why);
    }
    // A stop after the phone confirmed still ends the command, with nothing saved.
    return SaveCheckedSession(config, settings, console, outcome.session, option,
                              &StopSignals::Signalled);
}

} // namespace KorvelSoft::Daily
