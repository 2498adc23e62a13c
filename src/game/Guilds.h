// SPDX-License-Identifier: GPL-3.0-or-later
// The replies of the escort ("cmd=cargo": the player's cart, its refreshes, the carts passing by
// and the interceptions' feed) and of the guild's mine ("cmd=factionmine": its state and its
// fight records).
#pragma once

#include "game/Climbs.h"
#include "game/Result.h"

#include <json/value.h>

#include <charconv>
#include <optional>
#include <string>
#include <string_view>

namespace Entity {

// The escort's state ("cmd=cargo").
class Cargo : public Result {
public:
    Cargo(::Json::Value* value, bool owner) : Result(value, owner) {}

    // The player's cart has arrived and its reward waits ("escort_state" "1", "to_account" "2").
    bool RewardWaiting() const {
        return GetText("escort_state") == "1" && GetText("to_account") == "2";
    }
    // Carts escorted today; none when unreadable.
    std::optional<int> Escorted() const { return SmallNumber(GetText("convey_count")); }
    // Carts intercepted today; none when unreadable.
    std::optional<int> Intercepted() const { return SmallNumber(GetText("looted_count")); }
};

// The cart about to be escorted ("cmd=cargo&op=7", and each refresh "op=8").
class CargoCar : public Result {
public:
    CargoCar(::Json::Value* value, bool owner) : Result(value, owner) {}

    // Free refreshes left; none when unreadable.
    std::optional<int> FreeRefreshes() const { return SmallNumber(GetText("reselect_times")); }
    // A refresh costs nothing only while free ones are left and the cart is the plainest
    // ("car_lvl" "0"); a refresh of a better cart, or one past the free ones, costs.
    bool RefreshIsFree() const {
        const std::optional<int> left = FreeRefreshes();
        return left && *left > 0 && GetText("car_lvl") == "0";
    }
};

// A cart passing by ("passerbys": "passerby_uin", "escort_npc_name").
class Passerby : public KorvelSoft::Json::TJson {
public:
    Passerby(::Json::Value* value, bool owner) : TJson(value, owner) {}

    // The escorting player's QQ number; none when it is no positive number.
    std::optional<int> Uin() const {
        const std::string text = GetText("passerby_uin");
        int uin = 0;
        const auto [end, failed] = std::from_chars(text.data(), text.data() + text.size(), uin);
        if (text.empty() || failed != std::errc() || end != text.data() + text.size() || uin <= 0) {
            return std::nullopt;
        }
        return uin;
    }
    const char16_t* GetName() { return GetWideText("escort_npc_name", name_); }

private:
    KorvelSoft::Common::TArrayPointer<char16_t> name_;
};

using PasserbyArray = KorvelSoft::Json::TJsonArray<Passerby>;

// The carts passing by ("cmd=cargo&op=3").
class Passerbys : public Result {
public:
    Passerbys(::Json::Value* value, bool owner) : Result(value, owner) {}

    PasserbyArray* GetPasserbys() { return SubEntity(passerbys_, "passerbys"); }

private:
    KorvelSoft::Common::TPointer<PasserbyArray> passerbys_;
};

// One entry of the escort's feed ("feeds": "desc").
class Feed : public KorvelSoft::Json::TJson {
public:
    Feed(::Json::Value* value, bool owner) : TJson(value, owner) {}

    const char16_t* GetDesc() { return GetWideText("desc", desc_); }

private:
    KorvelSoft::Common::TArrayPointer<char16_t> desc_;
};

using FeedArray = KorvelSoft::Json::TJsonArray<Feed>;

// The escort's feed, newest first ("cmd=cargo&op=4").
class CargoFeeds : public Result {
public:
    CargoFeeds(::Json::Value* value, bool owner) : Result(value, owner) {}

    // The newest entry, the last fight's; null when the feed is empty.
    Feed* Newest() {
        FeedArray* feeds = SubEntity(feeds_, "feeds");
        return feeds->empty() ? nullptr : (*feeds)[0];
    }

private:
    KorvelSoft::Common::TPointer<FeedArray> feeds_;
};

// The guild's mine ("cmd=factionmine").
class Mine : public Result {
public:
    // The floors and modes a mine can be opened on; the first of each is the default.
    static constexpr int Floors = 5;
    static constexpr int Modes = 3;

    Mine(::Json::Value* value, bool owner) : Result(value, owner) {}

    // The player may open the mine ("privilege_granted" "1").
    bool MayOpen() const { return GetText("privilege_granted") == "1"; }
    // A reward of the mine's ranking waits ("reward_rank" "1").
    bool RewardWaiting() const { return GetText("reward_rank") == "1"; }
    // Fights fought today; none when unreadable.
    std::optional<int> Fights() const { return SmallNumber(GetText("fight_times")); }
    // The floor open now, 0 for none; none when unreadable.
    std::optional<int> Floor() const { return SmallNumber(GetText("current_dungeon_floor")); }

    // The floor and the mode to open: the chosen one (0 for none), the first when it is none or
    // out of range.
    static int FloorFor(int chosen) { return chosen >= 1 && chosen <= Floors ? chosen : 1; }
    static int ModeFor(int chosen) { return chosen >= 1 && chosen <= Modes ? chosen : 1; }
};

// One entry of the mine's fight records ("records": "repid", "desc").
class MineRecord : public KorvelSoft::Json::TJson {
public:
    MineRecord(::Json::Value* value, bool owner) : TJson(value, owner) {}

    std::string RepId() const { return GetText("repid"); }
    const char16_t* GetDesc() { return GetWideText("desc", desc_); }

private:
    KorvelSoft::Common::TArrayPointer<char16_t> desc_;
};

using MineRecordArray = KorvelSoft::Json::TJsonArray<MineRecord>;

// The mine's fight records ("cmd=factionmine&op=record").
class MineRecords : public Result {
public:
    MineRecords(::Json::Value* value, bool owner) : Result(value, owner) {}

    // The entry of the fight repid; null when none is its.
    MineRecord* Of(std::string_view repid) {
        if (repid.empty()) {
            return nullptr;
        }
        for (MineRecord* record : *SubEntity(records_, "records")) {
            if (record->RepId() == repid) {
                return record;
            }
        }
        return nullptr;
    }

private:
    KorvelSoft::Common::TPointer<MineRecordArray> records_;
};

} // namespace Entity
