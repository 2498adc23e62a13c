// SPDX-License-Identifier: GPL-3.0-or-later
#include "session/PlayerPanel.h"

#include "platform/Format.h"
#include "platform/Text.h"

namespace {

// A key's text in a reply: its ANSI bytes as UTF-16.
std::u16string TextOf(const KorvelSoft::Json::TJson& json, const char* key) {
    // GetText yields ANSI bytes; converting them lets Chinese names show correctly in the UTF-16
    // panel.
    return KorvelSoft::AnsiToUtf16(json.GetText(key));
}

std::u16string AttributeText(const Entity::BaseInfo& base, const char* key, const char* baseKey) {
    // The bonus is computed in long long so that subtracting two ints cannot overflow. The value
    // and its base appear as the reply's own texts. For example, hp 350 and basehp 300 give "350
    // (300+50)".
    const long long bonus = static_cast<long long>(base.GetInt(key)) - base.GetInt(baseKey);
    return KorvelSoft::Format(u"%s (%s+%i)", TextOf(base, key), TextOf(base, baseKey), bonus);
}

std::u16string PupilText(const Entity::BaseUserInfo& user) {
    return KorvelSoft::Format(u"%s (Lv%s)", TextOf(user, "name"), TextOf(user, "level"));
}

} // namespace

PlayerPanel PanelOf(Entity::UserInfo& info) {
    PlayerPanel panel;
    const int uin = info.GetUin();
    const Entity::BaseInfo& base = *info.GetBaseInfo();
    panel.name = KorvelSoft::Format(u"%s (%i)", TextOf(base, "name"), uin);
    // Experience within the level is exp minus beginexp, and the shown total adds maxexp to it.
    // For example, exp 1200, beginexp 1000 and maxexp 300 give "(200/500)".
    const long long exp = static_cast<long long>(base.GetInt("exp")) - base.GetInt("beginexp");
    panel.level = KorvelSoft::Format(u"Lv%i (%i/%i)", base.GetInt("lilian"), exp,
                                     exp + base.GetInt("maxexp"));
    panel.stamina = KorvelSoft::Format(u"%i/80", base.GetInt("sp"));
    panel.health = AttributeText(base, "hp", "basehp");
    panel.strength = AttributeText(base, "strong", "basestrong");
    panel.agility = AttributeText(base, "minjie", "baseminjie");
    panel.speed = AttributeText(base, "speed", "basespeed");

    // A master whose entry is empty leaves panel.master as an empty string.
    if (const Entity::BaseUserInfo& master = *info.GetMaster(); !master.IsEmpty()) {
        panel.master = PupilText(master);
    }
    const std::vector<Entity::BaseUserInfo*> apprentices = info.ListedApprentices();
    // Apprentice slots beyond those listed keep their empty strings.
    for (std::size_t i = 0; i < apprentices.size(); ++i) {
        panel.apprentices[i] = PupilText(*apprentices[i]);
    }
    panel.giftClaimable = GiftClaimable(info);
    panel.experienceClaimable = ExperienceClaimable(info);
    return panel;
}

bool GiftClaimable(Entity::UserInfo& info) {
    return info.GetBaseInfo()->GetInt("giftflag") != 0;
}

bool ExperienceClaimable(Entity::UserInfo& info) {
    // The experience button needs both a listed apprentice and a non-zero "expflag"; either one
    // alone leaves it disabled.
    return !info.ListedApprentices().empty() && info.GetBaseInfo()->GetInt("expflag") != 0;
}
