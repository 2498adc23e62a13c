// SPDX-License-Identifier: GPL-3.0-or-later
// korvel-daily's commands that save a session and run no round: --import-cookie (the game's
// cookies from standard input) and --qr-login (a QR code scanned with the phone). Each checks
// the session with the game and saves it, protected, with its account in the account file.
#pragma once

#include "daily/Console.h"
#include "platform/Settings.h"

#include <string>

namespace KorvelSoft::Daily {

// Each returns the exit status: ExitAllRan when the session was saved, ExitSomeDidNot (with one
// line saying why) when it was not. config: the account file.
int ImportCookie(const std::string& config, const Settings& settings, Console& console);
int QrLoginCommand(const std::string& config, const Settings& settings, Console& console);

} // namespace KorvelSoft::Daily
