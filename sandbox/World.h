// SPDX-License-Identifier: GPL-3.0-or-later
// The sandbox's world: the accounts a person can log in with, their pets, friends, masters,
// apprentices and guilds, and what the update service announces. Read from a JSON file in UTF-8;
// every text in it must be representable in the game's 8-bit code page, because the game
// replies carry it in that code page.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace KorvelSoft::Sandbox {

// The item ids of the two stamina potions.
inline constexpr int LargePotionId = 3003;
inline constexpr int SmallPotionId = 3001;

// Stamina never rises above this.
inline constexpr int MaxStamina = 80;

// A character of the world who is not an account: a friend, master, apprentice or guild member.
struct Person {
    std::int32_t uin = 0;
    std::string name; // UTF-8
    int level = 0;
};

// The numbers of a pet, by the keys the player-info reply uses for them.
inline constexpr std::string_view PetNumberKeys[] = {
    "lilian",     "exp",    "beginexp",   "maxexp", "sp",        "hp",       "basehp", "strong",
    "basestrong", "minjie", "baseminjie", "speed",  "basespeed", "giftflag", "expflag"};

struct Pet {
    std::string name;                            // UTF-8
    std::map<std::string, std::int64_t> numbers; // every key of PetNumberKeys
};

struct Apprentice {
    std::int32_t uin = 0;
    std::string flag = "0";
    int get = 0; // experience this apprentice gives the daily claim
};

// The "pos" of a guild's sparring opponents and of its guardian.
inline constexpr std::string_view SparringPos = "10";
inline constexpr std::string_view GuardianPos = "11";

struct GuildMember {
    // 0 for a member who is neither an account nor a person of the world. A member with a name
    // of its own is a character of the guild (a sparring opponent, the guardian): its number
    // belongs to nobody else.
    std::int32_t uin = 0;
    std::string name; // used when uin is 0, or for a character of the guild
    int level = 0;    // used with name
    std::string pos = "0";
    std::string fight = "1";
};

struct Guild {
    std::string name;
    std::vector<GuildMember> members;
};

struct Gift {
    std::string name; // what the daily gift is called in its reply
    int item = 0;     // a potion id the gift adds to the bag, 0 for none
    int count = 0;
};

// The names of the daily gifts, in the order the game lists them.
inline constexpr std::string_view DailyGiftNames[] = {"login", "meridian", "daren", "wuzitianshu"};

// One task of the task list: finished once the account has fought `fights` times (friends and
// guild sparring together), then its reward waits to be claimed.
struct Task {
    std::string id;
    std::string title;
    std::string desc;
    std::string gift; // what the reward is called
    int experience = 0;
    int fights = 0;
};

struct Account {
    std::int32_t uin = 0;
    std::string password; // UTF-8; hashed from its code-page bytes as the login client does
    bool captcha = false; // every login of this account asks for a captcha
    std::string nickname;
    Pet pet;
    std::int32_t master = 0; // 0: no master
    std::vector<Apprentice> apprentices;
    std::vector<std::int32_t> friends; // master and apprentices count as friends too
    std::string guild;                 // "" for none
    std::map<int, int> potions;        // item id -> count
    Gift gift;
    // The daily gifts the game offers this account, by name (DailyGiftNames); the others are
    // absent from its reply.
    std::map<std::string, Gift> dailyGifts;
    int signInDays = 0; // days signed in in a row before today
    std::vector<Task> tasks;
};

struct UpdateNotice {
    std::string programVersion = "0.0.0.0";
    std::string updaterVersion = "0.0.0.0";
    std::filesystem::path updaterFile; // served as the updater download; empty: nothing to serve
    // Served as the newer program, which the catalogue then names; empty: nothing to serve.
    std::filesystem::path programFile;
};

struct World {
    std::map<std::int32_t, Person> people;
    std::map<std::int32_t, Account> accounts;
    std::map<std::string, Guild> guilds;
    UpdateNotice update;
};

class WorldError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Reads a world from JSON text. Relative file names in it are taken relative to baseDir.
// Raises WorldError naming what is wrong.
World ParseWorld(std::string_view json, const std::filesystem::path& baseDir);

// Reads the world file; raises WorldError when it cannot be read or is not a valid world.
World LoadWorld(const std::filesystem::path& file);

// The world file of the source tree, the server's default.
std::filesystem::path DefaultWorldFile();

} // namespace KorvelSoft::Sandbox
