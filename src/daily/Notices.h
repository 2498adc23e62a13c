// SPDX-License-Identifier: GPL-3.0-or-later
// korvel-daily's notices: with --notify, desktop notices through notify-send, one with the
// round's summary and an urgent one for every account that needs a person; and the notices to a
// phone through the channels of Config/notify.json, by each channel's level and numbers.
#pragma once

#include "daily/AccountRun.h"
#include "daily/Console.h"
#include "notify/Broadcast.h"

#include <set>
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

// The notices to a phone. A channel that fails is said once on the error stream, with its kind
// and the service's own text; it fails nothing and the other channels still get the notice.
class PhoneNotices {
public:
    // Reads the channel file beside the account file config; one that cannot be read is set
    // aside and said so on the error stream, and then no notice goes out.
    PhoneNotices(const std::string& config, Console& console);

    bool Any() const { return !channels_.empty(); }
    const std::vector<Notify::ChannelSetup>& Channels() const { return channels_; }

    // An account's login as just seen: lapsed (only a person can mend it) or working. Says the
    // lapse, a reminder or its end as the account's record beside its logs wants it.
    void Login(const std::string& qq, bool lapsed, const Notify::Notice& lapse);

    // The round's notices: each account's login, a failed account, the summary.
    void SendRound(const std::vector<AccountOutcome>& outcomes);

    // Sends the notice to every channel that wants it; true when one took it or none wants it.
    bool Send(const Notify::Notice& notice);

private:
    // Sends the notice through the channel numbered index (from 0), its failure said once.
    bool SendTo(std::size_t index, const Notify::Notice& notice);

    Console& console_;
    std::string logs_; // the Logs folder beside the account file
    std::vector<Notify::ChannelSetup> channels_;
    int reminderHours_ = 6;
    std::set<std::size_t> failed_; // channels whose failure was said
};

// The channel file beside the account file.
std::string ChannelFilePath(const std::string& config);

// The summary notice's text: a line per account with its figures and its failed tasks, or why
// it did not run.
std::string SummaryNotice(const std::vector<AccountOutcome>& outcomes);

} // namespace KorvelSoft::Daily
