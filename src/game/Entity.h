// The game's reply entities: player info with the pet, master and apprentices; the friend list;
// the guild member list. Sub-entities are made on first access and live as long as the reply.
#pragma once

#include "game/Result.h"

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

    const char16_t* GetName() { return GetWideText("name", name_); }
    // Whether the player can fight this member now: "fight" is not 0.
    bool CanFight() const { return GetInt("fight") != 0; }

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

private:
    KorvelSoft::Common::TPointer<MemberInfoArray> members_;
};

} // namespace Entity
