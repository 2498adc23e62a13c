// SPDX-License-Identifier: GPL-3.0-or-later
// The sandbox's escort and guild mine. The escort: yesterday's cart has arrived and its reward
// waits; one free escort a day, whose cart is refreshed for free three times while it is the
// plainest (the second refresh makes it better); three interceptions a day of the carts passing
// by, among which 蔡八斗's (which no one beats) and the player's own, each told in the feed, the
// second one lost. The mine: its ranking reward once; a guild member may open a floor (1 to 5) on
// a mode (1 to 3); three fights a day on the open floor, the third lost, each in the records.
#include "Service.h"

#include "ServiceReplies.h"

#include <algorithm>

namespace KorvelSoft::Sandbox {
namespace {

// The daily limit is checked against the size of day.intercepted. Only successful interceptions
// are added to it, so refused attempts cost nothing.
constexpr int InterceptionsPerDay = 3;
// The game's own escort, and the number its cart passes by under.
constexpr const char* GameEscort = "蔡八斗";
// Op 3 always lists this number first. Op 14 refuses it before checking whether the player is a
// passerby at all.
constexpr std::int32_t GameEscortUin = 30001;
// The players whose carts pass by, after the game's escort and the player's own.
constexpr std::int32_t Passersby[] = {20002, 20004, 20006, 20008};
// The interception that is lost.
constexpr std::size_t InterceptionLost = 2;

// The fight that brings mineFights to this value is the one recorded as lost.
constexpr int MineFightsPerDay = 3;
constexpr int MineFloors = 5;
constexpr int MineModes = 3;
// The first fight record's id; each fight's is the next.
constexpr int FirstMineRepId = 7001;

// A whole number from 1 to most; 0 for anything else.
int InRange(const std::optional<std::string>& text, int most) {
    // Only a single digit character is accepted, so "01", " 3" and "10" all give 0. With most 5,
    // "5" gives 5 and "6" gives 0. The check only works for most up to 9.
    if (!text || text->size() != 1 || (*text)[0] < '1' || (*text)[0] > '0' + most) {
        return 0;
    }
    return (*text)[0] - '0';
}

} // namespace

// Dispatches on op. An empty op reports the status; 16 claims the arrived cart's reward; 7 shows
// the cart; 8 refreshes it; 6 starts the escort; 3 lists passing carts; 14 intercepts one; 4 lists
// the feed. Any other op gets 参数错误. Each change is saved with SaveState before the reply is built.
std::string Service::Cargo(std::int32_t uin, const Target& target) {
    GuildDungeons& day = state_.at(uin).dungeons;
    const std::string op = target.Param("op").value_or("");
    // Shared reply for ops 7 and 8, carrying the remaining free refreshes and the cart level after
    // any change.
    const auto car = [&day](const std::string& message) {
        Json::Value reply = Outcome("0", message);
        reply["reselect_times"] = Digits(day.freeRefreshes);
        reply["car_lvl"] = Digits(day.carLevel);
        return WriteJson(reply);
    };
    if (op.empty()) {
        Json::Value reply = Outcome("0", "");
        // An arrived cart (2) takes precedence over one on the road (1); 0 means neither.
        reply["to_account"] = day.cartArrived ? "2" : day.cartOnRoad ? "1" : "0";
        reply["convey_count"] = Digits(day.escorted);
        reply["escort_state"] = day.cartArrived || day.cartOnRoad ? "1" : "0";
        reply["looted_count"] = Digits(static_cast<std::int64_t>(day.intercepted.size()));
        return WriteJson(reply);
    }
    if (op == "16") {
        if (!day.cartArrived) {
            return WriteJson(Outcome("-1", "镖车尚未到达"));
        }
        // Clearing the flag makes a second claim answer 镖车尚未到达.
        day.cartArrived = false;
        SaveState();
        return WriteJson(Outcome("0", "领取成功，获得 经验*2000 声望*100"));
    }
    if (op == "7") {
        return car("");
    }
    if (op == "8") {
        // A refresh past the free ones, or of a better cart, costs 斗豆: this sandbox sells none.
        if (day.freeRefreshes == 0 || day.carLevel != 0) {
            return WriteJson(Outcome("-1", "斗豆不足"));
        }
        // Worked example from 3 free refreshes: the first leaves 2 with level 0. The second leaves
        // 1 and sets level 1. A third is then refused because carLevel is no longer 0.
        --day.freeRefreshes;
        day.carLevel = day.freeRefreshes == 1 ? 1 : 0;
        SaveState();
        return car("刷新成功");
    }
    if (op == "6") {
        // One escort per day: a nonzero escorted count or a cart still on the road both refuse it.
        if (day.escorted > 0 || day.cartOnRoad) {
            return WriteJson(Outcome("-1", "今日押镖次数已用完"));
        }
        ++day.escorted;
        day.cartOnRoad = true;
        SaveState();
        return WriteJson(Outcome("0", "镖车出发了"));
    }
    if (op == "3") {
        Json::Value reply = Outcome("0", "");
        Json::Value& list = reply["passerbys"];
        list = Json::Value(Json::arrayValue);
        const auto pass = [&list](std::int32_t player, const std::string& name) {
            Json::Value passerby(Json::objectValue);
            passerby["passerby_uin"] = Digits(player);
            passerby["escort_npc_name"] = name;
            list.append(passerby);
        };
        // List order: the game's escort, then the player's own cart while it is on the road, then
        // each Passersby entry not yet intercepted today.
        pass(GameEscortUin, GameEscort);
        if (day.cartOnRoad) {
            pass(uin, NameOf(uin));
        }
        for (const std::int32_t player : Passersby) {
            if (!day.intercepted.contains(player)) {
                pass(player, NameOf(player));
            }
        }
        return WriteJson(reply);
    }
    if (op == "14") {
        // An unparsable number yields nullopt. It passes the self and game-escort checks (both
        // compare false) and is refused as 这辆镖车已经走远了.
        const std::optional<std::int32_t> player =
            ParseUin(target.Param("passerby_uin").value_or(""));
        // The limit is checked first, so a fourth attempt gets this message whatever the target.
        if (day.intercepted.size() >= InterceptionsPerDay) {
            return WriteJson(Outcome("-1", "今日拦截次数已用完"));
        }
        if (player == uin) {
            return WriteJson(Outcome("-1", "不能拦截自己的镖车"));
        }
        if (player == GameEscortUin) {
            return WriteJson(Outcome("-1", "蔡八斗的镖车无人能敌"));
        }
        // Only listed passersby not yet intercepted today can be taken, so each can be hit at most
        // once a day.
        if (!player || day.intercepted.contains(*player) ||
            std::find(std::begin(Passersby), std::end(Passersby), *player) == std::end(Passersby)) {
            return WriteJson(Outcome("-1", "这辆镖车已经走远了"));
        }
        day.intercepted.insert(*player);
        // The second successful interception (set size 2) is the lost one. The reply still says
        // 拦截了 either way; only the feed entry tells whether it was won.
        const bool lost = day.intercepted.size() == InterceptionLost;
        // New feed entries go to the front, so op 4 lists the newest first.
        day.cargoFeeds.insert(day.cargoFeeds.begin(),
                              (lost ? "您败给了" : "您战胜了") + NameOf(*player) +
                                  (lost ? "，拦截失败" : "，抢得 金币*500"));
        SaveState();
        return WriteJson(Outcome("0", "拦截了" + NameOf(*player) + "的镖车"));
    }
    if (op == "4") {
        Json::Value reply = Outcome("0", "");
        Json::Value& feeds = reply["feeds"];
        feeds = Json::Value(Json::arrayValue);
        for (const std::string& text : day.cargoFeeds) {
            Json::Value feed(Json::objectValue);
            feed["desc"] = text;
            feeds.append(feed);
        }
        return WriteJson(reply);
    }
    return WriteJson(Outcome("-1", "参数错误"));
}

// An empty op reports the status to anyone. Every other op first requires the account to belong to
// a guild, as found by GuildOf.
std::string Service::FactionMine(std::int32_t uin, const Target& target) {
    GuildDungeons& day = state_.at(uin).dungeons;
    const bool member = GuildOf(world_.accounts.at(uin)) != nullptr;
    const std::string op = target.Param("op").value_or("");
    if (op.empty()) {
        Json::Value reply = Outcome("0", "");
        reply["privilege_granted"] = member ? "1" : "0";
        reply["fight_times"] = Digits(day.mineFights);
        // The reward is shown as pending only to guild members, even if mineReward is set.
        reply["reward_rank"] = member && day.mineReward ? "1" : "0";
        reply["current_dungeon_floor"] = Digits(day.mineFloor);
        return WriteJson(reply);
    }
    if (!member) {
        return WriteJson(Outcome("-1", "很抱歉，你还没有加入公会"));
    }
    if (op == "reward") {
        if (!day.mineReward) {
            return WriteJson(Outcome("-1", "没有可以领取的奖励"));
        }
        day.mineReward = false;
        SaveState();
        return WriteJson(Outcome("0", "领取成功，获得 矿石*20"));
    }
    if (op == "start") {
        const int floor = InRange(target.Param("floor"), MineFloors);
        const int mode = InRange(target.Param("mode"), MineModes);
        if (floor == 0 || mode == 0) {
            return WriteJson(Outcome("-1", "参数错误"));
        }
        // Once a floor is open, a second start is refused; this function never sets mineFloor back
        // to 0.
        if (day.mineFloor != 0) {
            return WriteJson(Outcome("-1", "矿洞已经开启"));
        }
        day.mineFloor = floor;
        day.mineMode = mode;
        SaveState();
        return WriteJson(Outcome("0", "开启了矿洞第" + Digits(floor) + "层"));
    }
    if (op == "fight") {
        if (day.mineFloor == 0) {
            return WriteJson(Outcome("-1", "请先开启矿洞"));
        }
        if (day.mineFights >= MineFightsPerDay) {
            return WriteJson(Outcome("-1", "今日挑战次数已用完"));
        }
        ++day.mineFights;
        // The third fight of the day is recorded as lost; the first two as won.
        const bool lost = day.mineFights == MineFightsPerDay;
        day.mineRecords.push_back((lost ? "您败给了第" : "您战胜了第") + Digits(day.mineFloor) +
                                  "层矿洞守卫（模式" + Digits(day.mineMode) + "）");
        SaveState();
        Json::Value reply = Outcome("0", "挑战矿洞守卫");
        // The id is one below FirstMineRepId plus the record count. The first fight gets 7001 and
        // the second 7002, matching the ids op record gives to index 0 and 1.
        reply["repid"] = Digits(FirstMineRepId - 1 + static_cast<int>(day.mineRecords.size()));
        return WriteJson(reply);
    }
    if (op == "record") {
        Json::Value reply = Outcome("0", "");
        Json::Value& records = reply["records"];
        records = Json::Value(Json::arrayValue);
        // A guild mate's fight heads the list, as the game shows the whole guild's.
        Json::Value mate(Json::objectValue);
        // The mate's record takes 7000, one below FirstMineRepId, so it never shares an id with
        // the player's own records.
        mate["repid"] = Digits(FirstMineRepId - 1);
        mate["desc"] = "闪电侠客战胜了矿洞守卫";
        records.append(mate);
        for (std::size_t i = 0; i < day.mineRecords.size(); ++i) {
            Json::Value record(Json::objectValue);
            record["repid"] = Digits(FirstMineRepId + static_cast<int>(i));
            record["desc"] = day.mineRecords[i];
            records.append(record);
        }
        return WriteJson(reply);
    }
    return WriteJson(Outcome("-1", "参数错误"));
}

// Writes each GuildDungeons field under its member's name. ReadGuildDungeons expects exactly these
// keys and JSON types.
void Service::WriteGuildDungeons(const GuildDungeons& day, Json::Value& node) {
    // Replacing the node with a fresh object drops any keys it held before.
    node = Json::Value(Json::objectValue);
    node["cartArrived"] = day.cartArrived;
    node["cartOnRoad"] = day.cartOnRoad;
    node["escorted"] = day.escorted;
    node["freeRefreshes"] = day.freeRefreshes;
    node["carLevel"] = day.carLevel;
    node["intercepted"] = Json::Value(Json::arrayValue);
    for (const std::int32_t player : day.intercepted) {
        node["intercepted"].append(player);
    }
    node["cargoFeeds"] = Json::Value(Json::arrayValue);
    for (const std::string& feed : day.cargoFeeds) {
        node["cargoFeeds"].append(feed);
    }
    node["mineReward"] = day.mineReward;
    node["mineFloor"] = day.mineFloor;
    node["mineMode"] = day.mineMode;
    node["mineFights"] = day.mineFights;
    node["mineRecords"] = Json::Value(Json::arrayValue);
    for (const std::string& record : day.mineRecords) {
        node["mineRecords"].append(record);
    }
}

// A null node leaves day untouched and succeeds. Any missing or wrongly typed field returns false,
// and day again stays unchanged.
bool Service::ReadGuildDungeons(const Json::Value& node, GuildDungeons& day) {
    if (node.isNull()) {
        return true; // saved before the escort and the mine existed
    }
    if (!node.isObject()) {
        return false;
    }
    // Fields are read into a local copy that is assigned to day only after every check passes, so
    // a half-read node never reaches the caller.
    GuildDungeons read;
    for (const auto& [key, flag] :
         {std::pair{"cartArrived", &read.cartArrived}, std::pair{"cartOnRoad", &read.cartOnRoad},
          std::pair{"mineReward", &read.mineReward}}) {
        // A missing key reads as a null value, which fails the type check like a wrong type does.
        if (!node[key].isBool()) {
            return false;
        }
        *flag = node[key].asBool();
    }
    for (const auto& [key, number] :
         {std::pair{"escorted", &read.escorted}, std::pair{"freeRefreshes", &read.freeRefreshes},
          std::pair{"carLevel", &read.carLevel}, std::pair{"mineFloor", &read.mineFloor},
          std::pair{"mineMode", &read.mineMode}, std::pair{"mineFights", &read.mineFights}}) {
        if (!node[key].isInt()) {
            return false;
        }
        *number = node[key].asInt();
    }
    if (!node["intercepted"].isArray() || !node["cargoFeeds"].isArray() ||
        !node["mineRecords"].isArray()) {
        return false;
    }
    for (const Json::Value& player : node["intercepted"]) {
        if (!player.isInt()) {
            return false;
        }
        // Numbers are inserted into a set, so duplicates in the file collapse into one
        // interception.
        read.intercepted.insert(player.asInt());
    }
    for (const auto& [key, texts] :
         {std::pair{"cargoFeeds", &read.cargoFeeds}, std::pair{"mineRecords", &read.mineRecords}}) {
        for (const Json::Value& text : node[key]) {
            if (!text.isString()) {
                return false;
            }
            texts->push_back(text.asString());
        }
    }
    day = read;
    return true;
}

} // namespace KorvelSoft::Sandbox
