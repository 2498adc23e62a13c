// SPDX-License-Identifier: GPL-3.0-or-later
// The daily tasks beyond the window's buttons, each a small unit over a session: read a state,
// decide, claim, and log every claim with the game's own text, as the buttons' actions do. A
// command that brings no reply logs nothing; an expired login posts the entry that says so.
#pragma once

#include "session/Userdata.h"

// What a task did in a round: it was switched off, had nothing to claim, claimed something, or
// failed (a refusal, no reply, an expired login).
enum class TaskOutcome { Off, Nothing, Claimed, Failed };

// Draws each of the daily gifts the game offers ("cmd=dailygift", "status" "0") with its key.
TaskOutcome ClaimDailyGifts(UserData& session);

// Signs in for today ("cmd=award"); the game's two texts are logged whatever the answer.
TaskOutcome SignIn(UserData& session);

// Claims the reward of every finished task of the task list ("cmd=task", "status" "3").
TaskOutcome ClaimTaskRewards(UserData& session);

// Guild sparring: when the player is in a guild, fights its sparring opponents that can be
// fought today, in the member list's order, one per 10 stamina while the stamina allows, then
// reads the player info again. Players and the guardian are never fought. A fight record whose
// experience cannot be read raises KorvelSoft::EConvertError, as the one-click fight does.
TaskOutcome SparInGuild(UserData& session);
