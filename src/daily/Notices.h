// SPDX-License-Identifier: GPL-3.0-or-later
// korvel-daily --notify: desktop notices through notify-send, one with the round's summary and
// an urgent one for every account that needs a person.
#pragma once

#include "daily/AccountRun.h"
#include "daily/Console.h"

#include <string>
#include <vector>

namespace KorvelSoft::Daily {

class Notifier {
public:
    // wanted: --notify was given; when the notice program is missing, says so once and sends
    // nothing.
    Notifier(bool wanted, Console& console);

    // Sends the round's notices; after a notice that could not be sent, no further one.
    void SendRound(const std::vector<AccountOutcome>& outcomes);

private:
    void Send(const std::string& title, const std::string& body, bool urgent);

    Console& console_;
    bool enabled_ = false;
};

// The summary notice's text: a line per account with its figures and its failed tasks, or why
// it did not run.
std::string SummaryNotice(const std::vector<AccountOutcome>& outcomes);

} // namespace KorvelSoft::Daily
