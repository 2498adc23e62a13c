// SPDX-License-Identifier: GPL-3.0-or-later
#include "daily/Notices.h"

#include "accounts/LoginText.h"
#include "daily/Summary.h"
#include "platform/Format.h"
#include "platform/Process.h"
#include "platform/Text.h"
#include "platform/Translate.h"

#include <cstdlib>
#include <unistd.h>

namespace KorvelSoft::Daily {
namespace {

// Whether a program can be started: a path that is executable, or a name found executable on
// the search path.
bool CanRun(const std::string& program) {
    if (program.find('/') != std::string::npos) {
        return access(program.c_str(), X_OK) == 0;
    }
    const char* path = std::getenv("PATH");
    std::string_view folders = path != nullptr ? path : "/usr/bin:/bin";
    while (true) {
        const std::size_t colon = folders.find(':');
        const std::string folder(folders.substr(0, colon));
        const std::string candidate = (folder.empty() ? "." : folder) + "/" + program;
        if (access(candidate.c_str(), X_OK) == 0) {
            return true;
        }
        if (colon == std::string_view::npos) {
            return false;
        }
        folders.remove_prefix(colon + 1);
    }
}

} // namespace

// Notices go through notify-send with an argument vector (never a shell) and "--" before the
// texts, so that no text is read as an option.
Notifier::Notifier(bool wanted, Console& console) : console_(console) {
    if (!wanted) {
        return;
    }
    enabled_ = CanRun(console.notifier);
    if (!enabled_) {
        console.err << TrArgs("korvel-daily: --notify: %1 is not installed (Debian package "
                              "libnotify-bin); the round goes on without desktop notices",
                              {console.notifier})
                    << '\n';
    }
}

void Notifier::Send(const std::string& title, const std::string& body, bool urgent) {
    if (!enabled_) {
        return;
    }
    const std::optional<int> status =
        RunProgram({console_.notifier, "--app-name=korvel-daily",
                    urgent ? "--urgency=critical" : "--urgency=normal", "--", title, body});
    if (!status || *status != 0) {
        console_.err << TrArgs("korvel-daily: --notify: %1 could not send the notice; no "
                               "further notices are sent",
                               {console_.notifier})
                     << '\n';
        enabled_ = false;
    }
}

void Notifier::SendRound(const std::vector<AccountOutcome>& outcomes) {
    int ran = 0;
    int elsewhere = 0;
    for (const AccountOutcome& outcome : outcomes) {
        ran += outcome.status == AccountStatus::Ran ? 1 : 0;
        elsewhere += outcome.status == AccountStatus::RunningElsewhere ? 1 : 0;
    }
    std::string title = TrArgs("korvel-daily: %1 of %2 accounts ran their round",
                               {std::to_string(ran), std::to_string(outcomes.size())});
    if (elsewhere > 0) {
        title +=
            TrArgs("; %1 already running in another korvel-daily", {std::to_string(elsewhere)});
    }
    Send(title, SummaryNotice(outcomes), false);
    for (const AccountOutcome& outcome : outcomes) {
        if (outcome.needsPerson) {
            Send(TrArgs("korvel-daily: QQ %1 needs you", {Utf16ToUtf8(outcome.qq)}),
                 outcome.sessionRefused
                     ? Utf16ToUtf8(Format(LoginText::SessionExpiredNotice, outcome.qq))
                     : ResultText(outcome),
                 true);
        }
    }
}

std::string SummaryNotice(const std::vector<AccountOutcome>& outcomes) {
    std::string body;
    for (const AccountOutcome& outcome : outcomes) {
        body += Utf16ToUtf8(outcome.qq) + ": ";
        if (outcome.status == AccountStatus::Ran) {
            body += TrArgs(
                "%1 won, %2 lost, experience +%3, stamina %4",
                {std::to_string(outcome.round.fightsWon), std::to_string(outcome.round.fightsLost),
                 std::to_string(outcome.round.experience), std::to_string(outcome.round.stamina)});
            body += FailedTasksText(outcome);
        } else {
            body += ResultText(outcome);
        }
        body += '\n';
    }
    return body;
}

} // namespace KorvelSoft::Daily
