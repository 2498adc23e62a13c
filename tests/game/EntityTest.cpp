// SPDX-License-Identifier: GPL-3.0-or-later
#include "game/Entity.h"
#include "platform/Text.h"

#include <gtest/gtest.h>
#include <json/value.h>
#include <memory>
#include <string>

using KorvelSoft::EConvertError;
using KorvelSoft::Json::ParseDocument;

namespace {

// A top-level entity over a parsed reply, owning its document as Query would make it.
template <class T>
std::unique_ptr<T> Make(std::string_view body) {
    // A body that does not parse is reported as a test failure and gives nullptr. Otherwise the
    // raw document is released from its owner and handed to T with true as the second argument.
    auto document = ParseDocument(body);
    if (!document) {
        ADD_FAILURE() << "not JSON: " << body;
        return nullptr;
    }
    return std::make_unique<T>(document.release(), true);
}

// Wrapping the pointer makes EXPECT_EQ compare the text rather than the addresses.
std::u16string Text(const char16_t* text) {
    return text;
}

} // namespace

// Trailing space, a trailing comma and a comment are all accepted. Of two glued objects only the
// first is read, so "a" is "1". Empty text, an HTML error page and 5000 nested '[' are refused.
TEST(ParseDocument, ReadsRepliesAsTheyComeAndRefusesNonJson) {
    EXPECT_TRUE(ParseDocument(R"({"result":"0"})"));
    EXPECT_TRUE(ParseDocument("{} "));
    EXPECT_TRUE(ParseDocument(R"({"a":"1",} // note)"));
    const auto glued = ParseDocument(R"({"a":"1"}{"a":"2"})");
    ASSERT_TRUE(glued);
    EXPECT_EQ((*glued)["a"].asString(), "1");
    EXPECT_FALSE(ParseDocument(""));
    EXPECT_FALSE(ParseDocument("<html><body>502</body></html>"));
    EXPECT_FALSE(ParseDocument(std::string(5000, '[')));
}

