#include "game/Entity.h"

#include <algorithm>

namespace Entity {

char BaseUserInfo::GetFlag() const {
    const std::string flag = GetText("flag");
    return flag.empty() ? '\0' : flag[0];
}

void FriendInfo::Disable() {
    // An element that is not an object (a reply of the wrong shape) has no "enable" to clear.
    if (Value()->isObject() || Value()->isNull()) {
        (*Value())["enable"] = "0";
    }
}

std::vector<BaseUserInfo*> UserInfo::ListedApprentices() {
    BaseUserInfoArray& all = *GetApprentices();
    if (all.empty() || all[0]->GetFlag() != '0') {
        return {};
    }
    return {all.begin(),
            all.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(3, all.size()))};
}

int UserInfo::GetUin() const {
    if (!Value()->isObject()) {
        return 0;
    }
    return Value()->get("uin", 0).asInt();
}

FriendInfo* FriendList::FindByUin(int uin) {
    for (FriendInfo* item : *GetFriends()) {
        if (item->GetInt("uin") == uin) {
            return item;
        }
    }
    return nullptr;
}

} // namespace Entity
