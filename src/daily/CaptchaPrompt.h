// SPDX-License-Identifier: GPL-3.0-or-later
// The captcha asked on the terminal: the image goes to a file of the account's log folder (only
// the user can read it), its path and the question to the terminal, and the code typed there
// comes back; nothing typed gives up. Accounts running side by side ask one after another.
#pragma once

#include "accounts/LoginFlow.h"
#include "daily/DailyLog.h"

#include <mutex>

namespace KorvelSoft::Daily {

class CaptchaPrompt {
public:
    // terminal: where the code is read from when it is a terminal (-1: never); output: where a
    // file that cannot be written is said.
    CaptchaPrompt(int terminal, LogOutput& output) : terminal_(terminal), output_(output) {}

    // The reader for an account's login; none when there is no terminal to ask on. The prompt
    // and the log must outlive it.
    Login::CaptchaReader For(AccountLog& log);

private:
    const int terminal_;
    LogOutput& output_;
    std::mutex asking_; // held while a captcha is asked: one account asks at a time
};

} // namespace KorvelSoft::Daily
