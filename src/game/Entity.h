// SPDX-License-Identifier: GPL-3.0-or-later
// The game's reply entities: player info with the pet, master and apprentices; the friend list;
// the guild member list; the daily gifts, the sign-in and the task list. Sub-entities are made
// on first access and live as long as the reply.
#pragma once

#include "game/Result.h"

#include <iterator>
#include <optional>
#include <string_view>
#include <vector>

namespace Entity {

// The player's pet ("baseinfo" of the player-info reply).
class BaseInfo : public KorvelSoft::Json::TJson {
public:
    BaseInfo(::Json::Value* value, bool owner) : TJson(value, owner) {}
};

// The master ("shifu") or one apprentice ("tudi" element).
class BaseUserInfo : public KorvelSoft::Json::TJson {
public:
    BaseUserInfo(::Json::Value* value, bool owner) : TJson(value, owner) {}

    // The first character of "flag"; NUL when it is empty.
    char GetFlag() const;
};

// One friend, the player included.
class FriendInfo : public KorvelSoft::Json::TJson {
public:
    FriendInfo(::Json::Value* value, bool owner) : TJson(value, owner) {}

    const char16_t* GetName() { return GetWideText("name", name_); }
    // Marks the friend as fought in the cached document ("enable" becomes "0"); nothing is sent.
    void Disable();
    // Whether the player can fight this friend now: "enable" is not 0.
    bool IsUsable() const { return GetInt("enable") != 0; }

private:
    KorvelSoft::Common::TArrayPointer<char16_t> name_;
};

// One guild member.
class MemberInfo : public KorvelSoft::Json::TJson {
public:
    MemberInfo(::Json::Value* value, bool owner) : TJson(value, owner) {}

    // The "pos" of the guild's sparring opponents (not players) and of its guardian.
    static constexpr std::string_view SparringPos = "10";
    static constexpr std::string_view GuardianPos = "11";

    const char16_t* GetName() { return GetWideText("name", name_); }
    // Whether the player can fight this member now: "fight" is not 0.
    bool CanFight() const { return GetInt("fight") != 0; }
    // A sparring opponent of the guild ("pos" "10") that can be fought today ("fight" "1" or
    // "2"). Players and the guardian never are.
    bool IsSparringOpponent() const;
    // Marks the member as fought in the cached document ("fight" becomes "0"); nothing is sent.
    void Disable();

private:
    KorvelSoft::Common::TArrayPointer<char16_t> name_;
};

using FriendInfoArray = KorvelSoft::Json::TJsonArray<FriendInfo>;
using BaseUserInfoArray = KorvelSoft::Json::TJsonArray<BaseUserInfo>;
using MemberInfoArray = KorvelSoft::Json::TJsonArray<MemberInfo>;

// The player-info reply.
class UserInfo : public Result {
public:
    UserInfo(::Json::Value* value, bool owner) : Result(value, owner) {}

    // "uin" read as a JSON integer, 0 when absent. A "uin" that is not convertible to a 32-bit
    // integer raises the JSON library's exception (Json::LogicError).
    int GetUin() const;
    BaseInfo* GetBaseInfo() { return SubEntity(baseInfo_, "baseinfo"); }
    BaseUserInfoArray* GetApprentices() { return SubEntity(apprentices_, "tudi"); }
    // Whether there is a master is IsEmpty on the result (empty means none).
    BaseUserInfo* GetMaster() { return SubEntity(master_, "shifu"); }
    // The apprentices the game counts: the first three, and only when the first one's flag is
    // "0"; otherwise none, whatever the later ones hold.
    std::vector<BaseUserInfo*> ListedApprentices();

private:
    KorvelSoft::Common::TPointer<BaseInfo> baseInfo_;
    KorvelSoft::Common::TPointer<BaseUserInfoArray> apprentices_;
    KorvelSoft::Common::TPointer<BaseUserInfo> master_;
};

// The friend-list reply.
class FriendList : public Result {
public:
    FriendList(::Json::Value* value, bool owner) : Result(value, owner) {}

    FriendInfoArray* GetFriends() { return SubEntity(friends_, "info"); }
    // The first friend whose "uin" reads as uin, or null.
    FriendInfo* FindByUin(int uin);

private:
    KorvelSoft::Common::TPointer<FriendInfoArray> friends_;
};

// The guild member-list reply.
class MemberList : public Result {
public:
    MemberList(::Json::Value* value, bool owner) : Result(value, owner) {}

    MemberInfoArray* GetMembers() { return SubEntity(members_, "list"); }
    // The game's answer for a player in no guild: a "msg" beginning with "很抱歉".
    bool SaysNoGuild();

private:
    KorvelSoft::Common::TPointer<MemberInfoArray> members_;
};

// One of the daily gifts of the "cmd=dailygift" reply: its "status" ("0" while it can be drawn)
// and the "key" that draws it.
class DailyGift : public KorvelSoft::Json::TJson {
public:
    DailyGift(::Json::Value* value, bool owner) : TJson(value, owner) {}

    bool CanDraw() const { return GetText("status") == "0"; }
};

// The "cmd=dailygift" reply: up to four gifts under fixed names.
class DailyGiftList : public Result {
public:
    DailyGiftList(::Json::Value* value, bool owner) : Result(value, owner) {}

    // The gifts' names in the reply, in the order they are drawn.
    static constexpr const char* Names[] = {"login", "meridian", "daren", "wuzitianshu"};
    static constexpr std::size_t Count = std::size(Names);

    // The gift under Names[index]; null when the reply has no object under that name.
    DailyGift* GetGift(std::size_t index);

private:
    KorvelSoft::Common::TPointer<DailyGift> gifts_[Count];
};

// The sign-in reply ("cmd=award&op=1&type=0"): "ret" 0 for today's claim, -1 when the player has
// signed in today already, and two texts that say what the sign-in brought.
class AwardResult : public Result {
public:
    AwardResult(::Json::Value* value, bool owner) : Result(value, owner) {}

    static constexpr int Signed = 0;
    static constexpr int AlreadySigned = -1;

    // "ret" as a JSON integer or as a text of digits; none when it is absent or neither.
    std::optional<int> GetRet() const;
    const char16_t* GetContinueLogin() { return GetWideText("ContinueLogin", continueLogin_); }
    const char16_t* GetDailyAward() { return GetWideText("DailyAward", dailyAward_); }

private:
    KorvelSoft::Common::TArrayPointer<char16_t> continueLogin_;
    KorvelSoft::Common::TArrayPointer<char16_t> dailyAward_;
};

// One task of the task list: "id", "title", "status", "gift", "desc".
class TaskInfo : public KorvelSoft::Json::TJson {
public:
    TaskInfo(::Json::Value* value, bool owner) : TJson(value, owner) {}

    // The status of a finished task whose reward waits to be claimed.
    static constexpr std::string_view RewardWaiting = "3";

    bool RewardWaits() const { return GetText("status") == RewardWaiting; }
    const char16_t* GetTitle() { return GetWideText("title", title_); }

private:
    KorvelSoft::Common::TArrayPointer<char16_t> title_;
};

using TaskInfoArray = KorvelSoft::Json::TJsonArray<TaskInfo>;

// The task-list reply ("cmd=task&sub=1").
class TaskList : public Result {
public:
    TaskList(::Json::Value* value, bool owner) : Result(value, owner) {}

    TaskInfoArray* GetTasks() { return SubEntity(tasks_, "tasklist"); }

private:
    KorvelSoft::Common::TPointer<TaskInfoArray> tasks_;
};

} // namespace Entity
