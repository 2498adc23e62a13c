// SPDX-License-Identifier: GPL-3.0-or-later
// A month of believable rounds for the world's accounts in a history file, so that a person
// trying the program sees the window's statistics filled at once.
#pragma once

#include "World.h"

#include <cstdint>
#include <string>

namespace KorvelSoft::Sandbox {

// Writes two rounds a day (13:01 and 20:01 local time, as the timer runs them; none after now)
// for each of the last days days, today's included, for every account of the world, into the
// history at path (made when missing). A day on which an account already has a round is left as
// it is, so that filling twice adds nothing and rounds really run stay alone. The figures follow
// each account's pet (its level and stamina) and a generator seeded by the account and the day,
// so the same day always gets the same rounds. Returns the rounds written, or -1 with error set.
int FillHistory(const World& world, const std::string& path, std::int64_t now, int days,
                std::string& error);

} // namespace KorvelSoft::Sandbox
