// SPDX-License-Identifier: GPL-3.0-or-later
// The sandbox's bag and free daily claims: the bag's view, using the items in it, feeding the
// guild's guardian, the daily chest, the wish and the calendar, each changing the account's
// state as the game would, so that a person watching the state sees what a round took.
#include "Service.h"

#include "ServiceReplies.h"

#include <algorithm>
#include <charconv>

namespace KorvelSoft::Sandbox {
namespace {

// The experience slip is recognised by this id, both to let it open and to count its daily uses.
constexpr int ExperienceSlipId = 3178;
constexpr int SlipsADay = 10;
// Counted per item id and per day in ClaimsState::fed.
constexpr int FeedingsOfAnItemADay = 5;
// Feedings the guardian takes before it is full for the day.
constexpr int GuardianAppetite = 6;

struct ChestKind {
    int type;
    const char* key;
    int fragments;
    const char* name;
};
// Each kind gives its type (the key of fragments and chestsOpened), the reply key for its
// fragments, the cost of one chest in fragments, and its name. With the starting 65/20/10
// fragments, gold opens twice (leaving 35, then 5), silver once (20 to 6) and copper never (10 <
// 24).
constexpr ChestKind ChestKinds[] = {
    {2, "au_num", 30, "金宝箱"}, {1, "ag_num", 14, "银宝箱"}, {0, "cu_num", 24, "铜宝箱"}};

// A byte-wise suffix test. It works on UTF-8 names because the suffix is itself complete UTF-8.
bool EndsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() &&
           text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// Items the game opens when used: a pouch, a chest, a food box, the experience slip.
bool Opens(const BagEntry& item) {
    // In the starting bag this opens 经验木简 by id, 新手锦囊 by storage "5", and 黄金宝箱 and 美味食盒 by their
    // endings. The gem, the duck and the badge do not open.
    return item.storage == "5" || EndsWith(item.name, "宝箱") || EndsWith(item.name, "食盒") ||
           item.id == ExperienceSlipId;
}

// An empty text is refused up front. Trailing characters such as "12a" and out-of-range values
// also give nullopt.
std::optional<int> Number(const std::optional<std::string>& text) {
    int value = 0;
    if (!text || text->empty()) {
        return std::nullopt;
    }
    const auto [end, error] = std::from_chars(text->data(), text->data() + text->size(), value);
    if (error != std::errc() || end != text->data() + text->size()) {
        return std::nullopt;
    }
    return value;
}

} // namespace

// The bag starts with 12 slips, more than the ten a day allows. Only 强化石 and 烤鸭 have a price other
// than "0", so only they can be fed to the guardian.
ClaimsState InitialClaims() {
    ClaimsState state;
    state.bag = {
        {ExperienceSlipId, "经验木简", "使用后获得100点经验，每天最多使用10个", "1", "0", 12},
        {3301, "新手锦囊", "打开后随机获得一件道具", "5", "0", 2},
        {3302, "黄金宝箱", "打开后获得经验", "1", "0", 1},
        {3303, "美味食盒", "打开后获得经验", "1", "0", 1},
        {3037, "孟婆汤", "使用后等级重置为1级", "1", "0", 1},
        {3023, "洗刷刷", "使用后清除力量属性点", "1", "0", 1},
        {3401, "强化石", "用于强化装备", "1", "100", 6},
        {3402, "烤鸭", "香喷喷的烤鸭", "1", "20", 8},
        {3403, "纪念徽章", "纪念品，不可出售", "1", "0", 1},
    };
    // Keyed by chest type, as in ChestKinds.
    state.fragments = {{2, 65}, {1, 20}, {0, 10}};
    return state;
}

// An empty map writes no member at all, and ReadClaims reads that back as an empty map.
Json::Value ClaimsJson(const ClaimsState& state) {
    Json::Value node(Json::objectValue);
    node["bag"] = Json::Value(Json::arrayValue);
    for (const BagEntry& item : state.bag) {
        Json::Value entry(Json::objectValue);
        entry["id"] = item.id;
        entry["name"] = item.name;
        entry["desc"] = item.desc;
        entry["storage"] = item.storage;
        entry["price"] = item.price;
        entry["num"] = item.num;
        node["bag"].append(entry);
    }
    node["slipsUsed"] = state.slipsUsed;
    // Map keys become decimal strings because JSON object keys are text. ReadClaims parses them
    // back with Number.
    for (const auto& [id, count] : state.fed) {
        node["fed"][std::to_string(id)] = count;
    }
    node["guardianFed"] = state.guardianFed;
    for (const auto& [kind, count] : state.fragments) {
        node["fragments"][std::to_string(kind)] = count;
    }
    for (const auto& [kind, count] : state.chestsOpened) {
        node["chestsOpened"][std::to_string(kind)] = count;
    }
    node["wishChest"] = state.wishChest;
    node["wishStage"] = state.wishStage;
    node["calendarReward"] = state.calendarReward;
    node["divinations"] = state.divinations;
    node["fate"] = state.fate;
    return node;
}

bool ReadClaims(const Json::Value& node, ClaimsState& state) {
    // A count must be an int from 0 to 999999; any other type or range fails the whole read.
    const auto count = [](const Json::Value& value) {
        return value.isInt() && value.asInt() >= 0 && value.asInt() <= 999999;
    };
    const auto counts = [&count](const Json::Value& value, std::map<int, int>& into) {
        if (value.isNull()) {
            return true;
        }
        if (!value.isObject()) {
            return false;
        }
        // A key that is not a whole decimal number fails the read. A sign is accepted, so keys may
        // be negative.
        for (const std::string& key : value.getMemberNames()) {
            const std::optional<int> id = Number(key);
            if (!id || !count(value[key])) {
                return false;
            }
            into[*id] = value[key].asInt();
        }
        return true;
    };
    // Every scalar field must be present with its type; bag may be an empty array.
    if (!node.isObject() || !node["bag"].isArray() || !count(node["slipsUsed"]) ||
        !count(node["guardianFed"]) || !node["wishChest"].isBool() ||
        !node["wishStage"].isString() || !node["calendarReward"].isBool() ||
        !count(node["divinations"]) || !node["fate"].isString()) {
        return false;
    }
    // Built from defaults into a separate state, so state is replaced only after everything has
    // been checked. The maps start empty rather than from InitialClaims.
    ClaimsState read;
    for (const Json::Value& entry : node["bag"]) {
        // An item's id may be any int; only num is range-checked.
        if (!entry.isObject() || !entry["id"].isInt() || !count(entry["num"])) {
            return false;
        }
        for (const char* key : {"name", "desc", "storage", "price"}) {
            if (!entry[key].isString()) {
                return false;
            }
        }
        read.bag.push_back({entry["id"].asInt(), entry["name"].asString(), entry["desc"].asString(),
                            entry["storage"].asString(), entry["price"].asString(),
                            entry["num"].asInt()});
    }
    if (!counts(node["fed"], read.fed) || !counts(node["fragments"], read.fragments) ||
        !counts(node["chestsOpened"], read.chestsOpened)) {
        return false;
    }
    read.slipsUsed = node["slipsUsed"].asInt();
    read.guardianFed = node["guardianFed"].asInt();
    read.wishChest = node["wishChest"].asBool();
    read.wishStage = node["wishStage"].asString();
    read.calendarReward = node["calendarReward"].asBool();
    read.divinations = node["divinations"].asInt();
    read.fate = node["fate"].asString();
    state = std::move(read);
    return true;
}

// "cmd=view&kind=0&sub=2&type=4&selfuin=Q": the bag, the stamina potions among its items.
std::string Service::ViewBag(std::int32_t uin, const Target& target) {
    // All three must match: sub must be 2, type must be 4, and selfuin must parse to the caller's
    // own uin.
    if (target.Param("sub") != "2" || target.Param("type") != "4" ||
        ParseUin(target.Param("selfuin").value_or("")) != uin) {
        return WriteJson(Outcome("-1", "参数错误"));
    }
    const AccountState& state = state_.at(uin);
    Json::Value reply(Json::objectValue);
    reply["result"] = "0";
    Json::Value& bag = reply["bag"];
    bag = Json::Value(Json::arrayValue);
    const auto add = [&bag](int id, const std::string& name, const std::string& desc,
                            const std::string& storage, const std::string& price, int num) {
        Json::Value item(Json::objectValue);
        // ids and counts are sent as decimal strings, and canuse is always "1".
        item["id"] = Digits(id);
        item["name"] = name;
        item["desc"] = desc;
        item["num"] = Digits(num);
        item["canuse"] = "1";
        item["storage"] = storage;
        item["price"] = price;
        bag.append(item);
    };
    // Stamina potions come first, from the account's potions map, each named by whether its id is
    // LargePotionId. Entries of zero or fewer are left out, as are used-up bag items below.
    for (const auto& [id, num] : state.potions) {
        if (num > 0) {
            add(id, id == LargePotionId ? "体力药水(大)" : "体力药水(小)", "恢复体力", "1", "0",
                num);
        }
    }
    for (const BagEntry& item : state.claims.bag) {
        if (item.num > 0) {
            add(item.id, item.name, item.desc, item.storage, item.price, item.num);
        }
    }
    return WriteJson(reply);
}

// Using an item other than the stamina potions: what opens gives experience, the experience
// slip ten times a day; what does not open (a gem, the items that undo progress) is refused, so
// that a person sees that nothing of it went.
std::string Service::UseBagItem(std::int32_t uin, std::int32_t id) {
    AccountState& state = state_.at(uin);
    const auto item = std::find_if(state.claims.bag.begin(), state.claims.bag.end(),
                                   [id](const BagEntry& entry) { return entry.id == id; });
    // An item used down to zero stays in the bag with num 0 and is treated as absent.
    if (item == state.claims.bag.end() || item->num <= 0) {
        return WriteJson(Outcome("-1", "没有这个物品"));
    }
    // 孟婆汤 (3037) and 洗刷刷 (3023) do not open but are let through by id.
    if (!Opens(*item) && item->id != 3037 && item->id != 3023) {
        return WriteJson(Outcome("-1", "该物品不能直接使用"));
    }
    // Opening items give 20 experience unless a case below changes it.
    std::int64_t gained = 20;
    if (item->id == ExperienceSlipId) {
        // Ten slips a day: with the starting 12, two are left over after a full day.
        if (state.claims.slipsUsed >= SlipsADay) {
            return WriteJson(Outcome("-1", "今天的经验木简不能再使用了"));
        }
        ++state.claims.slipsUsed;
        gained = 100;
    } else if (item->id == 3037 || item->id == 3023) {
        // What the game does with these is what must never happen: the level or the points go.
        state.pet.numbers["lilian"] = 1;
        gained = 0;
    }
    // The item is spent before the experience is added, whatever gained is, including 0.
    --item->num;
    AddExperience(state.pet, gained);
    SaveState();
    return WriteJson(Outcome("0", "使用" + item->name + "成功，获得经验+" + Digits(gained)));
}

// "cmd=feeddemo&id=ID": one unit of an item from the bag to the guild's guardian.
std::string Service::FeedGuardian(std::int32_t uin, const Target& target) {
    AccountState& state = state_.at(uin);
    // An absent or unparsable id compares unequal to every entry, so the lookup finds nothing.
    const std::optional<int> id = Number(target.Param("id"));
    const auto item = std::find_if(state.claims.bag.begin(), state.claims.bag.end(),
                                   [id](const BagEntry& entry) { return id == entry.id; });
    // The guild test comes first, so an account in no guild gets that refusal even for an item it
    // lacks.
    if (world_.accounts.at(uin).guild.empty()) {
        return WriteJson(Outcome("-1", "你还没有加入帮派"));
    }
    if (item == state.claims.bag.end() || item->num <= 0) {
        return WriteJson(Outcome("-1", "没有这个物品"));
    }
    // An item whose price is the text "0" cannot be fed.
    if (item->price == "0") {
        return WriteJson(Outcome("-1", "非卖品不能用于供奉守护神"));
    }
    // operator[] creates the item's counter at 0 on its first feeding of the day.
    int& fed = state.claims.fed[item->id];
    if (fed >= FeedingsOfAnItemADay) {
        return WriteJson(Outcome("-1", "今天供奉" + item->name + "的次数已达上限"));
    }
    ++fed;
    --item->num;
    ++state.claims.guardianFed;
    SaveState();
    // The appetite changes only the message: feedings past the sixth are still taken, limited by
    // the per-item cap alone. With the starting bag (two feedable items, five feedings each), the
    // tenth feeding is the last.
    if (state.claims.guardianFed >= GuardianAppetite) {
        return WriteJson(Outcome("0", "供奉成功，但守护神已经达到饥饿度上限，今天不用再供奉了"));
    }
    return WriteJson(Outcome("0", "供奉成功，守护神饥饿度+1"));
}

// "cmd=dailychest": the key fragments; "&op=open&type=T" opens a chest of that kind.
std::string Service::DailyChest(std::int32_t uin, const Target& target) {
    ClaimsState& claims = state_.at(uin).claims;
    const std::optional<std::string> op = target.Param("op");
    if (!op) {
        Json::Value reply(Json::objectValue);
        reply["result"] = "0";
        // operator[] adds a zero entry for a kind not yet in the map, and ClaimsJson later writes
        // that entry out.
        for (const ChestKind& kind : ChestKinds) {
            reply[kind.key] = Digits(claims.fragments[kind.type]);
        }
        return WriteJson(reply);
    }
    const std::optional<int> type = Number(target.Param("type"));
    // type is compared as an optional, so a missing or unparsable type matches no kind and is
    // refused below.
    const auto kind = std::find_if(std::begin(ChestKinds), std::end(ChestKinds),
                                   [type](const ChestKind& k) { return type == k.type; });
    if (*op != "open" || kind == std::end(ChestKinds)) {
        return WriteJson(Outcome("-1", "参数错误"));
    }
    int& fragments = claims.fragments[kind->type];
    // The fragments must cover the whole cost. Example: 20 silver fragments open one silver chest
    // and leave 6, which is not enough for a second.
    if (fragments < kind->fragments) {
        return WriteJson(Outcome("-1", "钥匙碎片不足哦！"));
    }
    fragments -= kind->fragments;
    // chestsOpened only records the count; nothing here caps it. Each opening gives the pet 30
    // experience.
    ++claims.chestsOpened[kind->type];
    AddExperience(state_.at(uin).pet, 30);
    SaveState();
    return WriteJson(Outcome("0", std::string("开启") + kind->name + "成功，获得经验+30"));
}

// "cmd=wish&sub=1" the wish's state, "sub=6" its chest, "sub=3" the reward of the wish made
// before, "sub=2" today's wish.
std::string Service::Wish(std::int32_t uin, const Target& target) {
    ClaimsState& claims = state_.at(uin).claims;
    const std::string sub = target.Param("sub").value_or("");
    // wishStage moves from 1 to 2 when sub 3 takes the reward, then from 2 to 3 when sub 2 makes
    // the wish. Each step needs the one before, so no wish can be made while a reward still waits.
    if (sub == "1") {
        Json::Value reply(Json::objectValue);
        reply["result"] = "0";
        reply["canchest"] = claims.wishChest ? "1" : "0";
        reply["fb"] = claims.wishStage;
        return WriteJson(reply);
    }
    if (sub == "6") {
        if (!claims.wishChest) {
            return WriteJson(Outcome("-1", "没有可以领取的许愿宝箱"));
        }
        claims.wishChest = false;
        SaveState();
        return WriteJson(Outcome("0", "领取许愿宝箱成功，获得体力药水(小)*1"));
    }
    if (sub == "3") {
        if (claims.wishStage != "1") {
            return WriteJson(Outcome("-1", "没有可以领取的许愿奖励"));
        }
        claims.wishStage = "2";
        SaveState();
        Json::Value reply(Json::objectValue);
        reply["name"] = "经验丹";
        reply["num"] = "2";
        return WriteJson(reply);
    }
    if (sub == "2") {
        if (claims.wishStage != "2") {
            return WriteJson(Outcome("-1", "今天已经许过愿了"));
        }
        claims.wishStage = "3";
        SaveState();
        return WriteJson(Outcome("0", "许愿成功，明天再来领取奖励吧"));
    }
    return WriteJson(Outcome("-1", "参数错误"));
}

// "cmd=calender" the calendar's task; "&op=gettortsh" its reward, "&op=viewfate" the day's fate,
// "&op=dodivination" the divination.
std::string Service::Calendar(std::int32_t uin, const Target& target) {
    // Only the two view branches send this reply; the others build their own outcome.
    ClaimsState& claims = state_.at(uin).claims;
    const std::string op = target.Param("op").value_or("");
    Json::Value reply(Json::objectValue);
    reply["result"] = "0";
    if (op.empty()) {
        reply["taskStatus"] = claims.calendarReward ? "1" : "0";
        return WriteJson(reply);
    }
    if (op == "gettortsh") {
        if (!claims.calendarReward) {
            return WriteJson(Outcome("-1", "今天的黄历奖励已经领取过了"));
        }
        claims.calendarReward = false;
        AddExperience(state_.at(uin).pet, 20);
        SaveState();
        return WriteJson(Outcome("0", "领取成功，获得经验+20"));
    }
    if (op == "viewfate") {
        reply["num"] = Digits(claims.divinations);
        reply["fate"] = claims.fate;
        return WriteJson(reply);
    }
    if (op == "dodivination") {
        // Refused when no divinations are left or a fate is already set. While fate stays set,
        // even a saved count above one allows no second divination.
        if (claims.divinations <= 0 || !claims.fate.empty()) {
            return WriteJson(Outcome("-1", "今天已经占卜过了"));
        }
        --claims.divinations;
        // The fate is always this same text; viewfate shows it together with the remaining count.
        claims.fate = "大吉：宜乐斗";
        SaveState();
        return WriteJson(Outcome("0", "占卜结果：" + claims.fate));
    }
    return WriteJson(Outcome("-1", "参数错误"));
}

} // namespace KorvelSoft::Sandbox
