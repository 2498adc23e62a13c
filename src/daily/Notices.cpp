// SPDX-License-Identifier: GPL-3.0-or-later
#include "daily/Notices.h"

#include "accounts/LoginText.h"
#include "daily/DailyLog.h"
#include "daily/Summary.h"
#include "notify/ChannelFile.h"
#include "notify/LapseState.h"
#include "platform/Format.h"
#include "platform/Process.h"
#include "platform/Text.h"
#include "platform/Translate.h"

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace KorvelSoft::Daily {
namespace {

// Whether a program can be started: a path that is executable, or a name found executable on
// the search path.
bool CanRun(const std::string& program) {
    // A name holding a slash is taken as a path of its own, relative to the current folder when it
    // does not start with one, and the search path is not consulted.
    if (program.find('/') != std::string::npos) {
        return access(program.c_str(), X_OK) == 0;
    }
    const char* path = std::getenv("PATH");
    // With PATH unset the search falls back to /usr/bin and then /bin.
    std::string_view folders = path != nullptr ? path : "/usr/bin:/bin";
    while (true) {
        const std::size_t colon = folders.find(':');
        const std::string folder(folders.substr(0, colon));
        // An empty entry stands for the current folder: with PATH ":/usr/bin" the checks are
        // "./notify-send" first, then "/usr/bin/notify-send".
        const std::string candidate = (folder.empty() ? "." : folder) + "/" + program;
        if (access(candidate.c_str(), X_OK) == 0) {
            return true;
        }
        // The last entry has no colon after it, so once it has been tried the search ends with
        // false.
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
    // When notices were not asked for, nothing is probed and no warning is printed.
    if (!wanted) {
        return;
    }
    // The notifier is probed once, here, so a missing program is reported a single time before the
    // round starts rather than at every Send.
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
    // A program that could not be started (no status) and one that exited with a nonzero status
    // are handled alike.
    if (!status || *status != 0) {
        console_.err << TrArgs("korvel-daily: --notify: %1 could not send the notice; no "
                               "further notices are sent",
                               {console_.notifier})
                     << '\n';
        // Turning notices off after the first failure keeps a broken notifier from adding one
        // error line per account.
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
    // For example, five outcomes with three Ran and one RunningElsewhere give "korvel-daily: 3 of
    // 5 accounts ran their round; 1 already running in another korvel-daily".
    std::string title = TrArgs("korvel-daily: %1 of %2 accounts ran their round",
                               {std::to_string(ran), std::to_string(outcomes.size())});
    if (elsewhere > 0) {
        title +=
            TrArgs("; %1 already running in another korvel-daily", {std::to_string(elsewhere)});
    }
    // The round's summary goes first at normal urgency; each account that needs a person then gets
    // a critical notice of its own.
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

std::string ChannelFilePath(const std::string& config) {
    // An account file given without a folder, such as "main.xml", has an empty parent, and "."
    // keeps the channel file in the current folder.
    const std::filesystem::path folder = std::filesystem::path(config).parent_path();
    return Notify::ChannelFile::PathIn(folder.empty() ? "." : folder.string());
}

PhoneNotices::PhoneNotices(const std::string& config, Console& console)
    : console_(console), logs_(LogsFolderFor(config)) {
    Notify::ChannelFile file{DataProtector()};
    const std::string path = ChannelFilePath(config);
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    const Notify::ChannelFile::Opened opened = file.Open(path, local);
    // Only an unreadable file is reported, in one of two forms: it was moved aside, or it was kept
    // and the reason is given.
    if (opened.result == Notify::ChannelFile::LoadResult::Unreadable) {
        console.err << (opened.movedTo
                            ? TrArgs("korvel-daily: the notice channel file %1 could not be read "
                                     "and was moved to %2; no notice goes to a phone until the "
                                     "channels are added again (--notify-add)",
                                     {path, *opened.movedTo})
                            : TrArgs("korvel-daily: the notice channel file %1 could not be read "
                                     "and was left as it is (%2); no notice goes to a phone",
                                     {path, Utf16ToUtf8(opened.keptBecause.text)}))
                    << '\n';
    }
    channels_ = std::move(file.Channels);
    reminderHours_ = file.ReminderHours;
}

bool PhoneNotices::Send(const Notify::Notice& notice) {
    // When no channel wants the notice the answer is true: nothing had to go out, so nothing
    // failed.
    if (!Notify::AnyWants(channels_, notice)) {
        return true;
    }
    bool took = false;
    for (std::size_t i = 0; i < channels_.size(); ++i) {
        if (channels_[i].Wants(notice)) {
            // SendTo stands first in the expression so that every channel wanting the notice is
            // tried even after another has taken it; the result is true when at least one did.
            took = SendTo(i, notice) || took;
        }
    }
    return took;
}

bool PhoneNotices::SendTo(std::size_t index, const Notify::Notice& notice) {
    const Notify::Answer answer =
        Notify::MakeChannel(channels_[index])->Send(notice, console_.noticeLimits);
    // insert's second is true only the first time an index enters failed_, so each channel's
    // failure is written to the error stream once per run, while later failures still return
    // false.
    if (!answer.sent && failed_.insert(index).second) {
        console_.err << TrArgs("korvel-daily: notice channel %1 (%2) failed: %3",
                               {std::to_string(index + 1),
                                Notify::RowOf(channels_[index].kind).name, answer.text})
                     << '\n';
    }
    return answer.sent;
}

void PhoneNotices::Login(const std::string& qq, bool lapsed, const Notify::Notice& lapse) {
    // Without channels no lapse record is kept either.
    if (channels_.empty()) {
        return;
    }
    // The record lives in the account's log folder; a link in its place is left alone, as the
    // round leaves it.
    struct stat info {};
    const std::string folder = logs_ + "/" + qq;
    // lstat does not follow links, so a symbolic link at either the logs folder or the account's
    // folder is seen as a link, and the record is skipped.
    if ((::lstat(logs_.c_str(), &info) == 0 && S_ISLNK(info.st_mode)) ||
        (::lstat(folder.c_str(), &info) == 0 && S_ISLNK(info.st_mode))) {
        return;
    }
    // The reminder interval is turned into seconds in 64 bits, for example 24 hours into 86400;
    // the callback's return tells whether the notice of that step went out.
    Notify::UpdateLapse(folder, lapsed, std::time(nullptr),
                        static_cast<std::int64_t>(reminderHours_) * 3600,
                        [&](Notify::LapseStep step) {
                            switch (step) {
                            case Notify::LapseStep::Lapse:
                                return Send(lapse);
                            case Notify::LapseStep::Reminder:
                                return Send(Notify::ReminderOf(lapse));
                            case Notify::LapseStep::Recovered:
                                return Send(Notify::RecoveredNotice(qq));
                            case Notify::LapseStep::Quiet:
                                break;
                            }
                            // A quiet step sends nothing and counts as done.
                            return true;
                        });
}

void PhoneNotices::SendRound(const std::vector<AccountOutcome>& outcomes) {
    if (channels_.empty()) {
        return;
    }
    for (const AccountOutcome& outcome : outcomes) {
        const std::string qq = Utf16ToUtf8(outcome.qq);
        // Accounts held by another korvel-daily get neither a lapse record nor a failure notice
        // from this run.
        if (outcome.status == AccountStatus::RunningElsewhere) {
            continue; // that run says what it sees
        }
        // A session refused but replaced by the password is still lapsed, as --check finds it:
        // the two do not take turns saying it lapsed and came back.
        if (outcome.needsPerson || outcome.loggedIn) {
            const bool lapsed = outcome.needsPerson || outcome.sessionFellBack;
            // A refused or fallen-back session is reported as a session lapse; any other need of a
            // person carries the outcome's result text.
            Login(qq, lapsed,
                  outcome.sessionRefused || outcome.sessionFellBack
                      ? Notify::SessionLapseNotice(qq)
                      : Notify::NeedsPersonNotice(qq, ResultText(outcome)));
        }
        // Accounts needing a person are handled through the lapse record above; any other account
        // that did not run gets a failure notice.
        if (outcome.status != AccountStatus::Ran && !outcome.needsPerson) {
            Send(Notify::FailureNotice(qq, ResultText(outcome)));
        }
    }
    // A channel limited to some numbers gets the summary of those alone: an owner of an account
    // on a shared machine hears nothing of the others'.
    for (std::size_t i = 0; i < channels_.size(); ++i) {
        const Notify::ChannelSetup& setup = channels_[i];
        // Only channels set to the Summary level get a summary; the others heard only the
        // per-account notices above.
        if (setup.level != Notify::Level::Summary) {
            continue;
        }
        std::vector<AccountOutcome> theirs;
        for (const AccountOutcome& outcome : outcomes) {
            const std::string qq = Utf16ToUtf8(outcome.qq);
            // A channel with an empty account list takes every account.
            if (setup.accounts.empty() || std::find(setup.accounts.begin(), setup.accounts.end(),
                                                    qq) != setup.accounts.end()) {
                theirs.push_back(outcome);
            }
        }
        // A channel whose numbers had no account in this run gets no empty summary.
        if (theirs.empty()) {
            continue;
        }
        const auto ran = std::count_if(theirs.begin(), theirs.end(), [](const auto& outcome) {
            return outcome.status == AccountStatus::Ran;
        });
        SendTo(i,
               Notify::SummaryNotice(TrArgs("korvel-daily: %1 of %2 accounts ran their round",
                                            {std::to_string(ran), std::to_string(theirs.size())}),
                                     SummaryNotice(theirs)));
    }
}

// One line per account, in the given order: an account that ran reads like "12345: 3 won, 1 lost,
// experience +250, stamina 40" followed by its failed-task text; any other gets its result text.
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
