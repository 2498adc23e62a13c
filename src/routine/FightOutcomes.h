// SPDX-License-Identifier: GPL-3.0-or-later
// The outcome of fights that answer with a record id ("repid") instead of a text: each is told
// from the entry of the task's fight record list that names it, the list read once after the
// fights.
#pragma once

#include "session/Userdata.h"

#include <string>
#include <string_view>
#include <vector>

// A fight as the task logs it: its name in the log (u"斗神塔第3层") and the id its reply gave.
struct RecordedFight {
    std::u16string name;
    std::string repid;
};

// Wins and defeats, as far as the records' texts tell them.
struct FightTally {
    int won = 0;
    int lost = 0;

    // Counts a record's text: a win or a defeat only for the texts the game is known to tell
    // them with, any other text as neither.
    void Count(std::u16string_view desc) {
        won += desc.find(u"您战胜了") != std::u16string_view::npos ? 1 : 0;
        lost += desc.find(u"您败给了") != std::u16string_view::npos ? 1 : 0;
    }
};

// Logs each fight as "name：desc" from its entry in records (a list whose Of(repid) gives the
// entry naming a fight, or null), or says the list has none for it; and counts the texts.
template <class Records>
FightTally LogRecordedFights(UserData& session, Records& records,
                             const std::vector<RecordedFight>& fights) {
    FightTally tally;
    for (const RecordedFight& fight : fights) {
        auto* record = records.Of(fight.repid);
        if (record == nullptr) {
            session.LogFormat(ltInfo, u"%s：战报中没有这一战的记录", fight.name);
            continue;
        }
        const std::u16string_view desc = record->GetDesc();
        session.LogFormat(ltInfo, u"%s：%s", fight.name, desc);
        tally.Count(desc);
    }
    return tally;
}
