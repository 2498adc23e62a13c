// The daily routine of one session in one go, as the window's buttons would run it one after
// another: the daily gift when the game offers it, the apprentices' experience when the window
// would enable its button, the one-click fight, then stamina potions (large first) each followed
// by another fight. Every step is the session's own action, with its requests and work-log
// entries unchanged. The window's menu and korvel-daily both run it.
#pragma once

#include "session/Userdata.h"

#include <functional>

// What the round achieved, for a summary.
struct DailyRoundResult {
    int fightsWon = 0;
    int fightsLost = 0;
    long long experience = 0; // from the fights and the apprentices' claim
    bool giftClaimed = false;
    bool experienceClaimed = false;
    int potionsUsed = 0;
    int stamina = -1;      // left at the end, from the last player info; -1 when there is none
    bool relogged = false; // the login expired and was established again
    bool expired = false;  // the login expired and was not established again: the round stopped
};

struct DailyRoundOptions {
    // Run the session's start sequence first (player info and friend list).
    bool start = false;
    // Stamina potions to use at most.
    int potions = 0;
    // Gives the session a new login in place of the one that expired (UserData::ReplaceRequest)
    // and says whether it did. Called at most once per round; the command the expired login
    // refused is then sent once more. None: an expired login ends the round.
    std::function<bool(UserData&)> relogin;
};

// Runs the round on the session. A fight record whose experience cannot be read raises
// KorvelSoft::EConvertError, as the one-click fight does; the entries logged before it stay.
DailyRoundResult RunDailyRound(UserData& session, const DailyRoundOptions& options);
