// SPDX-License-Identifier: GPL-3.0-or-later
#include "World.h"

#include <gtest/gtest.h>
#include <set>

namespace KorvelSoft::Sandbox {
namespace {

TEST(SandboxWorld, ShippedWorldHasWhatAPlayerNeeds) {
    // Loads the world file shipped with the program, the same one the sandbox serves by default.
    const World world = LoadWorld(DefaultWorldFile());
    ASSERT_GE(world.accounts.size(), 3u);
    int withCaptcha = 0;
    for (const auto& [uin, account] : world.accounts) {
        SCOPED_TRACE(uin);
        withCaptcha += account.captcha ? 1 : 0;
        EXPECT_FALSE(account.password.empty());
        EXPECT_FALSE(account.pet.name.empty());
        EXPECT_NE(account.master, 0);
        EXPECT_EQ(account.apprentices.size(), 3u);
        EXPECT_FALSE(account.guild.empty());
    }
    // Exactly one shipped account asks for a captcha.
    EXPECT_EQ(withCaptcha, 1);
    // The accounts a person is told to try.
    EXPECT_EQ(world.accounts.at(10001).password, "abc123");
    EXPECT_FALSE(world.accounts.at(10001).captcha);
    EXPECT_EQ(world.accounts.at(10002).password, "letmein");
    EXPECT_TRUE(world.accounts.at(10003).captcha);

    const Account& main = world.accounts.at(10001);
    EXPECT_GE(main.friends.size(), 28u);
    std::set<int> levels;
    for (const std::int32_t uin : main.friends) {
        // A friend is either one of the world's people, with a level of its own, or an account
        // whose level is its pet's lilian number.
        levels.insert(world.people.count(uin)
                          ? world.people.at(uin).level
                          : static_cast<int>(world.accounts.at(uin).pet.numbers.at("lilian")));
    }
    // Counting distinct levels in a set shows that the friends list is spread out, not just long.
    EXPECT_GE(levels.size(), 20u) << "friends should be spread over many levels";
    EXPECT_EQ(world.update.programVersion, "0.0.0.0");
}

std::string WorldWith(const std::string& accountExtra, const std::string& top = "") {
    // top is placed before "people" and so must end with a comma. accountExtra is placed after the
    // pet inside the account and so must start with one.
    return R"({)" + top + R"("people": [{"uin": 20001, "name": "风清云淡", "level": 30}],
      "accounts": [{"uin": 10001, "password": "pw", "nickname": "甲",
        "pet": {"name": "旺财", "lilian": 10, "exp": 0, "beginexp": 0, "maxexp": 100, "sp": 50,
                "hp": 1, "basehp": 1, "strong": 1, "basestrong": 1, "minjie": 1,
                "baseminjie": 1, "speed": 1, "basespeed": 1, "giftflag": 1, "expflag": 1})" +
           accountExtra + "}]}";
}

// The smallest world with one piece of it replaced.
std::string Changed(const std::string& from, const std::string& to) {
    std::string json = WorldWith("");
    // Replaces only the first occurrence, and from must occur in the smallest world.
    return json.replace(json.find(from), from.size(), to);
}

TEST(SandboxWorld, SmallestWorldLoads) {
    const World world = ParseWorld(WorldWith(R"(, "friends": [20001])"), "/base");
    EXPECT_EQ(world.accounts.at(10001).friends, std::vector<std::int32_t>{20001});
    const World withFile =
        ParseWorld(WorldWith("", R"("update": {"updaterFile": "up.exe"},)"), "/base");
    EXPECT_EQ(withFile.update.updaterFile, std::filesystem::path("/base/up.exe"));
}

TEST(SandboxWorld, BrokenWorldsAreRefusedWithAReason) {
    // Each case breaks one rule of the smallest world. For example, sp 81 is refused while the 50
    // in the base world loads, and "duplicate number" gives the person the account's uin 10001.
    const std::pair<std::string, std::string> cases[] = {
        {"not json", "{"},
        {"friend nobody knows", WorldWith(R"(, "friends": [30000])")},
        {"own friend", WorldWith(R"(, "friends": [10001])")},
        {"master nobody knows", WorldWith(R"(, "master": 30000)")},
        {"unknown guild", WorldWith(R"(, "guild": "无名")")},
        {"unknown potion", WorldWith(R"(, "potions": {"3002": 1})")},
        {"negative potion count", WorldWith(R"(, "potions": {"3001": -1})")},
        {"text with a backslash byte in the code page", Changed("甲", "乗")},
        {"text with a quote", Changed("甲", "a'b")},
        {"text outside the code page", Changed("甲", "😀")},
        {"stamina above the cap", Changed("\"sp\": 50", "\"sp\": 81")},
        {"pet number missing", Changed("\"speed\": 1,", "")},
        {"pet number as text", Changed("\"hp\": 1", "\"hp\": \"1\"")},
        {"bad version", WorldWith("", R"("update": {"program": "1.x"},)")},
        {"duplicate number", Changed("20001", "10001")},
    };
    for (const auto& [name, json] : cases) {
        SCOPED_TRACE(name);
        try {
            ParseWorld(json, "/base");
            ADD_FAILURE() << "accepted";
        } catch (const WorldError& error) {
            // A WorldError must carry a non-empty reason. Any other exception type escapes the
            // catch and fails the test.
            EXPECT_NE(std::string(error.what()), "");
        }
    }
}

TEST(SandboxWorld, MissingFileIsAWorldError) {
    // A file that cannot be opened is reported as a WorldError, like a broken one.
    EXPECT_THROW(LoadWorld("/nonexistent/world.json"), WorldError);
}

} // namespace
} // namespace KorvelSoft::Sandbox
