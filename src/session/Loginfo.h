// SPDX-License-Identifier: GPL-3.0-or-later
// One account's work log: time-stamped, typed entries, oldest first, kept for the session's life.
#pragma once

#include "game/Common.h"

#include <string>

// Entry types, with the labels the log view shows.
enum LogType {
    ltSystem = 0, // "[系统]"
    ltInfo = 1,   // "[提示]"
    ltError = 2,  // "[错误]"
};

class LogInfo {
public:
    // Local date and time of creation as a day count: days since 30 December 1899, the fraction
    // being the time of day.
    double Time = 0;
    int Type = ltSystem;
    std::u16string Msg;

    // Time as "hh:nn:ss" on the 24-hour clock.
    std::u16string GetTimeText() const;
    // The label of Type; "[未知]" for a value that is not a LogType.
    const char16_t* GetTypeName() const;
};

// The current local date and time as a day count (see LogInfo::Time).
double NowAsDayCount();

class LogList : public KorvelSoft::Collections::List<LogInfo> {
public:
    // Appends a new entry of the given type stamped with the current local time, with an empty
    // message for the caller to set; the list keeps owning it.
    LogInfo* Add(int type);
};
