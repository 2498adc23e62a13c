// SPDX-License-Identifier: GPL-3.0-or-later
// One account's part of a korvel-daily round: its log folder and lock, its login (the saved
// session first, the remembered password second, a captcha asked on the terminal), its round,
// and its outcome for the summary and the notices.
#pragma once

#include "daily/CaptchaPrompt.h"
#include "daily/DailyLog.h"
#include "platform/Settings.h"
#include "qq/SavedSession.h"
#include "routine/Round.h"

#include <optional>
#include <string>

namespace KorvelSoft::Daily {

// The entry an account's log gets when its expired login was established again.
inline constexpr std::u16string_view ReloginText = u"登陆已失效，已用保存的密码重新登陆";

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
    // Its saved session was refused and its remembered password logged it in: the account ran,
    // but the session is as lapsed as --check finds it.
    bool sessionFellBack = false;
    DailyTaskSet tasks; // the tasks its round was to run
    DailyRoundResult round;
    // How a login was tried (History::Login), none when it never came to one; and whether the
    // round began after it.
    const char* login = nullptr;
    bool roundBegan = false;
};

// An account as the round command planned it: what the account file holds for it and the tasks
// of this run.
struct PlannedAccount {
    std::u16string qq;
    std::optional<std::string> hash; // the remembered password's hash
    QQ::SavedSession session;
    DailyTaskSet tasks;
    int potions = 0;     // the most stamina potions its round uses
    TaskChoices choices; // its choices inside its tasks (the bag's lists, the guardian's food)
};

// Whether the text is a QQ number that can name an account's log folder: digits only, at most
// ten, and a number the game takes.
bool IsAccountNumber(std::u16string_view qq);

// Runs one account to the end.
AccountOutcome RunAccount(const PlannedAccount& account, const LogsFolder& logs,
                          const Settings& settings, LogOutput& output, CaptchaPrompt& captcha);

} // namespace KorvelSoft::Daily
