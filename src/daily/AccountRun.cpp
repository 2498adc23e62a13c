// SPDX-License-Identifier: GPL-3.0-or-later
#include "daily/AccountRun.h"

#include "accounts/LoginFlow.h"
#include "accounts/LoginText.h"
#include "history/History.h"
#include "platform/Format.h"
#include "platform/Text.h"
#include "platform/Translate.h"

#include <cstring>

namespace KorvelSoft::Daily {
namespace {

using Login::LoginResult;
using Login::LoginStatus;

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
std::u16string UnderMaintenance() {
    return Utf8ToUtf16(Tr("the game is under maintenance: the round stopped; try again later"));
}
std::u16string NoAnswer() {
    return Utf8ToUtf16(Tr("the game did not answer"));
}
std::u16string RunningElsewhere() {
    return Utf8ToUtf16(Tr("already running: another korvel-daily is running its round"));
}

// A refused saved session in the terminal's words: what the game said and what to do.
std::u16string SessionRefusedText(std::u16string_view said) {
    return Utf8ToUtf16(TrArgs("the saved login was refused (%1): log in again with korvel-daily "
                              "--qr-login, or in the window's 扫码登陆 or 导入Cookie tab",
                              {Printable(said)}));
}

// An account's login: its saved session first, its remembered password second. A refused session
// followed by a password login that went through is one line of information in the account's
// log; when the password failed too, the refusal is logged as an error before the caller logs
// the password's failure. sessionRefused stays set when no password logged the account in.
// way says which login was tried last; fellBack is set when a refused session was followed by a
// password login that went through.
LoginResult LogIn(const std::u16string& qq, const std::optional<std::string>& hash,
                  const QQ::SavedSession& session, const Settings& settings,
                  const Login::CaptchaReader& captcha, AccountLog& log, const char*& way,
                  bool& fellBack) {
    way = History::Login::Password;
    if (session.Empty()) {
        return Login::LoginWithSavedHash(settings, qq, *hash, captcha);
    }
    way = History::Login::Session;
    LoginResult login = Login::LoginWithSavedSession(settings, session);
    if (login.status == LoginStatus::LoggedIn) {
        if (!login.message.empty()) {
            log.Note(u"[提示]", login.message);
        }
        return login;
    }
    const std::u16string said = login.message;
    if (login.sessionRefused) {
        login.message = SessionRefusedText(said);
    }
    if (!hash) {
        return login;
    }
    const LoginResult refusal = std::move(login);
    way = History::Login::Password;
    login = Login::LoginWithSavedHash(settings, qq, *hash, captcha);
    if (login.status == LoginStatus::LoggedIn && refusal.sessionRefused) {
        fellBack = true;
        log.Note(u"[提示]", Format(LoginText::PasswordAfterSession, said));
    } else {
        log.Note(u"[错误]", refusal.message);
    }
    login.sessionRefused = refusal.sessionRefused && login.status != LoginStatus::LoggedIn;
    return login;
}

} // namespace

bool IsAccountNumber(std::u16string_view qq) {
    return !qq.empty() && qq.size() <= 10 &&
           qq.find_first_not_of(u"0123456789") == std::u16string_view::npos &&
           Login::SessionNumber(qq).has_value();
}

AccountOutcome RunAccount(const PlannedAccount& account, const LogsFolder& logs,
                          const Settings& settings, LogOutput& output, CaptchaPrompt& prompt) {
    const std::u16string& qq = account.qq;
    const std::optional<std::string>& hash = account.hash;
    const QQ::SavedSession& saved = account.session;
    const DailyTaskSet& tasks = account.tasks;
    AccountOutcome outcome;
    outcome.qq = qq;
    outcome.tasks = tasks;
    // The number names the account's log folder: anything else in the file is no account.
    if (!IsAccountNumber(qq)) {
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
    case AccountLog::Opened::Unlocked:
        outcome.why = Utf8ToUtf16(TrArgs("the lock %1 cannot be taken (%2), so the account is not "
                                         "run: another run could be running it",
                                         {log.LockPath(), std::strerror(log.LockError())}));
        outcome.needsPerson = true;
        output.Say("korvel-daily: QQ " + Printable(qq) + ": " + Utf16ToUtf8(outcome.why) + '\n');
        return outcome;
    }
    if (!hash && saved.Empty()) {
        outcome.why = NoSavedPassword();
        outcome.needsPerson = true;
        log.Note(u"[错误]", outcome.why);
        return outcome;
    }
    const Login::CaptchaReader captcha = prompt.For(log);
    LoginResult login =
        LogIn(qq, hash, saved, settings, captcha, log, outcome.login, outcome.sessionFellBack);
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
    round.potions = account.potions;
    round.choices = account.choices;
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
    outcome.roundBegan = true;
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
    if (outcome.round.maintenance) {
        outcome.why = UnderMaintenance();
        log.Note(u"[错误]", outcome.why);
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

} // namespace KorvelSoft::Daily
