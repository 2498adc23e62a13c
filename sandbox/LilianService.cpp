// SPDX-License-Identifier: GPL-3.0-or-later
// The sandbox's 历练: three scenes whose opponents (101, 102, 103) are fought in order, the
// first cleared already; nine boss maps (2 to 10) whose boss (the map times 100, plus 9) has one
// fight a day, none on map 4, and beats the player on map 3; a fight spends 10 of the energy's
// 50, so that a second round finds it short. Every fight leaves a record.
#include "Service.h"

#include "ServiceReplies.h"

#include <algorithm>
#include <iterator>

namespace KorvelSoft::Sandbox {
namespace {

// Scene opponents in the order they must be fought; scenesCleared indexes this array while it is
// below SceneCount.
constexpr int SceneOpponents[] = {101, 102, 103};
constexpr int SceneCount = static_cast<int>(std::size(SceneOpponents));
constexpr int FightEnergy = 10;
constexpr int LosingBossMap = 3;

// A map's boss, for example map 5 gives 509; MapPush gives the map's minion map*100+1 and finds a
// boss's map again by npc/100.
int BossOf(int map) {
    return map * 100 + 9;
}

// A whole number of at most six digits; -1 for anything else.
int Number(const std::string& text) {
    // Six digits at most cannot overflow stoi. "", "-3" and "12a" all give -1, which matches no
    // map in bossesLeft and no scene opponent.
    return !text.empty() && text.size() <= 6 &&
                   text.find_first_not_of("0123456789") == std::string::npos
               ? std::stoi(text)
               : -1;
}

} // namespace

// Dispatches on type: "0" reports the scenes, "2" lists a map's monsters and "1" fights; any other
// type is a parameter error. state_.at throws std::out_of_range for a uin with no state.
std::string Service::MapPush(std::int32_t uin, const Target& target) {
    Lilian& day = state_.at(uin).lilian;
    const std::string type = target.Param("type").value_or("");
    if (type == "0") {
        // While scenes are left, the next one's opponent is the one after the current (the last
        // scene's its own); "0" and "0" once all are cleared.
        const bool left = day.scenesCleared < SceneCount;
        Json::Value reply = Outcome("0", "");
        // With scenesCleared 1 this gives cur 102 and next 103; with 2 it gives cur 103 and next
        // 103, because the index is capped at SceneCount - 1.
        reply["cur_npc_id"] = left ? Digits(SceneOpponents[day.scenesCleared]) : "0";
        reply["next_npc_id"] =
            left ? Digits(SceneOpponents[std::min(day.scenesCleared + 1, SceneCount - 1)]) : "0";
        return WriteJson(reply);
    }
    if (type == "2") {
        // A mapid that is not a number, or not a key of bossesLeft, gets the parameter error.
        const auto map = day.bossesLeft.find(Number(target.Param("mapid").value_or("")));
        if (map == day.bossesLeft.end()) {
            return WriteJson(Outcome("-1", "参数错误"));
        }
        Json::Value reply = Outcome("0", "");
        Json::Value& monsters = reply["monster_infos_"];
        monsters = Json::Value(Json::arrayValue);
        Json::Value minion(Json::objectValue);
        // The minion always shows "0" tries; only the boss carries the day's remaining count.
        minion["monster_id_"] = Digits(map->first * 100 + 1);
        minion["challenge_times_"] = "0";
        monsters.append(minion);
        Json::Value boss(Json::objectValue);
        boss["monster_id_"] = Digits(BossOf(map->first));
        boss["challenge_times_"] = Digits(map->second);
        monsters.append(boss);
        return WriteJson(reply);
    }
    if (type == "1") {
        const int npc = Number(target.Param("npcid").value_or(""));
        // Only the current scene's opponent can be fought, so a later scene cannot be skipped to.
        const bool scene =
            day.scenesCleared < SceneCount && npc == SceneOpponents[day.scenesCleared];
        const auto map = day.bossesLeft.find(npc / 100);
        // A boss counts only once every scene is cleared and only if npc equals the boss of map
        // npc/100, for example 509 on map 5.
        const bool boss = day.scenesCleared == SceneCount && map != day.bossesLeft.end() &&
                          npc == BossOf(map->first);
        if (!scene && !boss) {
            return WriteJson(Outcome("-1", "该对手不能挑战"));
        }
        // An exhausted boss is refused before energy is checked, and energy is spent only after
        // both checks pass, so a refused fight costs nothing.
        if (boss && map->second == 0) {
            return WriteJson(Outcome("-1", "今天的挑战次数已用完，请明天再来挑战吧"));
        }
        if (day.energy < FightEnergy) {
            return WriteJson(Outcome("-1", "活力不足"));
        }
        day.energy -= FightEnergy;
        std::string text;
        if (scene) {
            text = "您战胜了历练场景" + Digits(npc) + "的对手";
            ++day.scenesCleared;
        } else {
            // On LosingBossMap the player loses but still spends the energy and one of the day's
            // tries.
            text = (map->first == LosingBossMap ? "您败给了历练地图" : "您战胜了历练地图") +
                   Digits(map->first) + "的首领";
            --map->second;
        }
        day.records.push_back(text);
        // The state is saved after the change and before the reply, so a reported fight is already
        // on disk.
        SaveState();
        Json::Value reply = Outcome("0", "挑战结束");
        // repid is the new record's 1-based position, the same numbering LilianRecords uses in its
        // URLs.
        reply["repid"] = Digits(static_cast<std::int64_t>(day.records.size()));
        return WriteJson(reply);
    }
    return WriteJson(Outcome("-1", "参数错误"));
}

std::string Service::LilianRecords(std::int32_t uin) {
    const Lilian& day = state_.at(uin).lilian;
    Json::Value reply = Outcome("0", "");
    Json::Value& info = reply["info"];
    info = Json::Value(Json::arrayValue);
    for (std::size_t i = 0; i < day.records.size(); ++i) {
        Json::Value record(Json::objectValue);
        // The index plus one matches the repid that MapPush returned when this record was added.
        record["url"] = "/cgi-bin/petpk?cmd=view&kind=2&sub=2&repid=" +
                        Digits(static_cast<std::int64_t>(i + 1));
        record["desc"] = day.records[i];
        info.append(record);
    }
    return WriteJson(reply);
}

void Service::WriteLilian(const Lilian& day, Json::Value& node) {
    node = Json::Value(Json::objectValue);
    node["energy"] = day.energy;
    node["scenesCleared"] = day.scenesCleared;
    node["bossesLeft"] = Json::Value(Json::objectValue);
    for (const auto& [map, left] : day.bossesLeft) {
        // Object keys in JSON are text, so maps are stored under their decimal number, and
        // ReadLilian looks them up the same way.
        node["bossesLeft"][Digits(map)] = left;
    }
    node["records"] = Json::Value(Json::arrayValue);
    for (const std::string& record : day.records) {
        node["records"].append(record);
    }
}

bool Service::ReadLilian(const Json::Value& node, Lilian& day) {
    if (node.isNull()) {
        // A missing node leaves day exactly as the caller passed it.
        return true; // saved before 历练 existed
    }
    if (!node.isObject() || !node["energy"].isInt() || !node["scenesCleared"].isInt() ||
        !node["bossesLeft"].isObject() || !node["records"].isArray()) {
        return false;
    }
    Lilian read;
    read.energy = node["energy"].asInt();
    read.scenesCleared = node["scenesCleared"].asInt();
    // Keeps scenesCleared within 0..SceneCount, the range MapPush relies on when it indexes
    // SceneOpponents.
    if (read.energy < 0 || read.scenesCleared < 0 || read.scenesCleared > SceneCount) {
        return false;
    }
    // Only the maps a fresh Lilian already holds are read. A map missing from the file reads as
    // null, fails isInt and rejects the whole node; extra maps in the file are ignored.
    for (auto& [map, left] : read.bossesLeft) {
        const Json::Value& value = node["bossesLeft"][Digits(map)];
        if (!value.isInt() || value.asInt() < 0) {
            return false;
        }
        left = value.asInt();
    }
    for (const Json::Value& record : node["records"]) {
        if (!record.isString()) {
            return false;
        }
        read.records.push_back(record.asString());
    }
    // Values are gathered in a copy and assigned only when everything passed, so a rejected node
    // leaves day unchanged.
    day = read;
    return true;
}

} // namespace KorvelSoft::Sandbox
