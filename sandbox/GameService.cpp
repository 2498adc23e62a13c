// SPDX-License-Identifier: GPL-3.0-or-later
// The sandbox's game: the CGI commands over each account's state, and the quirks of the real
// game that tests switch on.
#include "Service.h"

#include "ServiceReplies.h"
#include "platform/Text.h"

#include <algorithm>
#include <charconv>

namespace KorvelSoft::Sandbox {
namespace {

// Every game reply is sent under this type; GameReply produces the bytes it names.
constexpr const char* GameContentType = "text/html; charset=GBK";

// Any id but LargePotionId, SmallPotionId included, gets the small potion's name.
const char* PotionName(int id) {
    return id == LargePotionId ? "体力药水(大)" : "体力药水(小)";
}

// 40 stamina for the large potion, 20 for any other id.
int PotionStamina(int id) {
    return id == LargePotionId ? 40 : 20;
}

} // namespace

// A QR session found for the cookie wins. Otherwise the uin cookie must be "o" followed by digits,
// and the skey cookie must be one of the keys that uin has logged in with.
std::optional<std::int32_t> Service::LoggedInUin(const std::string& cookie) {
    if (const std::optional<std::int32_t> saved = qr_.SessionUin(cookie)) {
        return saved;
    }
    const std::optional<std::string> uinCookie = FindCookie(cookie, "uin");
    const std::optional<std::string> skey = FindCookie(cookie, "skey");
    if (!uinCookie || !skey || uinCookie->size() < 2 || (*uinCookie)[0] != 'o') {
        return std::nullopt;
    }
    std::string_view digits(*uinCookie);
    digits.remove_prefix(1);
    // Leading zeros are stripped but one digit is kept: "o0012345" gives "12345" and "o0" gives
    // "0".
    while (digits.size() > 1 && digits.front() == '0') {
        digits.remove_prefix(1);
    }
    const std::optional<std::int32_t> uin = ParseUin(digits);
    if (!uin) {
        return std::nullopt;
    }
    // A uin can hold several skeys and any one of them is accepted; erasing the uin from sessions_
    // ends them all at once.
    const auto logins = sessions_.find(*uin);
    if (logins == sessions_.end() ||
        std::find(logins->second.begin(), logins->second.end(), *skey) == logins->second.end()) {
        return std::nullopt;
    }
    return uin;
}

// Replies are built as UTF-8 JSON, then re-encoded through UTF-16 by Utf16ToAnsi to match the GBK
// content type.
std::string Service::GameReply(const std::string& utf8Json) const {
    return Utf16ToAnsi(Utf8ToUtf16(utf8Json));
}

// Runs one game command while holding mutex_, so commands and the sandbox setters never
// interleave. The order of the checks sets precedence: a failed login gives -5, then a pending
// busy count, then a test answer from AnswerInstead, and only then the command itself.
HttpReply Service::Game(const Target& target, const std::string& cookie) {
    const std::lock_guard lock(mutex_);
    std::string json;
    // Counted before the login check. With expireAfter_ at 2 for an account, two commands pass and
    // bring it to 0; the third erases the logins and is answered -5.
    CountTowardsExpiry(cookie);
    const std::optional<std::int32_t> uin = LoggedInUin(cookie);
    const std::string command = target.Param("cmd").value_or("");
    Quirks* quirks = nullptr;
    if (uin) {
        if (const auto found = quirks_.find(*uin); found != quirks_.end()) {
            quirks = &found->second;
        }
    }
    if (!uin) {
        json = WriteJson(Outcome("-5", "登陆校验失败，请重新登陆"));
    } else if (quirks != nullptr && quirks->busy > 0) {
        --quirks->busy;
        json = WriteJson(Outcome("-2", "系统繁忙，请稍后再试！"));
    } else if (const std::string* answer = AnswerInstead(quirks, target)) {
        json = *answer;
    } else if (command == "limit" && target.Param("op") == "login") {
        json = R"({"ret":0,"msg":"success","duration":0})";
    } else if (command == "get") {
        json = GetGift(*uin);
    } else if (command == "getexp") {
        json = GetExp(*uin);
    } else if (command == "view" && target.Param("kind") == "0") {
        json = ViewBag(*uin, target);
    } else if (command == "view" && target.Param("kind") == "2") {
        json = LilianRecords(*uin);
    } else if (command == "view") {
        json = ViewFriends(*uin);
    } else if (command == "visit") {
        json = Visit(*uin, target);
    } else if (command == "viewmember") {
        json = ViewMembers(*uin);
    } else if (command == "fight" && target.Param("uin")) {
        const std::optional<std::int32_t> opponent = ParseUin(*target.Param("uin"));
        json = opponent ? SparInGuild(*uin, *opponent) : WriteJson(Outcome("-1", "参数错误"));
    } else if (command == "fight") {
        json = Fight(*uin, target);
    } else if (command == "use") {
        json = UseItem(*uin, target);
    } else if (command == "dailygift") {
        json = DailyGifts(*uin, target);
    } else if (command == "award") {
        json = SignIn(*uin, target);
    } else if (command == "task") {
        json = Tasks(*uin, target);
    } else if (command == "feeddemo") {
        json = FeedGuardian(*uin, target);
    } else if (command == "dailychest") {
        json = DailyChest(*uin, target);
    } else if (command == "wish") {
        json = Wish(*uin, target);
    } else if (command == "calender") {
        json = Calendar(*uin, target);
    } else if (command == "newAct") {
        json = NewActivity(*uin, target);
    } else if (command == "viewfaction") {
        json = ViewFaction(*uin);
    } else if (command == "factiontask" && target.Param("sub") != "3") {
        json = FactionTask(*uin, target);
    } else if (command == "factiontask" || command == "altar" || command == "forage_war" ||
               command == "fac_challenge" || command == "facwarrsp" || command == "factioninfo") {
        json = FactionView(*uin, command);
    } else if (command == "liveness") {
        json = Liveness(*uin, target);
    } else if (command == "factionOp") {
        json = FactionOp(*uin, target);
    } else if (command == "towerfight") {
        json = TowerFight(*uin, target);
    } else if (command == "shareinfo") {
        json = ShareInfo(*uin, target);
    } else if (command == "zodiacdungeon") {
        json = ZodiacDungeon(*uin, target);
    } else if (command == "misty") {
        json = MistyStages(*uin, target);
    } else if (command == "cargo") {
        json = Cargo(*uin, target);
    } else if (command == "factionmine") {
        json = FactionMine(*uin, target);
    } else if (command == "mappush") {
        json = MapPush(*uin, target);
    } else {
        json = WriteJson(Outcome("-1", "未知的命令"));
    }
    // Only object replies get the escape, and the key is inserted right after the opening brace.
    if (quirks != nullptr && quirks->escape && json.size() > 1 && json.front() == '{') {
        // As the real game writes some texts: a backslash before a character that is no JSON
        // escape. A reply without a message gets it as its "msg".
        const bool hasMsg = json.find("\"msg\":") != std::string::npos;
        json.insert(1, hasMsg ? "\"tip\":\"\\中\"," : "\"msg\":\"\\中\",");
    }
    HttpReply reply = Text(200, GameReply(json), GameContentType);
    // The longer of the account's own delay and the one for every account.
    reply.delayMs = std::max(quirks != nullptr ? quirks->delayMs : 0, delayMs_);
    return reply;
}

// Accounts are looked up before the world's other people; an unknown uin gets an empty name.
std::string Service::NameOf(std::int32_t uin) const {
    if (const auto account = world_.accounts.find(uin); account != world_.accounts.end()) {
        return account->second.nickname;
    }
    if (const auto person = world_.people.find(uin); person != world_.people.end()) {
        return person->second.name;
    }
    return std::string();
}

// An account with state takes its pet's level, a person in the world a fixed level, and anything
// else 0.
int Service::LevelOf(std::int32_t uin) const {
    if (const auto state = state_.find(uin); state != state_.end()) {
        return LevelOfState(state->second.pet);
    }
    if (const auto person = world_.people.find(uin); person != world_.people.end()) {
        return person->second.level;
    }
    return 0;
}

// Friends, then the master and the apprentices when not among them, each once.
std::vector<std::int32_t> Service::FriendsOf(const Account& account) const {
    std::vector<std::int32_t> friends;
    // Zero is skipped, so an account without a master adds nothing; the linear search keeps
    // first-seen order and drops repeats.
    const auto add = [&friends](std::int32_t uin) {
        if (uin != 0 && std::find(friends.begin(), friends.end(), uin) == friends.end()) {
            friends.push_back(uin);
        }
    };
    for (const std::int32_t uin : account.friends) {
        add(uin);
    }
    add(account.master);
    for (const Apprentice& apprentice : account.apprentices) {
        add(apprentice.uin);
    }
    return friends;
}

// Experience moves the pet up a level each time it reaches the level's maximum; every level
// makes the next one longer and the pet a little stronger.
void Service::AddExperience(Pet& pet, std::int64_t gained) {
    auto& n = pet.numbers;
    // Experience is capped at 999999999 before any levelling.
    n["exp"] = std::min<std::int64_t>(n["exp"] + gained, 999999999);
    // With lilian 1, maxexp 300 and exp reaching 350, lilian becomes 2, beginexp 300 and maxexp
    // 300+200+80=580. The loop stops because 350 < 580. Levelling halts at lilian 999 or once
    // maxexp passes 999000000.
    while (n["exp"] >= n["maxexp"] && n["lilian"] < 999 && n["maxexp"] < 999000000) {
        n["lilian"] += 1;
        n["beginexp"] = n["maxexp"];
        n["maxexp"] = n["beginexp"] + 200 + 40 * n["lilian"];
        for (const char* key : {"hp", "basehp"}) {
            n[key] += 10;
        }
        for (const char* key :
             {"strong", "basestrong", "minjie", "baseminjie", "speed", "basespeed"}) {
            n[key] += 1;
        }
    }
}

// giftflag 0 means today's gift is taken; the flag is cleared, and an item id of 0 yields only the
// reply.
std::string Service::GetGift(std::int32_t uin) {
    AccountState& state = state_.at(uin);
    const Account& account = world_.accounts.at(uin);
    if (state.pet.numbers["giftflag"] == 0) {
        return WriteJson(Outcome("-1", "今天的礼包已经领取过了"));
    }
    state.pet.numbers["giftflag"] = 0;
    if (account.gift.item != 0) {
        // potions is keyed by item id, and an id not yet held starts from 0.
        state.potions[account.gift.item] += account.gift.count;
    }
    SaveState();
    Json::Value reply(Json::objectValue);
    reply["result"] = "0";
    reply["msg"] = "领取成功";
    reply["name"] = account.gift.name;
    return WriteJson(reply);
}

std::string Service::GetExp(std::int32_t uin) {
    AccountState& state = state_.at(uin);
    const Account& account = world_.accounts.at(uin);
    if (state.pet.numbers["expflag"] == 0) {
        return WriteJson(Outcome("-1", "今天已经领取过徒弟的经验了"));
    }
    // Apprentices count up to the first whose flag marks the end of the list.
    std::int64_t total = 0;
    for (const Apprentice& apprentice : account.apprentices) {
        // With gets of 30 and 20, then a flag starting with "1", then 50, the total is 50.
        if (!apprentice.flag.empty() && apprentice.flag[0] == '1') {
            break;
        }
        total += apprentice.get;
    }
    // The flag is cleared even when the total is 0.
    state.pet.numbers["expflag"] = 0;
    AddExperience(state.pet, total);
    SaveState();
    return WriteJson(Outcome("0", "领取徒弟经验成功，经验+" + Digits(total)));
}

// The account itself leads the list and cannot be fought; enable marks the friends not yet in
// fought.
std::string Service::ViewFriends(std::int32_t uin) {
    const Account& account = world_.accounts.at(uin);
    const AccountState& state = state_.at(uin);
    struct Entry {
        std::int32_t uin;
        int level;
        bool enable;
    };
    std::vector<Entry> entries{{uin, LevelOfState(state.pet), false}};
    for (const std::int32_t other : FriendsOf(account)) {
        entries.push_back({other, LevelOf(other), state.fought.count(other) == 0});
    }
    // Highest level first; stable_sort keeps list order among equal levels, so the account stays
    // ahead of friends at its own level.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const Entry& a, const Entry& b) { return a.level > b.level; });
    Json::Value reply(Json::objectValue);
    reply["result"] = "0";
    Json::Value& info = reply["info"];
    info = Json::Value(Json::arrayValue);
    for (const Entry& entry : entries) {
        Json::Value item(Json::objectValue);
        item["uin"] = Digits(entry.uin);
        item["name"] = NameOf(entry.uin);
        item["lilian"] = Digits(entry.level);
        item["enable"] = entry.enable ? "1" : "0";
        info.append(item);
    }
    return WriteJson(reply);
}

// Shows any account by puin; the caller's uin plays no part.
std::string Service::Visit(std::int32_t, const Target& target) {
    const std::optional<std::int32_t> puin = ParseUin(target.Param("puin").value_or(""));
    if (!puin) {
        return WriteJson(Outcome("-1", "参数错误"));
    }
    const auto account = world_.accounts.find(*puin);
    if (account == world_.accounts.end()) {
        return WriteJson(Outcome("-1", "对方还没有开通乐斗"));
    }
    const AccountState& state = state_.at(*puin);
    Json::Value reply(Json::objectValue);
    reply["result"] = "0";
    reply["uin"] = *puin;
    reply["baseinfo"] = PetJson(state.pet, true);
    // The guild's number, "0" for none.
    const Guild* guild = GuildOf(account->second);
    // 1001 plus the guild's position in world_.guilds, so the first guild is 1001 and the third
    // 1003.
    reply["baseinfo"]["factionid"] =
        guild == nullptr
            ? std::string("0")
            : Digits(1001 + std::distance(world_.guilds.begin(), world_.guilds.find(guild->name)));
    reply["baseinfo"]["energy"] = Digits(state.lilian.energy);
    Json::Value master(Json::objectValue);
    // Without a master, shifu is an empty object.
    if (account->second.master != 0) {
        master["uin"] = Digits(account->second.master);
        master["name"] = NameOf(account->second.master);
        master["level"] = Digits(LevelOf(account->second.master));
    }
    reply["shifu"] = master;
    Json::Value& apprentices = reply["tudi"];
    apprentices = Json::Value(Json::arrayValue);
    for (const Apprentice& apprentice : account->second.apprentices) {
        Json::Value item(Json::objectValue);
        item["flag"] = apprentice.flag;
        item["uin"] = Digits(apprentice.uin);
        item["name"] = NameOf(apprentice.uin);
        item["level"] = Digits(LevelOf(apprentice.uin));
        item["get"] = Digits(apprentice.get);
        apprentices.append(item);
    }
    return WriteJson(reply);
}

// Null for an account with no guild name or whose guild is not in the world.
const Guild* Service::GuildOf(const Account& account) const {
    const auto guild = world_.guilds.find(account.guild);
    return account.guild.empty() || guild == world_.guilds.end() ? nullptr : &guild->second;
}

std::string Service::ViewMembers(std::int32_t uin) {
    const Account& account = world_.accounts.at(uin);
    const AccountState& state = state_.at(uin);
    const Guild* guild = GuildOf(account);
    if (guild == nullptr) {
        Json::Value reply = Outcome("-1", "很抱歉，你还没有加入公会");
        reply["list"] = Json::Value(Json::arrayValue);
        return WriteJson(reply);
    }
    Json::Value reply(Json::objectValue);
    reply["result"] = "0";
    reply["name"] = guild->name;
    Json::Value& list = reply["list"];
    list = Json::Value(Json::arrayValue);
    for (const GuildMember& member : guild->members) {
        Json::Value item(Json::objectValue);
        // A member with uin 0 is listed without a uin.
        if (member.uin != 0) {
            item["uin"] = Digits(member.uin);
        }
        // Members with a stored name carry their own level and value 0. The rest take name and
        // level from the world, with value ten times the level, so level 12 gives 120.
        if (!member.name.empty()) {
            item["name"] = member.name;
            item["level"] = Digits(member.level);
        } else {
            item["name"] = NameOf(member.uin);
            item["level"] = Digits(LevelOf(member.uin));
        }
        item["pos"] = member.pos;
        // A sparring opponent fought today cannot be fought again until the world is reset.
        item["fight"] = state.sparred.count(member.uin) != 0 ? std::string("0") : member.fight;
        item["value"] = Digits(member.name.empty() ? 10 * LevelOf(member.uin) : 0);
        list.append(item);
    }
    return WriteJson(reply);
}

// Checks run in order: stamina, self, friendship, already fought. The opponent is marked as fought
// before FightOutcome, which takes the 10 stamina.
std::string Service::Fight(std::int32_t uin, const Target& target) {
    const std::optional<std::int32_t> puin = ParseUin(target.Param("puin").value_or(""));
    if (!puin) {
        return WriteJson(Outcome("-1", "参数错误"));
    }
    AccountState& state = state_.at(uin);
    auto& pet = state.pet.numbers;
    if (pet["sp"] < 10) {
        return WriteJson(Outcome("-1", "体力不足，无法乐斗"));
    }
    if (*puin == uin) {
        return WriteJson(Outcome("-1", "不能和自己乐斗"));
    }
    const std::vector<std::int32_t> friends = FriendsOf(world_.accounts.at(uin));
    if (std::find(friends.begin(), friends.end(), *puin) == friends.end()) {
        return WriteJson(Outcome("-1", "对方不是你的好友"));
    }
    if (state.fought.count(*puin) != 0) {
        return WriteJson(Outcome("-1", "今天已经和对方乐斗过了"));
    }
    state.fought.insert(*puin);
    return FightOutcome(uin, *puin, LevelOf(*puin));
}

// Only a member at SparringPos whose fight mark is not "0" and who is not in sparred can be
// fought; the guardian gets its own refusal.
std::string Service::SparInGuild(std::int32_t uin, std::int32_t opponent) {
    AccountState& state = state_.at(uin);
    const Guild* guild = GuildOf(world_.accounts.at(uin));
    if (guild == nullptr) {
        return WriteJson(Outcome("-1", "很抱歉，你还没有加入公会"));
    }
    const auto member =
        std::find_if(guild->members.begin(), guild->members.end(),
                     [opponent](const GuildMember& m) { return m.uin == opponent; });
    if (member == guild->members.end()) {
        return WriteJson(Outcome("-1", "对方不是你的公会成员"));
    }
    if (member->pos == GuardianPos) {
        return WriteJson(Outcome("-1", "不能挑战公会的守护者"));
    }
    if (member->pos != SparringPos) {
        return WriteJson(Outcome("-1", "只能和公会的陪练切磋"));
    }
    if (state.pet.numbers["sp"] < 10) {
        return WriteJson(Outcome("-1", "体力不足，无法乐斗"));
    }
    if (member->fight == "0" || state.sparred.count(opponent) != 0) {
        return WriteJson(Outcome("-1", "今天已经和对方切磋过了"));
    }
    state.sparred.insert(opponent);
    return FightOutcome(uin, opponent, member->level);
}

// Shared by friend fights and spars: rolls the win, spends 10 stamina, adds experience and saves.
// other is the opponent's level.
std::string Service::FightOutcome(std::int32_t uin, std::int32_t opponent, int other) {
    AccountState& state = state_.at(uin);
    auto& pet = state.pet.numbers;
    // The stronger pet wins more often, never always; beating a stronger one pays more.
    const int own = static_cast<int>(pet["lilian"]);
    // Own level 10 against 14 gives 50 - 20 = 30; own 20 against 5 would give 125, clamped to 90.
    const int chance = std::clamp(50 + 5 * (own - other), 10, 90);
    const bool win = Between(random_, 1, 100) <= chance;
    // A win earns 10 plus a Between(0, 10) roll plus twice any level the opponent has above the
    // pet, so beating a pet 4 levels higher adds 8. A loss earns 2 plus a Between(0, 3) roll.
    // Either is capped at 9999.
    const int gained = std::min(win ? 10 + Between(random_, 0, 10) + 2 * std::max(0, other - own)
                                    : 2 + Between(random_, 0, 3),
                                9999);
    pet["sp"] -= 10;
    AddExperience(state.pet, gained);
    SaveState();

    Json::Value reply(Json::objectValue);
    reply["result"] = "0";
    reply["msg"] = "";
    reply["string"] = "&Uin:" + Digits(uin) + "&PUin:" + Digits(opponent) +
                      "&Round:" + Digits(Between(random_, 3, 12)) + "&Win:" + (win ? "0" : "1") +
                      "&Exp:" + Digits(gained) + ";&Lv:" + Digits(pet["lilian"]) + ";";
    return WriteJson(reply);
}

// selfuin must repeat the logged-in uin; any id other than the two potions goes to UseBagItem.
std::string Service::UseItem(std::int32_t uin, const Target& target) {
    const std::optional<std::int32_t> self = ParseUin(target.Param("selfuin").value_or(""));
    const std::optional<std::int32_t> id = ParseUin(target.Param("id").value_or(""));
    if (!self || *self != uin || !id) {
        return WriteJson(Outcome("-1", "参数错误"));
    }
    if (*id != LargePotionId && *id != SmallPotionId) {
        return UseBagItem(uin, *id);
    }
    AccountState& state = state_.at(uin);
    // A reference into potions, so the decrement below is kept; an id not held reads as 0 and is
    // refused.
    int& count = state.potions[*id];
    auto& sp = state.pet.numbers["sp"];
    if (count <= 0) {
        return WriteJson(Outcome("-1", std::string("你的") + PotionName(*id) + "已经用完了"));
    }
    if (sp >= MaxStamina) {
        return WriteJson(Outcome("-1", "体力已满，不需要使用体力药水"));
    }
    // Stamina never passes MaxStamina: when it is 15 short, the large potion gives 15, not 40.
    const std::int64_t gained = std::min<std::int64_t>(PotionStamina(*id), MaxStamina - sp);
    sp += gained;
    count -= 1;
    SaveState();
    return WriteJson(Outcome("0", std::string("使用") + PotionName(*id) + "成功，体力+" +
                                      Digits(gained) + "，还剩" + Digits(count) + "瓶"));
}

// The four daily gifts: the list with each one's status ("0" while it can be drawn) and key,
// or, with op=draw&key=K, drawing the gift of that key.
std::string Service::DailyGifts(std::int32_t uin, const Target& target) {
    const Account& account = world_.accounts.at(uin);
    AccountState& state = state_.at(uin);
    // The gift name, a dash and the uin: gift "a" of uin 42 has key "a-42".
    const auto keyOf = [uin](const std::string& name) { return name + "-" + Digits(uin); };
    const std::optional<std::string> op = target.Param("op");
    if (!op) {
        Json::Value reply(Json::objectValue);
        reply["result"] = "0";
        for (const auto& [name, gift] : account.dailyGifts) {
            Json::Value& item = reply[name];
            item["status"] = state.dailyGiftsDrawn.count(name) != 0 ? "1" : "0";
            item["key"] = keyOf(name);
        }
        return WriteJson(reply);
    }
    const std::string key = target.Param("key").value_or("");
    const auto gift = std::find_if(account.dailyGifts.begin(), account.dailyGifts.end(),
                                   [&](const auto& entry) { return keyOf(entry.first) == key; });
    if (*op != "draw" || gift == account.dailyGifts.end()) {
        return WriteJson(Outcome("-1", "参数错误"));
    }
    // insert fails for a gift already in dailyGiftsDrawn, so each gift is drawn at most once while
    // that set holds it.
    if (!state.dailyGiftsDrawn.insert(gift->first).second) {
        return WriteJson(Outcome("-1", "今天已经领取过这个礼包了"));
    }
    if (gift->second.item != 0) {
        state.potions[gift->second.item] += gift->second.count;
    }
    SaveState();
    return WriteJson(Outcome("0", "领取成功，获得" + gift->second.name));
}

// The daily sign-in (op=1&type=0): "ret" 0 and 50 experience once a day, -1 after that.
std::string Service::SignIn(std::int32_t uin, const Target& target) {
    if (target.Param("op").value_or("") != "1" || target.Param("type").value_or("") != "0") {
        return WriteJson(Outcome("-1", "参数错误"));
    }
    AccountState& state = state_.at(uin);
    Json::Value reply(Json::objectValue);
    // A repeat reports the streak with ret -1 and changes nothing.
    if (state.signedIn) {
        reply["ret"] = -1;
        reply["ContinueLogin"] = "已连续签到" + Digits(state.signInDays) + "天";
        reply["DailyAward"] = "今天已经签到过了，明天再来吧";
        return WriteJson(reply);
    }
    state.signedIn = true;
    state.signInDays += 1;
    AddExperience(state.pet, 50);
    SaveState();
    reply["ret"] = 0;
    reply["ContinueLogin"] = "已连续签到" + Digits(state.signInDays) + "天";
    reply["DailyAward"] = "签到奖励：经验+50";
    return WriteJson(reply);
}

// The task list (sub=1), and claiming a finished task's reward (sub=4&id=ID). A task is
// unfinished ("1") until the account has fought its number of fights, then its reward waits
// ("3"), and once claimed it is done ("4").
std::string Service::Tasks(std::int32_t uin, const Target& target) {
    const Account& account = world_.accounts.at(uin);
    AccountState& state = state_.at(uin);
    // The sizes of fought and sparred: each friend fought and each member sparred counts once.
    const std::size_t fights = state.fought.size() + state.sparred.size();
    const auto status = [&](const Task& task) {
        if (state.tasksClaimed.count(task.id) != 0) {
            return "4";
        }
        return fights >= static_cast<std::size_t>(task.fights) ? "3" : "1";
    };
    const std::string sub = target.Param("sub").value_or("");
    if (sub == "1") {
        Json::Value reply(Json::objectValue);
        reply["result"] = "0";
        Json::Value& list = reply["tasklist"];
        list = Json::Value(Json::arrayValue);
        for (const Task& task : account.tasks) {
            Json::Value item(Json::objectValue);
            item["id"] = task.id;
            item["title"] = task.title;
            item["status"] = status(task);
            item["gift"] = task.gift;
            // Progress is capped at the task's count: 5 fights on a 3-fight task shows (3/3).
            item["desc"] =
                task.desc + "（" +
                Digits(std::min<std::size_t>(fights, static_cast<std::size_t>(task.fights))) + "/" +
                Digits(task.fights) + "）";
            list.append(item);
        }
        return WriteJson(reply);
    }
    const std::string id = target.Param("id").value_or("");
    const auto task = std::find_if(account.tasks.begin(), account.tasks.end(),
                                   [&id](const Task& t) { return t.id == id; });
    // Any sub other than 1 and 4, or an id not in the list, is refused the same way.
    if (sub != "4" || task == account.tasks.end()) {
        return WriteJson(Outcome("-1", "没有这个任务"));
    }
    const std::string now = status(*task);
    if (now == "4") {
        return WriteJson(Outcome("-1", "这个任务的奖励已经领取过了"));
    }
    if (now == "1") {
        return WriteJson(Outcome("-1", "任务还没有完成"));
    }
    state.tasksClaimed.insert(task->id);
    AddExperience(state.pet, task->experience);
    SaveState();
    return WriteJson(Outcome("0", "领取成功，获得" + task->gift));
}

// The whole ms text must be one decimal number from 0 to 30000; an empty or partly numeric value
// gets 400 before the lock is taken.
HttpReply Service::SetDelay(const Target& target) {
    const std::string text = target.Param("ms").value_or("");
    int ms = -1;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), ms);
    if (error != std::errc() || end != text.data() + text.size() || ms < 0 || ms > 30000) {
        return Text(400, "{\"error\":\"ms is milliseconds from 0 to 30000\"}\n",
                    "application/json; charset=utf-8");
    }
    const std::lock_guard lock(mutex_);
    // Applies to every account; Game sends the larger of this and the account's own delay.
    delayMs_ = ms;
    return Text(200, "{\"result\":\"ok\"}\n", "application/json; charset=utf-8");
}