// Success needs "result" to be a string whose first character is '0'. So "0x" passes, while a
// numeric 0, null, a missing key or an empty string fail.
TEST(Result, IsSuccessWhenResultBeginsWithZero) {
    struct Case {
        const char* body;
        bool success;
    } cases[] = {
        {R"({"result":"0"})", true},
        {R"({"result":"00"})", true},
        {R"({"result":"0x"})", true},
        {R"({"result":""})", false},
        {R"({"result":"1"})", false},
        {R"({"result":"-1"})", false},
        {R"({})", false},
        {R"({"result":0})", false},
        {R"({"result":null})", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        EXPECT_EQ(Make<Entity::Result>(c.body)->IsSuccess(), c.success);
    }
}

// The second GetMsg returns the same pointer as the first, so the text is converted once and kept.
// A missing "name" reads as empty text.
TEST(Result, MessageAndGiftNameAreConvertedOnceFromGbk) {
    // "体力不足" and "小礼包" in GBK.
    auto gift =
        Make<Entity::GiftResult>("{\"result\":\"-1\",\"msg\":\"\xCC\xE5\xC1\xA6\xB2\xBB\xD7\xE3\","
                                 "\"name\":\"\xD0\xA1\xC0\xF1\xB0\xFC\"}");
    const char16_t* msg = gift->GetMsg();
    EXPECT_EQ(Text(msg), u"体力不足");
    EXPECT_EQ(gift->GetMsg(), msg);
    EXPECT_EQ(Text(gift->GetName()), u"小礼包");
    EXPECT_EQ(Text(Make<Entity::GiftResult>("{}")->GetName()), u"");
}

// Numbers, booleans, arrays, objects, null and absent keys all read as "" and 0. " 42x" reads as
// 42: the leading space is skipped and the tail after the digits is dropped. The size check shows
// that asking for "absent" did not add a member.
TEST(TJson, NonStringMembersReadAsEmptyTextAndZero) {
    auto reply =
        Make<Entity::Result>(R"({"n":12,"b":true,"a":["1"],"o":{"x":"1"},"z":null,"s":" 42x"})");
    for (const char* key : {"n", "b", "a", "o", "z", "absent"}) {
        SCOPED_TRACE(key);
        EXPECT_EQ(reply->GetText(key), "");
        EXPECT_EQ(reply->GetInt(key), 0);
    }
    EXPECT_EQ(reply->GetInt("s"), 42);
    EXPECT_EQ(reply->Value()->size(), 6u); // reading added nothing to the document
}

// A "shifu" that is absent, null, {}, [], a string or a number gives an empty master. Only an
// object or array with content is non-empty, and reading "name" from an empty one must not add a
// key.
TEST(TJson, IsEmptyForNullEmptyContainersAndScalars) {
    struct Case {
        const char* shifu;
        bool empty;
    } cases[] = {
        {nullptr, true},           {"null", true},      {"{}", true},
        {"\"somebody\"", true},    {"12", true},        {"[]", true},
        {R"({"uin":"7"})", false}, {R"(["x"])", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shifu ? c.shifu : "absent");
        const std::string body =
            c.shifu ? std::string(R"({"shifu":)") + c.shifu + "}" : std::string("{}");
        auto info = Make<Entity::UserInfo>(body);
        Entity::BaseUserInfo* master = info->GetMaster();
        EXPECT_EQ(master->GetText("name"), "");
        EXPECT_EQ(master->IsEmpty(), c.empty); // still as it was after a read
    }
}

// Both getters return the same pointer on every call. Keys missing from the reply give an empty
// apprentice array, an empty master and a flag of '\0'.
TEST(UserInfo, SubEntitiesAreMadeOnceAndAbsentKeysGiveEmptyOnes) {
    auto info = Make<Entity::UserInfo>(R"({"baseinfo":{"lilian":"35"}})");
    Entity::BaseInfo* base = info->GetBaseInfo();
    EXPECT_EQ(info->GetBaseInfo(), base);
    EXPECT_EQ(base->GetInt("lilian"), 35);
    Entity::BaseUserInfoArray* apprentices = info->GetApprentices();
    EXPECT_EQ(info->GetApprentices(), apprentices);
    EXPECT_TRUE(apprentices->empty());
    EXPECT_TRUE(info->GetMaster()->IsEmpty());
    EXPECT_EQ(info->GetMaster()->GetFlag(), '\0');
}

// With a top-level array there are no keys to read, so every sub-entity is empty and the uin is 0.
// The array keeps its three elements.
TEST(UserInfo, SubEntitiesOfAReplyThatIsNotAnObjectAreEmpty) {
    auto info = Make<Entity::UserInfo>(R"(["not", "an", "object"])");
    EXPECT_TRUE(info->GetMaster()->IsEmpty());
    EXPECT_TRUE(info->GetApprentices()->empty());
    EXPECT_EQ(info->GetBaseInfo()->GetInt("sp"), 0);
    EXPECT_EQ(info->GetUin(), 0);
    EXPECT_EQ(info->Value()->size(), 3u);
}

// The uin is read as a JSON integer. A string, or 99999999999, which is above the int maximum of
// 2147483647, throws Json::LogicError instead of giving a value.
TEST(UserInfo, GetUinReadsAJsonInteger) {
    EXPECT_EQ(Make<Entity::UserInfo>("{}")->GetUin(), 0);
    EXPECT_EQ(Make<Entity::UserInfo>(R"({"uin":123456})")->GetUin(), 123456);
    EXPECT_THROW(Make<Entity::UserInfo>(R"({"uin":"x"})")->GetUin(), Json::LogicError);
    EXPECT_THROW(Make<Entity::UserInfo>(R"({"uin":99999999999})")->GetUin(), Json::LogicError);
}

// The flag is the first character of the "flag" text, so "10" gives '1'. Empty text or a missing
// key gives '\0'.
TEST(UserInfo, ApprenticeFlagIsTheFirstCharacter) {
    auto info = Make<Entity::UserInfo>(R"({"tudi":[{"flag":"0"},{"flag":"10"},{"flag":""},{}]})");
    Entity::BaseUserInfoArray& apprentices = *info->GetApprentices();
    ASSERT_EQ(apprentices.size(), 4u);
    EXPECT_EQ(apprentices[0]->GetFlag(), '0');
    EXPECT_EQ(apprentices[1]->GetFlag(), '1');
    EXPECT_EQ(apprentices[2]->GetFlag(), '\0');
    EXPECT_EQ(apprentices[3]->GetFlag(), '\0');
}

// A win is found only where the record holds "&Win:0". "Win:1", an empty record and a missing
// "string" are not wins.
TEST(FightResult, WinTestLooksForWin0) {
    struct Case {
        const char* body;
        bool win;
    } cases[] = {
        {R"({"string":"a=1&Win:0&Exp:12;"})", true},
        {R"({"string":"&Win:0"})", true},
        {R"({"string":"a=1&Win:1&Exp:12;"})", false},
        {R"({"string":""})", false},
        {R"({})", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        EXPECT_EQ(Make<Entity::FightResult>(c.body)->IsWin(), c.win);
    }
}

// The experience is the text between "&Exp:" and the next ';', at most four characters long, and
// only the first "&Exp:" counts, so "-3" wins over the later 9.
TEST(FightResult, ExperienceIsTheNumberOfAtMostFourCharactersBeforeSemicolon) {
    struct Case {
        const char* record;
        int experience;
    } good[] = {
        {"&Win:0&Exp:12;", 12},
        {"&Exp:1234;", 1234},
        {"x&Exp:-3;&Exp:9;", -3},
        {"&Exp:0;rest", 0},
    };
    for (const auto& c : good) {
        SCOPED_TRACE(c.record);
        auto fight = Make<Entity::FightResult>(std::string(R"({"string":")") + c.record + "\"}");
        EXPECT_EQ(fight->GetExperience(), c.experience);
    }
    struct Bad {
        const char* record;
        const char16_t* named;
    } bad[] = {
        {"&Exp:12345;", u""}, {"&Exp:;", u""},     {"&Exp:12", u""}, {"&Exp:", u""},
        {"&Exp:1a;", u"1a"},  {"&Exp: 1;", u" 1"}, {"&Win:0", u""},  {"", u""},
    };
    // Too long, empty or unterminated text throws with empty text; text that is not a number
    // throws carrying that text, such as "1a" or " 1".
    for (const auto& c : bad) {
        SCOPED_TRACE(c.record);
        auto fight = Make<Entity::FightResult>(std::string(R"({"string":")") + c.record + "\"}");
        try {
            fight->GetExperience();
            ADD_FAILURE() << "no conversion error";
        } catch (const EConvertError& e) {
            EXPECT_EQ(e.Text(), c.named);
        }
        // No "result" member exists here, so IsSuccess reads false; the call shows that the entity
        // can still be used after the throw.
        EXPECT_FALSE(fight->IsSuccess()); // the entity stays usable
    }
}

// With no "info" member the list is empty, so even uin 0 finds nothing.
TEST(FriendList, WithoutInfoHasNoFriendsAndFindsNobody) {
    auto list = Make<Entity::FriendList>(R"({"result":"0"})");
    EXPECT_TRUE(list->GetFriends()->empty());
    EXPECT_EQ(list->FindByUin(0), nullptr);
    EXPECT_EQ(list->FindByUin(100), nullptr);
}

// Each "uin" is read like atol: " 200" matches 200 and "300x" matches 300. Of the two 5s, the
// first (name "a") is returned, and GetFriends gives the same array on every call.
TEST(FriendList, FindByUinReadsUinAtolStyleAndTheFirstMatchWins) {
    auto list = Make<Entity::FriendList>(
        R"({"info":[{"uin":"100"},{"uin":" 200"},{"uin":"300x"},{"uin":"5","name":"a"},{"uin":"5","name":"b"}]})");
    Entity::FriendInfoArray& friends = *list->GetFriends();
    EXPECT_EQ(list->GetFriends(), &friends);
    EXPECT_EQ(list->FindByUin(200), friends[1]);
    EXPECT_EQ(list->FindByUin(300), friends[2]);
    EXPECT_EQ(list->FindByUin(5), friends[3]);
    EXPECT_EQ(list->FindByUin(400), nullptr);
}

// Disable stores "enable" as the string "0", so both GetInt and GetText see it. It adds the key
// where it was missing and leaves the non-object 7 as it is. The array's size and element pointers
// stay the same.
TEST(FriendInfo, DisableZeroesEnableAndKeepsTheArray) {
    auto list = Make<Entity::FriendList>(R"({"info":[{"uin":"1","enable":"1"},{"uin":"2"},7]})");
    Entity::FriendInfoArray& friends = *list->GetFriends();
    ASSERT_EQ(friends.size(), 3u);
    Entity::FriendInfo* first = friends[0];
    first->Disable();
    friends[1]->Disable();
    friends[2]->Disable(); // not an object: nothing to clear, nothing thrown
    EXPECT_EQ(first->GetInt("enable"), 0);
    EXPECT_EQ(first->GetText("enable"), "0");
    EXPECT_EQ(friends[1]->GetText("enable"), "0");
    EXPECT_EQ(list->GetFriends()->size(), 3u);
    EXPECT_EQ(friends[0], first);
}

// The name is converted on the first GetName and kept: after "name" is changed in the JSON, both
// the pointer and the text are as before.
TEST(FriendInfo, NameIsConvertedOnceIntoTheSameBuffer) {
    auto list = Make<Entity::FriendList>("{\"info\":[{\"name\":\"\xC0\xD6\xB6\xB7\"}]}");
    Entity::FriendInfo* item = (*list->GetFriends())[0];
    const char16_t* name = item->GetName();
    EXPECT_EQ(Text(name), u"乐斗");
    (*item->Value())["name"] = "changed";
    EXPECT_EQ(item->GetName(), name);
    EXPECT_EQ(Text(item->GetName()), u"乐斗");
}

// A friend list and a player-info reply as the game sends them: GBK names, numbers as strings.
TEST(Entities, RealisticGbkRepliesReadThroughTheEntities) {
    const std::string friends =
        "{\"result\":\"0\",\"info\":["
        "{\"uin\":\"10001\",\"name\":\"\xD0\xA1\xC3\xF7\",\"lilian\":\"52\",\"enable\":\"1\"},"
        "{\"uin\":\"123456\",\"name\":\"\xCE\xD2\xD7\xD4\xBC\xBA\",\"lilian\":\"50\",\"enable\":"
        "\"2\"},"
        "{\"uin\":\"10003\",\"name\":\"\xB0\xA2\xBB\xAA\",\"lilian\":\"49\",\"enable\":\"0\"}]}";
    // The three rows keep the order of the reply, and FindByUin(123456) finds the middle row,
    // whose lilian is 50.
    auto list = Make<Entity::FriendList>(friends);
    Entity::FriendInfoArray& rows = *list->GetFriends();
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(Text(rows[0]->GetName()), u"小明");
    EXPECT_EQ(Text(rows[1]->GetName()), u"我自己");
    EXPECT_EQ(Text(rows[2]->GetName()), u"阿华");
    EXPECT_EQ(rows[0]->GetInt("lilian"), 52);
    EXPECT_EQ(rows[2]->GetInt("enable"), 0);
    EXPECT_EQ(list->FindByUin(123456)->GetInt("lilian"), 50);

    const std::string visit =
        "{\"result\":\"0\",\"uin\":123456,\"baseinfo\":{\"name\":\"\xB4\xF3\xB0\xD7\xCD\xC3\","
        "\"lilian\":\"35\",\"exp\":\"200\",\"maxexp\":\"500\",\"sp\":\"80\",\"hp\":\"300\","
        "\"basehp\":\"320\",\"giftflag\":\"1\",\"expflag\":\"0\"},"
        "\"shifu\":{\"uin\":\"20001\",\"name\":\"\xCA\xA6\xB8\xB5\",\"level\":\"60\"},"
        "\"tudi\":[{\"flag\":\"0\",\"uin\":\"30001\",\"name\":\"\xCD\xBD\xB5\xDC\",\"level\":"
        "\"12\",\"get\":\"10\"}]}";
    // Here "uin" is a JSON number while the other fields are strings, as GetUin needs. hp minus
    // basehp is 300 - 320 = -20.
    auto info = Make<Entity::UserInfo>(visit);
    EXPECT_EQ(info->GetUin(), 123456);
    Entity::BaseInfo* pet = info->GetBaseInfo();
    // GetText gives the raw GBK bytes, so names read this way go through AnsiToUtf16 before they
    // are compared.
    EXPECT_EQ(KorvelSoft::AnsiToUtf16(pet->GetText("name")), u"大白兔");
    EXPECT_EQ(pet->GetInt("hp") - pet->GetInt("basehp"), -20);
    EXPECT_EQ(pet->GetInt("sp"), 80);
    EXPECT_FALSE(info->GetMaster()->IsEmpty());
    EXPECT_EQ(KorvelSoft::AnsiToUtf16(info->GetMaster()->GetText("name")), u"师傅");
    Entity::BaseUserInfo* apprentice = (*info->GetApprentices())[0];
    EXPECT_EQ(KorvelSoft::AnsiToUtf16(apprentice->GetText("name")), u"徒弟");
    EXPECT_EQ(apprentice->GetInt("get"), 10);
}
