// SPDX-License-Identifier: GPL-3.0-or-later
// A lapse said once, reminded rarely, its end said once: what was last said of an account's
// login, kept per account beside its logs ("Logs/<QQ>/notify-state.json") so that it outlives
// the run, and changed under a lock so that two runs at once do not both say it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace KorvelSoft::Notify {

struct LapseRecord {
    bool lapsed = false;
    std::int64_t since = 0;    // when the lapse was first seen (seconds since the epoch)
    std::int64_t lastSaid = 0; // when it was last said
    bool operator==(const LapseRecord&) const = default;
};

enum class LapseStep {
    Quiet,     // nothing to say
    Lapse,     // first seen: say it
    Reminder,  // still there and not said for the reminder time: say it again
    Recovered, // it ended: say so, once
};

// What to say now that the login is seen lapsed or working, and the record after saying it.
LapseStep NextStep(const LapseRecord& record, bool lapsedNow, std::int64_t now,
                   std::int64_t reminderSeconds, LapseRecord& after);

// The record's file in an account's log folder.
inline constexpr const char* LapseFileName = "notify-state.json";

// Under the account's lock (".notify-state.lock" in its folder), reads the record (none: not
// lapsed), decides the step, and when there is one, calls say with it while still holding the
// lock; the new record is written (whole, mode 0600) when say returns true, so that a notice no
// channel took is tried again by the next run. The step taken; Quiet also when the folder cannot
// be made or locked.
LapseStep UpdateLapse(const std::string& accountFolder, bool lapsedNow, std::int64_t now,
                      std::int64_t reminderSeconds, const std::function<bool(LapseStep)>& say);

// The record kept in the folder; none lapsed when there is none or it cannot be read.
LapseRecord ReadLapse(const std::string& accountFolder);

// The record a file's bytes hold; none lapsed when they hold none.
LapseRecord ParseLapse(std::string_view bytes);

} // namespace KorvelSoft::Notify