// For tests: POST /sandbox/quirks?uin=N with any of busy=K (the next K game commands of the
// account are answered "busy"), escape=1 or 0 (an unknown escape in every reply, or not),
// delay=MS (every game reply of the account is held back MS milliseconds; 0 ends it) and
// expire=1 (every login of the account ends, so its commands answer "-5").
HttpReply Service::SetQuirks(const Target& target) {
    const std::optional<std::int32_t> uin = ParseUin(target.Param("uin").value_or(""));
    const std::lock_guard lock(mutex_);
    if (!uin || world_.accounts.find(*uin) == world_.accounts.end()) {
        return Text(404, "{\"error\":\"no such account\"}\n", "application/json; charset=utf-8");
    }
    // The entry is created on first use, and each parameter is applied as soon as it passes, so a
    // bad delay after a good busy still leaves busy set.
    Quirks& quirks = quirks_[*uin];
    if (const auto busy = target.Param("busy")) {
        int count = -1;
        const auto [end, error] = std::from_chars(busy->data(), busy->data() + busy->size(), count);
        if (error != std::errc() || end != busy->data() + busy->size() || count < 0 ||
            count > 1000) {
            return Text(400, "{\"error\":\"busy is a count from 0 to 1000\"}\n",
                        "application/json; charset=utf-8");
        }
        quirks.busy = count;
    }
    if (const auto delay = target.Param("delay")) {
        int ms = -1;
        const auto [end, error] = std::from_chars(delay->data(), delay->data() + delay->size(), ms);
        if (error != std::errc() || end != delay->data() + delay->size() || ms < 0 || ms > 30000) {
            return Text(400, "{\"error\":\"delay is milliseconds from 0 to 30000\"}\n",
                        "application/json; charset=utf-8");
        }
        quirks.delayMs = ms;
    }
    if (const auto escape = target.Param("escape")) {
        quirks.escape = *escape == "1";
    }
    if (target.Param("expire").value_or("") == "1") {
        sessions_.erase(*uin);
    }
    // A non-empty with stores the reply AnswerInstead can give for that answer; an empty or
    // missing with removes it.
    if (const auto answer = target.Param("answer")) {
        const std::string with = target.Param("with").value_or("");
        if (with.empty()) {
            quirks.answers.erase(*answer);
        } else {
            quirks.answers[*answer] = with;
        }
    }
    return Text(200, "{\"result\":\"ok\"}\n", "application/json; charset=utf-8");
}

