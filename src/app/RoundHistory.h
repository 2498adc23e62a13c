// SPDX-License-Identifier: GPL-3.0-or-later
// The window's daily round in the history (history/History.h), as korvel-daily's rounds are.
#pragma once

#include "routine/Round.h"

#include <cstdint>
#include <string>

// Seconds since 1970, the history's clock.
std::int64_t HistoryNow();

// Writes the round of account qq that began at started into the history beside the account
// file; round is none when the round broke off. What the history had to say (it could not be
// written, a damaged file was set aside) comes back, empty when nothing.
std::u16string KeepWindowRound(const std::string& accountFile, int qq, std::int64_t started,
                               const DailyRoundResult* round);
