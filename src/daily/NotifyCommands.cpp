// SPDX-License-Identifier: GPL-3.0-or-later
#include "daily/NotifyCommands.h"

#include "accounts/LoginFlow.h"
#include "client/SessionCheck.h"
#include "daily/DailyLog.h"
#include "daily/Notices.h"
#include "notify/ChannelFile.h"
#include "platform/Text.h"
#include "platform/Translate.h"

#include <ctime>
#include <iostream>
#include <termios.h>
#include <thread>
#include <unistd.h>

namespace KorvelSoft::Daily {
namespace {

using Notify::ChannelFile;
using Notify::ChannelSetup;

// While it lives, what is typed on the terminal fd is not shown.
class HiddenInput {
public:
    // Saves the terminal's settings first and turns echo off only when that read worked. hidden_
    // becomes true only when the change took, so an fd that is no terminal is left untouched.
    explicit HiddenInput(int fd) : fd_(fd) {
        if (::tcgetattr(fd_, &saved_) == 0) {
            termios quiet = saved_;
            quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
            // TCSAFLUSH applies the change once pending output is written and discards input typed
            // but not yet read, so nothing typed before the prompt ends up in the secret.
            hidden_ = ::tcsetattr(fd_, TCSAFLUSH, &quiet) == 0;
        }
    }
    // Puts the saved settings back only when hiding took effect. Echo returns when the object goes
    // out of scope, also when getline hit the end of input.
    ~HiddenInput() {
        if (hidden_) {
            ::tcsetattr(fd_, TCSAFLUSH, &saved_);
        }
    }
    HiddenInput(const HiddenInput&) = delete;
    HiddenInput& operator=(const HiddenInput&) = delete;

private:
    int fd_;
    termios saved_{};
    bool hidden_ = false;
};

// Whitespace at either end of a pasted secret is no part of it.
std::string Trimmed(const std::string& text) {
    // Text that is empty or all whitespace gives an empty string. For example, "  abc\n" has first
    // = 2 and last = 4, so substr(2, 3) gives "abc".
    const std::size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

// Writes one line, "korvel-daily: OPTION: why", to the error stream and returns ExitSomeDidNot,
// the status of a command that did not do what it was asked.
int Fail(Console& console, std::string_view option, const std::string& why) {
    console.err << "korvel-daily: " << option << ": " << why << '\n';
    return ExitSomeDidNot;
}

// One line of --notify-list: number, kind, level, numbers, server, secrets masked.
std::string ListLine(std::size_t number, const ChannelSetup& setup) {
    // The accounts are joined with commas, and "all accounts" is shown when there are none. The
    // columns are padded to 10, 7 and 12. A webhook gets no server column; any other kind shows
    // its own server or the kind's default. Only secrets that are set are shown, each masked.
    const Notify::KindRow& row = Notify::RowOf(setup.kind);
    std::string accounts;
    for (const std::string& qq : setup.accounts) {
        accounts += (accounts.empty() ? "" : ",") + qq;
    }
    std::string line = std::to_string(number) + "  " + PadToWidth(row.name, 10) + "  " +
                       PadToWidth(Notify::LevelName(setup.level), 7) + "  " +
                       PadToWidth(accounts.empty() ? Tr("all accounts") : accounts, 12);
    if (setup.kind != Notify::ChannelKind::Webhook) {
        line += "  " + (setup.server.empty() ? std::string(row.defaultServer) : setup.server);
    }
    for (const Notify::SecretField& field : row.secrets) {
        if (const std::string secret = setup.Secret(field.name); !secret.empty()) {
            line += "  " + std::string(field.name) + "=" + Notify::Mask(secret);
        }
    }
    return line;
}

int Add(const Options& options, const std::string& path, Console& console) {
    ChannelSetup setup;
    // Dereferencing is sound because ParseArguments sets notifyAdd only to a name KindByName
    // accepted, and notifyLevel only to one LevelByName accepted. An empty level means Lapse.
    setup.kind = *Notify::KindByName(options.notifyAdd);
    setup.server = options.notifyServer;
    setup.level = options.notifyLevel.empty() ? Notify::Level::Lapse
                                              : *Notify::LevelByName(options.notifyLevel);
    setup.accounts = options.notifyAccounts;
    std::istream& in = console.in != nullptr ? *console.in : std::cin;
    // Prompting and hiding happen only for the real standard input on a terminal. A console.in
    // stream, or piped input, is read line by line with no prompt.
    const bool terminal = console.in == nullptr && isatty(STDIN_FILENO) == 1;
    // The secrets come from standard input, a line each in the order of the kind's fields, so
    // that none is ever on the command line (where every user sees it) or in the shell's history.
    for (const Notify::SecretField& field : Notify::RowOf(setup.kind).secrets) {
        std::string line;
        if (terminal) {
            // The prompt goes to the error stream so standard output carries only the result. The
            // newline after getline stands in for the Enter that hidden echo did not show.
            console.err << Tr(std::string(field.prompt).c_str()) << ": " << std::flush;
            const HiddenInput hidden(STDIN_FILENO);
            std::getline(in, line);
            console.err << '\n';
        } else {
            std::getline(in, line);
        }
        // An optional field may be left empty: nothing is stored for it. A required field that is
        // empty ends the command before the file is touched.
        line = Trimmed(line);
        if (line.empty() && !field.optional) {
            return Fail(console, "--notify-add",
                        TrArgs("no %1 was read from standard input",
                               {Tr(std::string(field.prompt).c_str())}));
        }
        if (setup.kind == Notify::ChannelKind::Webhook && line.rfind("https://", 0) != 0 &&
            line.rfind("http://", 0) != 0) {
            return Fail(console, "--notify-add",
                        Tr("the webhook address must start with https:// or http://"));
        }
        if (!line.empty()) {
            setup.secrets[std::string(field.name)] = line;
        }
    }
    // SaveChange applies the lambda to the channels it holds and saves them. On failure its UTF-16
    // text is converted for the error line.
    ChannelFile file{DataProtector()};
    Failure failure;
    if (!file.SaveChange(
            path, [&] { file.Channels.push_back(setup); }, failure)) {
        return Fail(console, "--notify-add", Utf16ToUtf8(failure.text));
    }
    // After the push, the list size is the new channel's number, counted from 1 as in
    // --notify-list.
    console.out << TrArgs("notice channel %1 added:", {std::to_string(file.Channels.size())})
                << '\n'
                << ListLine(file.Channels.size(), setup) << '\n';
    return ExitAllRan;
}

} // namespace

// The checks run in order: --notify-add, then --notify-remove, then list and test. ParseArguments
// lets at most one of these commands through.
int NotifyCommand(const Options& options, const std::string& config, Console& console) {
    const std::string path = ChannelFilePath(config);
    if (!options.notifyAdd.empty()) {
        return Add(options, path, console);
    }
    // The number counts from 1. With three channels, removing 2 erases index 1, and 4 sets found
    // to false. The "no channel" error is reported only after SaveChange itself succeeded.
    if (options.notifyRemove > 0) {
        ChannelFile file{DataProtector()};
        Failure failure;
        bool found = false;
        const auto remove = [&] {
            const auto number = static_cast<std::size_t>(options.notifyRemove);
            found = number <= file.Channels.size();
            if (found) {
                file.Channels.erase(file.Channels.begin() +
                                    static_cast<std::ptrdiff_t>(number - 1));
            }
        };
        if (!file.SaveChange(path, remove, failure)) {
            return Fail(console, "--notify-remove", Utf16ToUtf8(failure.text));
        }
        if (!found) {
            return Fail(
                console, "--notify-remove",
                TrArgs("there is no notice channel %1", {std::to_string(options.notifyRemove)}));
        }
        console.out << TrArgs("notice channel %1 removed", {std::to_string(options.notifyRemove)})
                    << '\n';
        return ExitAllRan;
    }
    // --notify-list and --notify-test read the file as the round does.
    PhoneNotices phone(config, console);
    if (!phone.Any()) {
        console.out << TrArgs("no notice channel in %1: add one with --notify-add KIND", {path})
                    << '\n';
        // With no channel, a list has done its job, but a test has reached no one.
        return options.notifyTest ? ExitSomeDidNot : ExitAllRan;
    }
    int status = ExitAllRan;
    for (std::size_t i = 0; i < phone.Channels().size(); ++i) {
        const ChannelSetup& setup = phone.Channels()[i];
        if (options.notifyList) {
            console.out << ListLine(i + 1, setup) << '\n';
            continue;
        }
        // Each channel is sent the test notice directly, whatever its level or accounts, so every
        // service's own answer is printed.
        const Notify::Answer answer =
            Notify::MakeChannel(setup)->Send(Notify::TestNotice(), console.noticeLimits);
        const std::string kind(Notify::RowOf(setup.kind).name);
        if (answer.sent) {
            console.out << TrArgs("%1 %2: sent", {std::to_string(i + 1), kind}) << '\n';
        } else {
            console.out << TrArgs("%1 %2: failed: %3", {std::to_string(i + 1), kind, answer.text})
                        << '\n';
            // A failed channel sets the status, but the loop goes on so every channel is still
            // tried.
            status = ExitSomeDidNot;
        }
    }
    return status;
}

// Only an account file that reads as Loaded goes on. Accounts with no saved session are skipped
// and not counted in checked.
int CheckCommand(const std::string& config, const Settings& settings, Console& console) {
    Login::AccountBook book;
    if (book.Read(config) != AccountFile::LoadResult::Loaded) {
        console.err << TrArgs("korvel-daily: --check: the account file %1 cannot be read", {config})
                    << '\n';
        return ExitUsage;
    }
    PhoneNotices phone(config, console);
    bool allValid = true;
    int checked = 0;
    for (const std::u16string& qq : book.AccountNumbers()) {
        const QQ::SavedSession session = book.SavedSessionOf(qq);
        if (session.Empty()) {
            continue;
        }
        ++checked;
        const std::string number = Utf16ToUtf8(qq);
        // Each try builds a fresh client from the settings and the saved session.
        const auto check = [&] {
            VIDUZRequest client(settings);
            UseSavedSession(client, session);
            return CheckSession(client);
        };
        SessionCheck result = check();
        // The game says "-5" now and then for a session it takes a moment later: one more try.
        if (!result.good && result.replied && result.expired) {
            std::this_thread::sleep_for(console.checkRetryDelay);
            result = check();
        }
        if (result.good) {
            console.out << TrArgs("QQ %1: the saved login is valid", {number}) << '\n';
            // false tells PhoneNotices the login works, which can end a lapse it recorded. true at
            // the lapse branch starts a lapse or sends its reminder.
            phone.Login(number, false, Notify::SessionLapseNotice(number));
        } else if (result.replied) {
            allValid = false;
            console.out << TrArgs("QQ %1: the saved login has lapsed (%2): log in again with "
                                  "korvel-daily --qr-login",
                                  {number, Printable(result.message)})
                        << '\n';
            phone.Login(number, true, Notify::SessionLapseNotice(number));
        } else {
            // No answer says nothing about the session: its record stays as it is.
            allValid = false;
            console.out << TrArgs("QQ %1: could not be checked: %2",
                                  {number, Printable(result.message)})
                        << '\n';
        }
    }
    // With nothing checked, allValid stays true and the status is ExitAllRan.
    if (checked == 0) {
        console.out << TrArgs("no account in %1 has a saved session to check", {config}) << '\n';
    }
    return allValid ? ExitAllRan : ExitSomeDidNot;
}

} // namespace KorvelSoft::Daily
