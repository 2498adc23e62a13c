// SPDX-License-Identifier: GPL-3.0-or-later
// korvel-daily: for every saved account with a remembered password or a saved session (or those
// named), a few side by side, each on a thread and a connection of its own, the login, the daily
// round, the work log to standard output and to Logs/<QQ>/<YYYY-MM-DD>.log, then a summary table
// and, when asked, desktop notices. No Qt and no display: it runs from a timer as well as from a
// terminal. Its rooms: Options (the command line), AccountRun (one account), CaptchaPrompt,
// SessionCommands (--qr-login, --import-cookie), Notices, Summary, and DailyLog (the work log).
#pragma once

#include "daily/AccountRun.h"
#include "daily/Console.h"
#include "daily/Options.h"
#include "daily/Summary.h"
#include "platform/Settings.h"

#include <string>
#include <vector>

namespace KorvelSoft::Daily {

// The whole program: returns its exit status.
int Main(const std::vector<std::string>& arguments, const Settings& settings, Console& console);

} // namespace KorvelSoft::Daily