// commands=N lets N more game commands through before the account's logins end; 0 ends them at
// once and drops the counter.
HttpReply Service::SetExpireAfter(const Target& target) {
    const std::optional<std::int32_t> uin = ParseUin(target.Param("uin").value_or(""));
    const std::string commands = target.Param("commands").value_or("");
    const std::lock_guard lock(mutex_);
    if (!uin || world_.accounts.find(*uin) == world_.accounts.end()) {
        return Text(404, "{\"error\":\"no such account\"}\n", "application/json; charset=utf-8");
    }
    int count = -1;
    const auto [end, error] =
        std::from_chars(commands.data(), commands.data() + commands.size(), count);
    if (error != std::errc() || end != commands.data() + commands.size() || count < 0 ||
        count > 100000) {
        return Text(400, "{\"error\":\"commands is a count from 0 to 100000\"}\n",
                    "application/json; charset=utf-8");
    }
    if (count == 0) {
        sessions_.erase(*uin);
        expireAfter_.erase(*uin);
    } else {
        expireAfter_[*uin] = count;
    }
    return Text(200, "{\"result\":\"ok\"}\n", "application/json; charset=utf-8");
}

// Game calls this before its own login check; it counts only commands from a logged-in uin that
// has a counter.
void Service::CountTowardsExpiry(const std::string& cookie) {
    if (expireAfter_.empty()) {
        return;
    }
    const std::optional<std::int32_t> uin = LoggedInUin(cookie);
    if (!uin) {
        return;
    }
    const auto left = expireAfter_.find(*uin);
    if (left == expireAfter_.end()) {
        return;
    }
    // At 0 the skeys are erased on this very command, so its following login check no longer finds
    // them.
    if (left->second == 0) {
        sessions_.erase(*uin);
        expireAfter_.erase(left);
    } else {
        --left->second;
    }
}

} // namespace KorvelSoft::Sandbox
