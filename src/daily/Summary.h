// SPDX-License-Identifier: GPL-3.0-or-later
// The table that ends a korvel-daily round, and each account's result in words.
#pragma once

#include "daily/AccountRun.h"

#include <string>
#include <vector>

namespace KorvelSoft::Daily {

// A header and one row per account, in the order given: the fights won and lost, the experience,
// the stamina left, then, within 80 columns whatever the number of tasks, how many tasks claimed
// something, had nothing to claim, were switched off and failed, and the result with the failed
// tasks named. wide: a column per task that any account was to run (yes, no, off, fail) in place
// of the counts.
std::string SummaryTable(const std::vector<AccountOutcome>& outcomes, bool wide = false);

// An account's result: logged in, or why not; with the names of its failed tasks, if any.
std::string ResultText(const AccountOutcome& outcome);

// "; failed tasks: " and the switch names of the tasks that failed in an account's round; empty
// when none did (or the account never logged in).
std::string FailedTasksText(const AccountOutcome& outcome);

} // namespace KorvelSoft::Daily
