// SPDX-License-Identifier: GPL-3.0-or-later
// korvel-daily --report: the history's last days as a table like the round's summary, one line
// per account and day with a line of totals, or the same lines as CSV for a spreadsheet.
#pragma once

#include "daily/Console.h"
#include "daily/Options.h"
#include "history/History.h"

#include <string>
#include <vector>

namespace KorvelSoft::Daily {

// The table: a header, a line per account and day in the order given, and the totals; the
// headings in the reader's language.
std::string ReportTable(const std::vector<History::DaySummary>& days);

// The same lines as CSV (RFC 4180, headings in English for the spreadsheet's formulas), without
// the totals; the failed tasks' names in one field, separated by spaces.
std::string ReportCsv(const std::vector<History::DaySummary>& days);

// The report of the history beside the account file; the exit status.
int ReportCommand(const Options& options, const std::string& accountFile, Console& console);

} // namespace KorvelSoft::Daily
