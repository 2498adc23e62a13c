// SPDX-License-Identifier: GPL-3.0-or-later
#include "session/Loginfo.h"

#include "platform/Format.h"

#include <cmath>
#include <ctime>
#include <memory>

namespace {

// Days from 30 December 1899 to 1 January 1970.
constexpr double UnixEpochDayCount = 25569.0;

} // namespace

std::u16string LogInfo::GetTimeText() const {
    // Round to the millisecond first, so that a time stored as 09:05:02.9999999 reads 09:05:03.
    const double fraction = Time - std::floor(Time);
    // The modulo folds a time that rounds up to a full day back to midnight. For example,
    // 23:59:59.9996 reads 00:00:00, not 24:00:00.
    const long long ms = std::llround(fraction * 86400000.0) % 86400000;
    const long long seconds = ms / 1000;
    return KorvelSoft::Format(u"%02d:%02d:%02d", static_cast<int>(seconds / 3600),
                              static_cast<int>(seconds / 60 % 60), static_cast<int>(seconds % 60));
}

const char16_t* LogInfo::GetTypeName() const {
    switch (Type) {
    case ltSystem:
        return u"[系统]";
    case ltInfo:
        return u"[提示]";
    case ltError:
        return u"[错误]";
    default:
        return u"[未知]";
    }
}

double NowAsDayCount() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    tm local{};
    localtime_r(&now.tv_sec, &local);
    const double localSeconds =
        static_cast<double>(now.tv_sec + local.tm_gmtoff) + now.tv_nsec / 1e9;
    return UnixEpochDayCount + localSeconds / 86400.0;
}

LogInfo* LogList::Add(int type) {
    auto entry = std::make_unique<LogInfo>();
    entry->Type = type;
    entry->Time = NowAsDayCount();
    // The unique_ptr frees the entry if push_back throws. Once the entry is in the list, it is
    // released to the list, which owns it from then on.
    push_back(entry.get());
    return entry.release();
}
