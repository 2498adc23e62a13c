// SPDX-License-Identifier: GPL-3.0-or-later
#include "World.h"

#include "platform/Text.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <json/reader.h>
#include <json/value.h>
#include <memory>
#include <set>
#include <sstream>

#ifndef KORVEL_SANDBOX_WORLD_FILE
#error "KORVEL_SANDBOX_WORLD_FILE must name the default world file"
#endif

namespace KorvelSoft::Sandbox {
namespace {

// Every validation failure goes through here, so callers of ParseWorld and LoadWorld only ever
// catch WorldError, whose message names the place in the JSON, such as "people[2].level".
[[noreturn]] void Fail(const std::string& what) {
    throw WorldError(what);
}

// Looks up a required key. The object check comes first, so an array or number where an object
// belongs reports "must be an object" rather than a missing key.
const Json::Value& Member(const Json::Value& object, const char* key, const std::string& where) {
    if (!object.isObject()) {
        Fail(where + " must be an object");
    }
    // find returns nullptr for an absent key, which keeps a missing key apart from a key that is
    // present with a null value.
    const Json::Value* member = object.find(key, key + std::char_traits<char>::length(key));
    if (member == nullptr) {
        Fail(where + " has no \"" + key + "\"");
    }
    return *member;
}

// isIntegral turns away fractions and non-numbers, isInt64 turns away numbers too large for int64,
// and only then is the value held to the inclusive range. For example, 0 checked as a QQ number
// fails with "must be a whole number from 1 to 2147483647".
std::int64_t Integer(const Json::Value& value, const std::string& where, std::int64_t low,
                     std::int64_t high) {
    if (!value.isIntegral() || !value.isInt64() || value.asInt64() < low ||
        value.asInt64() > high) {
        Fail(where + " must be a whole number from " + std::to_string(low) + " to " +
             std::to_string(high));
    }
    return value.asInt64();
}

// A QQ number runs from 1 to INT32_MAX, so 0 is never a valid number; that lets 0 mean "none" for
// a master or a guild member. The range fits int32_t, so the cast loses nothing.
std::int32_t Uin(const Json::Value& value, const std::string& where) {
    return static_cast<std::int32_t>(Integer(value, where, 1, INT32_MAX));
}

// A text that goes out in game replies or the login reply: it must exist in the game's code
// page, and neither its code-page bytes nor the text may hold a quote, a backslash or a control
// character, which would end or escape the reply's string early in a reader that takes the
// 8-bit bytes as they come.
std::string Text(const Json::Value& value, const std::string& where, bool mayBeEmpty = false) {
    if (!value.isString()) {
        Fail(where + " must be a text");
    }
    std::string text = value.asString();
    // An empty text returns before conversion because an empty conversion result is the failure
    // signal below, and an empty input could not be told apart from a failure.
    if (text.empty()) {
        if (!mayBeEmpty) {
            Fail(where + " must not be empty");
        }
        return text;
    }
    // Converts UTF-8 to UTF-16 and then to the code page. If either step gives nothing, the text
    // is rejected; the second step is skipped when the first is already empty.
    const std::u16string wide = Utf8ToUtf16(text);
    const std::string ansi = wide.empty() ? std::string() : Utf16ToAnsi(wide);
    if (ansi.empty()) {
        Fail(where + " is not valid UTF-8 or has characters the game's code page lacks");
    }
    // The check runs on the code-page bytes, the form the replies carry. Bytes below 0x20, DEL
    // (0x7f), both kinds of quote and the backslash fail. Bytes 0x80 and above pass, since they
    // are the code page's own characters.
    for (const unsigned char c : ansi) {
        if (c < 0x20 || c == 0x7f || c == '"' || c == '\'' || c == '\\') {
            Fail(where + " holds a quote, a backslash or a control character in the game's "
                         "code page");
        }
    }
    // Returns the UTF-8 input, not the converted bytes; the conversion here only serves as a
    // check.
    return text;
}

bool IsVersion(const std::string& text) {
    if (text.empty() || text.front() == '.' || text.back() == '.') {
        return false;
    }
    char previous = 0;
    for (const char c : text) {
        if (c == '.' ? previous == '.' : (c < '0' || c > '9')) {
            return false;
        }
        previous = c;
    }
    return true;
}

void ReadUpdate(const Json::Value& root, const std::filesystem::path& baseDir, World& world) {
    if (!root.isMember("update")) {
        return;
    }
    const Json::Value& node = root["update"];
    const std::string where = "update";
    if (!node.isObject()) {
        Fail("update must be an object");
    }
    // Pairs each key with the field it fills, so both versions share one check. A present key
    // overwrites the default, and an absent one leaves it alone.
    for (const auto& [key, field] : {std::pair{"program", &world.update.programVersion},
                                     std::pair{"updater", &world.update.updaterVersion}}) {
        if (node.isMember(key)) {
            *field = Text(node[key], where + "." + key);
            if (!IsVersion(*field)) {
                Fail(where + "." + key + " must be a version such as 1.0.0.1");
            }
        }
    }
    // An empty file name leaves its path empty, which means nothing to serve. A non-empty one is
    // read as UTF-8 by u8path and joined to baseDir; an absolute name replaces baseDir, as
    // operator/ does.
    for (const auto& [key, field] : {std::pair{"updaterFile", &world.update.updaterFile},
                                     std::pair{"programFile", &world.update.programFile}}) {
        if (node.isMember(key)) {
            const std::string file = Text(node[key], where + "." + key, true);
            if (!file.empty()) {
                *field = baseDir / std::filesystem::u8path(file);
            }
        }
    }
}

// Every key of PetNumberKeys is required, each in 0..999999999. The cross-checks that follow need
// all of them read first. For example, beginexp 100 with maxexp 100 fails because maxexp must be
// strictly above it.
Pet ReadPet(const Json::Value& node, const std::string& where) {
    Pet pet;
    pet.name = Text(Member(node, "name", where), where + ".name");
    for (const std::string_view key : PetNumberKeys) {
        const std::string name(key);
        pet.numbers[name] =
            Integer(Member(node, name.c_str(), where), where + "." + name, 0, 999999999);
    }
    // operator[] cannot add a key here, because the loop above has already stored every key in
    // PetNumberKeys.
    if (pet.numbers["sp"] > MaxStamina) {
        Fail(where + ".sp must not exceed " + std::to_string(MaxStamina));
    }
    if (pet.numbers["lilian"] < 1) {
        Fail(where + ".lilian must be at least 1");
    }
    if (pet.numbers["maxexp"] <= pet.numbers["beginexp"]) {
        Fail(where + ".maxexp must be above beginexp");
    }
    return pet;
}

// A gift: what it is called, and optionally the potions it puts into the bag.
Gift ReadGift(const Json::Value& node, const std::string& where) {
    Gift gift;
    gift.name = Text(Member(node, "name", where), where + ".name");
    if (node.isMember("item")) {
        // The range 3001..3003 turns away everything outside the two potion ids, and the next
        // check turns away 3002, which lies between them. count is required only along with an
        // item. Without one, item stays 0 (none) and count stays 0.
        gift.item =
            static_cast<int>(Integer(node["item"], where + ".item", SmallPotionId, LargePotionId));
        if (gift.item != SmallPotionId && gift.item != LargePotionId) {
            Fail(where + ".item must be 3003 or 3001");
        }
        gift.count =
            static_cast<int>(Integer(Member(node, "count", where), where + ".count", 1, 99));
    }
    return gift;
}

Account ReadAccount(const Json::Value& node, const std::string& where) {
    Account account;
    // The uin is read first so that every later message says "account 12345" rather than the array
    // index.
    account.uin = Uin(Member(node, "uin", where), where + ".uin");
    const std::string at = "account " + std::to_string(account.uin);
    const Json::Value& password = Member(node, "password", at);
    // The password skips Text: quotes, backslashes and control characters are allowed. It must
    // only be non-empty and convert to the code page. It is stored as UTF-8.
    if (!password.isString() || password.asString().empty() ||
        Utf16ToAnsi(Utf8ToUtf16(password.asString())).empty()) {
        Fail(at + ".password must be a non-empty text in the game's code page");
    }
    account.password = password.asString();
    if (node.isMember("captcha")) {
        if (!node["captcha"].isBool()) {
            Fail(at + ".captcha must be true or false");
        }
        account.captcha = node["captcha"].asBool();
    }
    account.nickname = Text(Member(node, "nickname", at), at + ".nickname");
    account.pet = ReadPet(Member(node, "pet", at), at + ".pet");
    // An absent or null master leaves 0, meaning no master.
    if (node.isMember("master") && !node["master"].isNull()) {
        account.master = Uin(node["master"], at + ".master");
    }
    if (node.isMember("apprentices")) {
        const Json::Value& list = node["apprentices"];
        if (!list.isArray()) {
            Fail(at + ".apprentices must be an array");
        }
        // Each apprentice needs a uin and a get value from 0 to 9999. flag is optional and keeps
        // its default "0". Whether the uin exists is checked only at the end of ParseWorld, once
        // all accounts are known.
        for (Json::ArrayIndex i = 0; i < list.size(); ++i) {
            const std::string item = at + ".apprentices[" + std::to_string(i) + "]";
            Apprentice apprentice;
            apprentice.uin = Uin(Member(list[i], "uin", item), item + ".uin");
            apprentice.get =
                static_cast<int>(Integer(Member(list[i], "get", item), item + ".get", 0, 9999));
            if (list[i].isMember("flag")) {
                apprentice.flag = Text(list[i]["flag"], item + ".flag");
            }
            account.apprentices.push_back(apprentice);
        }
    }
    if (node.isMember("friends")) {
        const Json::Value& list = node["friends"];
        if (!list.isArray()) {
            Fail(at + ".friends must be an array");
        }
        for (Json::ArrayIndex i = 0; i < list.size(); ++i) {
            account.friends.push_back(Uin(list[i], at + ".friends[" + std::to_string(i) + "]"));
        }
    }
    if (node.isMember("guild")) {
        account.guild = Text(node["guild"], at + ".guild", true);
    }
    if (node.isMember("potions")) {
        const Json::Value& potions = node["potions"];
        if (!potions.isObject()) {
            Fail(at + ".potions must be an object");
        }
        for (const std::string& key : potions.getMemberNames()) {
            // Only the exact keys "3003" and "3001" are accepted; any other key maps to 0 and
            // fails. The map is keyed by the numeric id, and counts run from 0 to 9999.
            const int id = key == "3003" ? LargePotionId : key == "3001" ? SmallPotionId : 0;
            if (id == 0) {
                Fail(at + ".potions." + key + " is not a potion id (3003 or 3001)");
            }
            account.potions[id] =
                static_cast<int>(Integer(potions[key], at + ".potions." + key, 0, 9999));
        }
    }
    if (node.isMember("gift")) {
        account.gift = ReadGift(node["gift"], at + ".gift");
    }
    if (node.isMember("dailyGifts")) {
        const Json::Value& gifts = node["dailyGifts"];
        if (!gifts.isObject()) {
            Fail(at + ".dailyGifts must be an object");
        }
        for (const std::string& name : gifts.getMemberNames()) {
            // Names must appear in DailyGiftNames. The resulting map is ordered by name, not by
            // the game's listing order.
            if (std::find(std::begin(DailyGiftNames), std::end(DailyGiftNames), name) ==
                std::end(DailyGiftNames)) {
                Fail(at + ".dailyGifts." + name +
                     " is not a daily gift (login, meridian, daren, wuzitianshu)");
            }
            account.dailyGifts[name] = ReadGift(gifts[name], at + ".dailyGifts." + name);
        }
    }
    if (node.isMember("signInDays")) {
        account.signInDays =
            static_cast<int>(Integer(node["signInDays"], at + ".signInDays", 0, 9999));
    }
    if (node.isMember("tasks")) {
        const Json::Value& tasks = node["tasks"];
        if (!tasks.isArray()) {
            Fail(at + ".tasks must be an array");
        }
        // Collects the ids already seen so that a task id repeated within one account fails. The
        // duplicate check runs after the task's other fields are read, so a bad field is reported
        // first.
        std::set<std::string> ids;
        for (Json::ArrayIndex i = 0; i < tasks.size(); ++i) {
            const std::string item = at + ".tasks[" + std::to_string(i) + "]";
            Task task;
            task.id = Text(Member(tasks[i], "id", item), item + ".id");
            // Text has already rejected an empty id, so passing here means one or more digits.
            if (task.id.find_first_not_of("0123456789") != std::string::npos) {
                Fail(item + ".id must be digits");
            }
            task.title = Text(Member(tasks[i], "title", item), item + ".title");
            task.desc = Text(Member(tasks[i], "desc", item), item + ".desc");
            task.gift = Text(Member(tasks[i], "gift", item), item + ".gift");
            task.experience = static_cast<int>(
                Integer(Member(tasks[i], "experience", item), item + ".experience", 0, 9999));
            task.fights = static_cast<int>(
                Integer(Member(tasks[i], "fights", item), item + ".fights", 0, 999));
            if (!ids.insert(task.id).second) {
                Fail(item + ": task id " + task.id + " appears twice");
            }
            account.tasks.push_back(task);
        }
    }
    return account;
}

} // namespace

World ParseWorld(std::string_view json, const std::filesystem::path& baseDir) {
    Json::CharReaderBuilder builder;
    builder["collectComments"] = false;
    // A repeated key in any object becomes a parse error instead of the last value silently
    // winning.
    builder["rejectDupKeys"] = true;
    const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    Json::Value root;
    std::string errors;
    // Parses by pointer and length, so the string_view need not be null-terminated.
    if (!reader->parse(json.data(), json.data() + json.size(), &root, &errors)) {
        Fail("the world is not valid JSON: " + errors);
    }
    if (!root.isObject()) {
        Fail("the world must be a JSON object");
    }

    World world;
    ReadUpdate(root, baseDir, world);

    const Json::Value& people = Member(root, "people", "the world");
    if (!people.isArray()) {
        Fail("people must be an array");
    }
    for (Json::ArrayIndex i = 0; i < people.size(); ++i) {
        const std::string where = "people[" + std::to_string(i) + "]";
        Person person;
        person.uin = Uin(Member(people[i], "uin", where), where + ".uin");
        person.name = Text(Member(people[i], "name", where), where + ".name");
        person.level =
            static_cast<int>(Integer(Member(people[i], "level", where), where + ".level", 1, 999));
        if (!world.people.emplace(person.uin, person).second) {
            Fail(where + ": QQ number " + std::to_string(person.uin) + " appears twice");
        }
    }

    const Json::Value& accounts = Member(root, "accounts", "the world");
    if (!accounts.isArray() || accounts.empty()) {
        Fail("accounts must be a non-empty array");
    }
    for (Json::ArrayIndex i = 0; i < accounts.size(); ++i) {
        Account account = ReadAccount(accounts[i], "accounts[" + std::to_string(i) + "]");
        const std::int32_t uin = account.uin;
        // A number taken by a person or by an earlier account fails with the same message either
        // way.
        if (world.people.count(uin) != 0 || !world.accounts.emplace(uin, account).second) {
            Fail("QQ number " + std::to_string(uin) + " appears twice");
        }
    }

    if (root.isMember("guilds")) {
        const Json::Value& guilds = root["guilds"];
        if (!guilds.isArray()) {
            Fail("guilds must be an array");
        }
        for (Json::ArrayIndex i = 0; i < guilds.size(); ++i) {
            const std::string where = "guilds[" + std::to_string(i) + "]";
            Guild guild;
            guild.name = Text(Member(guilds[i], "name", where), where + ".name");
            const Json::Value& members = Member(guilds[i], "members", where);
            if (!members.isArray()) {
                Fail(where + ".members must be an array");
            }
            for (Json::ArrayIndex m = 0; m < members.size(); ++m) {
                const std::string item = where + ".members[" + std::to_string(m) + "]";
                GuildMember member;
                // A member given only a uin stands for a person or account and keeps an empty name
                // and level 0. A member with a name, whether or not it has a uin, must also have a
                // level. A member with neither fails, because name is then required.
                if (members[m].isMember("uin")) {
                    member.uin = Uin(members[m]["uin"], item + ".uin");
                }
                if (!members[m].isMember("uin") || members[m].isMember("name")) {
                    member.name = Text(Member(members[m], "name", item), item + ".name");
                    member.level = static_cast<int>(
                        Integer(Member(members[m], "level", item), item + ".level", 1, 999));
                }
                if (members[m].isMember("pos")) {
                    member.pos = Text(members[m]["pos"], item + ".pos");
                }
                if (members[m].isMember("fight")) {
                    member.fight = Text(members[m]["fight"], item + ".fight");
                }
                // A sparring opponent ("10") or guardian ("11") must have both a uin and a name of
                // its own, which makes it a character of the guild.
                if ((member.pos == SparringPos || member.pos == GuardianPos) &&
                    (member.uin == 0 || member.name.empty())) {
                    Fail(item + ": a sparring opponent or guardian needs a uin, name and level");
                }
                guild.members.push_back(member);
            }
            // The name is copied before guild is moved into the map, because the error message and
            // the map key need it.
            const std::string name = guild.name;
            if (!world.guilds.emplace(name, std::move(guild)).second) {
                Fail(where + ": guild name appears twice");
            }
        }
    }

    // Every QQ number an account or guild names must be somebody of this world.
    const auto known = [&world](std::int32_t uin) {
        return world.people.count(uin) != 0 || world.accounts.count(uin) != 0;
    };
    // Gathers each account's friends, master and apprentices and checks every number. For example,
    // account 100 listing friend 100 passes known(), since 100 is an account, and then fails the
    // self check.
    for (const auto& [uin, account] : world.accounts) {
        const std::string at = "account " + std::to_string(uin);
        std::vector<std::int32_t> named = account.friends;
        if (account.master != 0) {
            named.push_back(account.master);
        }
        for (const Apprentice& apprentice : account.apprentices) {
            named.push_back(apprentice.uin);
        }
        for (const std::int32_t other : named) {
            if (!known(other)) {
                Fail(at + " names QQ number " + std::to_string(other) +
                     ", who is not in the world");
            }
            if (other == uin) {
                Fail(at + " names itself as its friend, master or apprentice");
            }
        }
        // The guild must match a key of world.guilds exactly.
        if (!account.guild.empty() && world.guilds.count(account.guild) == 0) {
            Fail(at + " belongs to the guild \"" + account.guild + "\", which does not exist");
        }
    }
    // Three cases: a member with both a uin and a name is a guild character whose number nobody
    // else may hold; a member with only a uin must be somebody of the world; a member with uin 0
    // is not checked.
    for (const auto& [name, guild] : world.guilds) {
        for (const GuildMember& member : guild.members) {
            if (member.uin != 0 && !member.name.empty()) {
                // A character of the guild: its number must be its own.
                if (known(member.uin)) {
                    Fail("guild \"" + name + "\" gives QQ number " + std::to_string(member.uin) +
                         " to " + member.name + ", but somebody of the world has it");
                }
                continue;
            }
            if (member.uin != 0 && !known(member.uin)) {
                Fail("guild \"" + name + "\" names QQ number " + std::to_string(member.uin) +
                     ", who is not in the world");
            }
        }
    }
    return world;
}

World LoadWorld(const std::filesystem::path& file) {
    // Opened in binary mode so the bytes reach the JSON reader unchanged.
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        Fail("cannot read the world file " + file.string());
    }
    std::ostringstream text;
    // Copies the whole file into memory.
    text << in.rdbuf();
    if (in.bad()) {
        Fail("cannot read the world file " + file.string());
    }
    try {
        // The file's folder becomes baseDir, so relative update file names resolve beside the
        // world file.
        return ParseWorld(text.str(), file.parent_path());
    } catch (const WorldError& error) {
        // Rethrows with the file name in front, for example "world.json: accounts must be a
        // non-empty array".
        Fail(file.string() + ": " + error.what());
    }
}

std::filesystem::path DefaultWorldFile() {
    // The macro must be defined at compile time, or the #error at the top stops the build; its
    // text becomes the path.
    return KORVEL_SANDBOX_WORLD_FILE;
}

} // namespace KorvelSoft::Sandbox
