// SPDX-License-Identifier: GPL-3.0-or-later
// The replies of 历练 ("cmd=mappush"): the scene under way and the one after it, and a boss
// map's monsters. Its fights answer with a record id, told in the fight records (Climbs.h).
#pragma once

#include "game/Climbs.h"
#include "game/Result.h"

#include <json/value.h>

#include <optional>
#include <string>

namespace Entity {

// The scenes ("cmd=mappush&type=0"): the scene's opponent to fight now ("cur_npc_id") and the
// next scene's ("next_npc_id", "0" once every scene is cleared).
class JourneyScene : public Result {
public:
    JourneyScene(::Json::Value* value, bool owner) : Result(value, owner) {}

    // Every scene is cleared: only the boss maps are left.
    bool Cleared() const { return GetText("next_npc_id") == "0"; }
    // The opponent of the scene under way; none when unreadable or 0.
    std::optional<int> Opponent() const {
        const std::optional<int> npc = SmallNumber(GetText("cur_npc_id"));
        return npc && *npc > 0 ? npc : std::nullopt;
    }
};

// One of a boss map's monsters ("monster_infos_": "monster_id_", "challenge_times_").
class JourneyMonster : public KorvelSoft::Json::TJson {
public:
    JourneyMonster(::Json::Value* value, bool owner) : TJson(value, owner) {}

    // The monster's id; none when unreadable or 0.
    std::optional<int> Id() const {
        const std::optional<int> id = SmallNumber(GetText("monster_id_"));
        return id && *id > 0 ? id : std::nullopt;
    }
    // The fights left on it today; none when unreadable.
    std::optional<int> ChallengesLeft() const { return SmallNumber(GetText("challenge_times_")); }
};

using JourneyMonsterArray = KorvelSoft::Json::TJsonArray<JourneyMonster>;

// A boss map ("cmd=mappush&type=2&mapid=M"): its monsters, the boss last.
class JourneyMap : public Result {
public:
    JourneyMap(::Json::Value* value, bool owner) : Result(value, owner) {}

    JourneyMonsterArray* GetMonsters() { return SubEntity(monsters_, "monster_infos_"); }
    // The map's boss, its last monster; null when the map lists none.
    JourneyMonster* Boss() {
        JourneyMonsterArray* monsters = GetMonsters();
        return monsters->empty() ? nullptr : monsters->back();
    }

private:
    KorvelSoft::Common::TPointer<JourneyMonsterArray> monsters_;
};

} // namespace Entity
