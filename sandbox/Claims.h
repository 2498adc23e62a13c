// SPDX-License-Identifier: GPL-3.0-or-later
// An account's state in the sandbox's free daily claims (ClaimsService.cpp): the bag and what
// the day's item uses, feedings, chests, wish and calendar have changed in it.
#pragma once

#include <json/value.h>

#include <map>
#include <string>
#include <vector>

namespace KorvelSoft::Sandbox {

struct BagEntry {
    int id = 0;
    std::string name; // UTF-8
    std::string desc; // UTF-8
    std::string storage;
    std::string price;
    int num = 0;
};

struct ClaimsState {
    // The bag's items other than the stamina potions (those are the account's "potions").
    std::vector<BagEntry> bag;
    int slipsUsed = 0;               // 经验木简 used today
    std::map<int, int> fed;          // units of each item fed to the guild's guardian today
    int guardianFed = 0;             // feedings the guardian took today
    std::map<int, int> fragments;    // key fragments by chest kind (2 gold, 1 silver, 0 copper)
    std::map<int, int> chestsOpened; // chests opened today, by kind
    bool wishChest = true;           // the wish's chest can be claimed
    std::string wishStage = "1";     // "fb": 1 reward waits, 2 wish not made, 3 made today
    bool calendarReward = true;      // the calendar's task reward waits
    int divinations = 1;             // divinations left today
    std::string fate;                // today's fate once divined (UTF-8)
};

// The state every account starts the day with.
ClaimsState InitialClaims();

// The state as JSON, for the saved state and for a person watching it.
::Json::Value ClaimsJson(const ClaimsState& state);

// Reads what ClaimsJson wrote; false, with state unchanged, when it does not fit.
bool ReadClaims(const ::Json::Value& node, ClaimsState& state);

} // namespace KorvelSoft::Sandbox
