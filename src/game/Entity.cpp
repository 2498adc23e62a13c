#include "game/Entity.h"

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
