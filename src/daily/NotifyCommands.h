// SPDX-License-Identifier: GPL-3.0-or-later
// korvel-daily's commands for the notices to a phone: --notify-add, --notify-list,
// --notify-remove and --notify-test on the channel file beside the account file, and --check,
// the watch on the saved sessions between the rounds.
#pragma once

#include "daily/Console.h"
#include "daily/Options.h"
#include "platform/Settings.h"

#include <string>

namespace KorvelSoft::Daily {

// The channel command the options name; the exit status: ExitAllRan when it did what it was
// asked (for --notify-test: every channel took the test notice), ExitSomeDidNot when not, with
// a line saying why. No secret is ever written to the console: a list shows them masked.
int NotifyCommand(const Options& options, const std::string& config, Console& console);

// --check: every account with a saved session checked with the game (a "-5" is asked once more
// after console.checkRetryDelay), a line per account, a lapse, a reminder or a recovery said
// through the channels. ExitAllRan when every session is valid, ExitSomeDidNot otherwise;
// ExitUsage when the account file cannot be read.
int CheckCommand(const std::string& config, const Settings& settings, Console& console);

} // namespace KorvelSoft::Daily
