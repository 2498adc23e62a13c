// SPDX-License-Identifier: GPL-3.0-or-later
// The replies of the free daily activities that carry more than a flag: the login gifts
// ("cmd=newAct&subtype=49"), the guild's daily tasks ("cmd=factiontask&sub=1") and the day's
// liveness ("cmd=liveness").
#pragma once

#include "game/Result.h"

#include <json/value.h>

#include <optional>
#include <string>

namespace Entity {

class LoginGifts : public Result {
public:
    LoginGifts(::Json::Value* value, bool owner) : Result(value, owner) {}

    // The index of the first gift of the list key ("free", "pay") that can be claimed (the
    // number 1; 2 is claimed, 3 locked): -1 when none can; none when the list is absent or not
    // an array of numbers.
    std::optional<int> FirstClaimable(const char* key) const {
        const ::Json::Value* list = Find(key);
        if (list == nullptr || !list->isArray()) {
            return std::nullopt;
        }
        int first = -1;
        for (::Json::ArrayIndex i = 0; i < list->size(); ++i) {
            const ::Json::Value& gift = (*list)[i];
            if (!gift.isInt()) {
                return std::nullopt;
            }
            if (first < 0 && gift.asInt() == 1) {
                first = static_cast<int>(i);
            }
        }
        return first;
    }
};

// One of the guild's daily tasks: "state" "0" open, "1" done with its reward waiting.
class GuildTask : public KorvelSoft::Json::TJson {
public:
    GuildTask(::Json::Value* value, bool owner) : TJson(value, owner) {}

    std::string GetId() const { return GetText("id"); }
    std::string GetState() const { return GetText("state"); }
    const char16_t* GetName() { return GetWideText("name", name_); }

private:
    KorvelSoft::Common::TArrayPointer<char16_t> name_;
};

using GuildTaskArray = KorvelSoft::Json::TJsonArray<GuildTask>;

class GuildTaskList : public Result {
public:
    GuildTaskList(::Json::Value* value, bool owner) : Result(value, owner) {}

    // The tasks; an empty list when the reply has none.
    GuildTaskArray* GetTasks() { return SubEntity(tasks_, "array"); }

private:
    KorvelSoft::Common::TPointer<GuildTaskArray> tasks_;
};

class Liveness : public Result {
public:
    // The four liveness gifts, and the liveness each opens at.
    static constexpr int Gifts = 4;
    static constexpr int Thresholds[Gifts] = {20, 50, 80, 115};

    Liveness(::Json::Value* value, bool owner) : Result(value, owner) {}

    // The day's liveness: the number before "/" of "liveness" ("T/Y", or "T" alone); none
    // when that is no number.
    std::optional<int> Today() const {
        const std::string text = GetText("liveness");
        const std::string number = text.substr(0, text.find('/'));
        if (number.empty() || number.size() > 6 ||
            number.find_first_not_of("0123456789") != std::string::npos) {
            return std::nullopt;
        }
        return std::stoi(number);
    }

    // Whether the record of the gifts claimed is readable: 32 characters.
    bool HasMarks() const { return GetText("giftmarkseq").size() == 32; }

    // Gift gift (1 to Gifts) is open to claim: the liveness reaches its threshold and the
    // record marks it unclaimed ('0').
    bool Claimable(int gift, int today) const {
        return HasMarks() && today >= Thresholds[gift - 1] &&
               GetText("giftmarkseq")[static_cast<std::size_t>(gift)] == '0';
    }

    // The guild's share of liveness; empty for a player in no guild.
    bool HasGuildLiveness() const { return !GetText("facLiveness").empty(); }
};

} // namespace Entity
