// SPDX-License-Identifier: GPL-3.0-or-later
// What the player panel and the master/apprentice panel show for one player-info reply, as one
// value: the window only assigns it to its labels and buttons.
#pragma once

#include "game/Entity.h"

#include <array>
#include <string>

struct PlayerPanel {
    std::u16string name;    // "name (uin)"
    std::u16string level;   // "Lv35 (200/500)": the level, then the experience in this level
    std::u16string stamina; // "47/80"
    // "350 (300+50)": the value, its base and the bonus on top of the base.
    std::u16string health;
    std::u16string strength;
    std::u16string agility;
    std::u16string speed;
    std::u16string master;                     // "name (Lvlevel)"; empty without a master
    std::array<std::u16string, 3> apprentices; // the same shape; empty where there is none
    bool giftClaimable = false;                // "giftflag" is not 0
    bool experienceClaimable = false;          // apprentices listed and "expflag" not 0
};

// The rules of the gift and experience buttons, which the daily round follows as well.
bool GiftClaimable(Entity::UserInfo& info);
bool ExperienceClaimable(Entity::UserInfo& info);

// The panel of a reply. A "uin" that is not a number raises the JSON library's exception, before
// anything is returned.
PlayerPanel PanelOf(Entity::UserInfo& info);
