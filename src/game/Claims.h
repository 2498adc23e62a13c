// SPDX-License-Identifier: GPL-3.0-or-later
// Replies of the free daily claims: the wish, the wish's reward and the calendar. Their numbers
// are texts, as the game sends them.
#pragma once

#include "game/Result.h"

namespace Entity {

// "cmd=wish&sub=1": whether the wish's chest can be claimed ("canchest" "1") and where today's
// wish stands ("fb": "1" its reward waits, "2" not made yet, "3" and "4" nothing to do).
class Wish : public Result {
public:
    Wish(::Json::Value* value, bool owner) : Result(value, owner) {}

    bool CanClaimChest() const { return GetText("canchest") == "1"; }
    std::string GetStage() const { return GetText("fb"); }
};

// "cmd=wish&sub=3": what the wish brought, name and count.
class WishReward : public Result {
public:
    WishReward(::Json::Value* value, bool owner) : Result(value, owner) {}

    const char16_t* GetName() { return GetWideText("name", name_); }
    const char16_t* GetCount() { return GetWideText("num", count_); }

private:
    KorvelSoft::Common::TArrayPointer<char16_t> name_;
    KorvelSoft::Common::TArrayPointer<char16_t> count_;
};

// "cmd=calender": whether the calendar's task reward waits ("taskStatus" "1"); and, for
// "op=viewfate", the divinations left ("num") and the fate already read ("fate").
class Calendar : public Result {
public:
    Calendar(::Json::Value* value, bool owner) : Result(value, owner) {}

    std::string GetTaskStatus() const { return GetText("taskStatus"); }
    bool CanDivine() const {
        const std::string left = GetText("num");
        return !left.empty() && left != "0" && GetText("fate").empty();
    }
};

} // namespace Entity
