// SPDX-License-Identifier: GPL-3.0-or-later
// Where korvel-daily talks to a person, and its exit statuses.
#pragma once

#include "notify/Post.h"
#include "qq/QrLogin.h"

#include <chrono>
#include <istream>
#include <ostream>
#include <string>

namespace KorvelSoft::Daily {

// Exit statuses.
// every account ran its round, or another run was running it
inline constexpr int ExitAllRan = 0;
// at least one did not (captcha, failed login, no answer, ...), or lines of the log were lost
inline constexpr int ExitSomeDidNot = 1;
// a usage or configuration error; nothing ran
inline constexpr int ExitUsage = 2;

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
    // How the notices to a phone are sent (the time limit of each); tests shorten it.
    Notify::PostLimits noticeLimits{};
    // The pause before a session the game called expired ("-5") is checked once more.
    std::chrono::milliseconds checkRetryDelay{1000};
};

} // namespace KorvelSoft::Daily
