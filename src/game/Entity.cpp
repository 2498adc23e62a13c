// SPDX-License-Identifier: GPL-3.0-or-later
#include "game/Entity.h"

#include "platform/Text.h"

#include <algorithm>

namespace Entity {

char BaseUserInfo::GetFlag() const {
    const std::string flag = GetText("flag");
    return flag.empty() ? '\0' : flag[0];
}

// operator[] on a null value turns it into an object, so a null element gains an "enable" of "0";
// an array or any other scalar is left unchanged.
void FriendInfo::Disable() {
    // An element that is not an object (a reply of the wrong shape) has no "enable" to clear.
    if (Value()->isObject() || Value()->isNull()) {
        (*Value())["enable"] = "0";
    }
}

// The returned pointers point into the apprentice array, which still owns them, so they are valid
// only while this reply lives.
std::vector<BaseUserInfo*> UserInfo::ListedApprentices() {
    BaseUserInfoArray& all = *GetApprentices();
    if (all.empty() || all[0]->GetFlag() != '0') {
        return {};
    }
    // min keeps the end inside the array: two apprentices give both, five give the first three.
    return {all.begin(),
            all.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(3, all.size()))};
}

bool MemberInfo::IsSparringOpponent() const {
    const std::string fight = GetText("fight");
    return GetText("pos") == SparringPos && (fight == "1" || fight == "2");
}

void MemberInfo::Disable() {
    if (Value()->isObject() || Value()->isNull()) {
        (*Value())["fight"] = "0";
    }
}

// Compares by prefix, so any wording after "很抱歉" still counts; an empty "msg" gives false.
bool MemberList::SaysNoGuild() {
    return std::u16string_view(GetMsg()).starts_with(u"很抱歉");
}

// The index check comes before Names[index] so an index of Count or more never reads past the
// array.
DailyGift* DailyGiftList::GetGift(std::size_t index) {
    if (index >= Count) {
        return nullptr;
    }
    const ::Json::Value* gift = Find(Names[index]);
    // Find is checked first because SubEntity would add an absent name to the document as null.
    // Only an object under the name is made into an entity, which is then cached in gifts_[index].
    if (gift == nullptr || !gift->isObject()) {
        return nullptr;
    }
    return SubEntity(gifts_[index], Names[index]);
}

std::optional<int> AwardResult::GetRet() const {
    const ::Json::Value* ret = Find("ret");
    if (ret == nullptr) {
        return std::nullopt;
    }
    // isInt holds only for a number that fits an int; a real, a bool or an out-of-range number
    // falls through and gives none.
    if (ret->isInt()) {
        return ret->asInt();
    }
    if (!ret->isString()) {
        return std::nullopt;
    }
    // Only a whole number counts: "0", "-1"; anything else is no answer.
    try {
        return KorvelSoft::StrToInt(KorvelSoft::AnsiToUtf16(GetText("ret")));
    } catch (const KorvelSoft::EConvertError&) {
        return std::nullopt;
    }
}

// A value that is not an object gives 0 before get is reached.
int UserInfo::GetUin() const {
    if (!Value()->isObject()) {
        return 0;
    }
    return Value()->get("uin", 0).asInt();
}

FriendInfo* FriendList::FindByUin(int uin) {
    for (FriendInfo* item : *GetFriends()) {
        // GetInt reads the text atol-style, so a friend whose "uin" is absent reads as 0 and
        // matches a uin of 0.
        if (item->GetInt("uin") == uin) {
            return item;
        }
    }
    return nullptr;
}

} // namespace Entity
