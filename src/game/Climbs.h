// SPDX-License-Identifier: GPL-3.0-or-later
// The replies of the daily climbs: the tower ("cmd=towerfight"), its shares ("cmd=shareinfo")
// and its fight records, the zodiac dungeon ("cmd=zodiacdungeon") and the misty stages
// ("cmd=misty").
#pragma once

#include "game/Result.h"

#include <json/value.h>

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>

namespace Entity {

// A whole non-negative number of at most six digits; none for anything else.
inline std::optional<int> SmallNumber(std::string_view text) {
    if (text.empty() || text.size() > 6 ||
        text.find_first_not_of("0123456789") != std::string_view::npos) {
        return std::nullopt;
    }
    return std::stoi(std::string(text));
}

// The tower's state ("cmd=towerfight&type=3").
class TowerState : public Result {
public:
    // A wait between two floors lasts this long at most, and this long when the reply does not
    // say how long it is.
    static constexpr int LongestWait = 15;
    static constexpr int UnknownWait = 10;

    TowerState(::Json::Value* value, bool owner) : Result(value, owner) {}

    // "1" a run can go on, "2" lost, "3" cleared.
    std::string Status() const { return GetText("status"); }
    // Today's free attempt is used ("0/1"), or the count of attempts left cannot be read.
    bool FreeAttemptUsed() const {
        const std::string left = GetText("day_left_times");
        const std::optional<int> count =
            SmallNumber(std::string_view(left).substr(0, left.find('/')));
        return !count || *count == 0;
    }
    // The floor the run has reached; 0 when no run is under way, none when unreadable.
    std::optional<int> Floor() const { return SmallNumber(GetText("cur_layer")); }
    // Seconds to wait before the next floor (the game spells the key "left_fihgt_time").
    int WaitSeconds() const {
        const std::optional<int> wait = SmallNumber(GetText("left_fihgt_time"));
        return wait ? std::min(*wait, LongestWait) : UnknownWait;
    }
};

// One entry of a fight record list ("info": "url" and "desc"), as the tower's ("type=4").
class FightRecord : public KorvelSoft::Json::TJson {
public:
    FightRecord(::Json::Value* value, bool owner) : TJson(value, owner) {}

    // Whether the record's address names this fight: its "repid" parameter is repid.
    bool Names(std::string_view repid) const {
        const std::string url = GetText("url");
        for (std::size_t at = url.find("repid="); at != std::string::npos;
             at = url.find("repid=", at + 1)) {
            if (at != 0 && url[at - 1] != '?' && url[at - 1] != '&') {
                continue;
            }
            const std::size_t from = at + 6;
            const std::size_t end = url.find('&', from);
            if (std::string_view(url).substr(from, end - from) == repid) {
                return true;
            }
        }
        return false;
    }
    const char16_t* GetDesc() { return GetWideText("desc", desc_); }

private:
    KorvelSoft::Common::TArrayPointer<char16_t> desc_;
};

using FightRecordArray = KorvelSoft::Json::TJsonArray<FightRecord>;

class FightRecords : public Result {
public:
    FightRecords(::Json::Value* value, bool owner) : Result(value, owner) {}

    // The entry of the fight repid; null when none names it.
    FightRecord* Of(std::string_view repid) {
        if (repid.empty()) {
            return nullptr;
        }
        for (FightRecord* record : *SubEntity(records_, "info")) {
            if (record->Names(repid)) {
                return record;
            }
        }
        return nullptr;
    }

private:
    KorvelSoft::Common::TPointer<FightRecordArray> records_;
};

// One entry of the share list ("share_infos_"): a share ("shareType", "canShare") or, at the
// end, a share's gift ("giftType", "getAward").
class Share : public KorvelSoft::Json::TJson {
public:
    Share(::Json::Value* value, bool owner) : TJson(value, owner) {}

    std::optional<int> Type() const { return SmallNumber(GetText("shareType")); }
    bool CanShare() const { return GetText("canShare") == "1"; }
    std::optional<int> GiftType() const { return SmallNumber(GetText("giftType")); }
    bool GiftWaiting() const { return GetText("getAward") == "1"; }
};

using ShareArray = KorvelSoft::Json::TJsonArray<Share>;

class ShareList : public Result {
public:
    ShareList(::Json::Value* value, bool owner) : Result(value, owner) {}

    ShareArray* GetShares() { return SubEntity(shares_, "share_infos_"); }
    // The gifts of today's shares are claimed already ("share_done" other than "0").
    bool GiftsDone() const { return GetText("share_done") != "0"; }

private:
    KorvelSoft::Common::TPointer<ShareArray> shares_;
};

// The zodiac dungeon ("cmd=zodiacdungeon&op=query").
class Zodiac : public Result {
public:
    Zodiac(::Json::Value* value, bool owner) : Result(value, owner) {}

    // Today's sweeps left ("0" or "1"); none when unreadable.
    std::optional<int> SweepsLeft() const { return SmallNumber(GetText("left_challenge_times")); }
    // The highest scene open; none when unreadable or 0.
    std::optional<int> MaxScene() const {
        const std::optional<int> scene = SmallNumber(GetText("max_scene_id"));
        return scene && *scene > 0 ? scene : std::nullopt;
    }
    // The scene to sweep: the chosen one (0 for none) up to the highest open.
    std::optional<int> SceneFor(int chosen) const {
        const std::optional<int> most = MaxScene();
        if (!most) {
            return std::nullopt;
        }
        return chosen > 0 ? std::min(chosen, *most) : *most;
    }
};

// One of the misty stages' boxes ("box_mark": "id", "status" "0" waiting to be claimed).
class MistyBox : public KorvelSoft::Json::TJson {
public:
    MistyBox(::Json::Value* value, bool owner) : TJson(value, owner) {}

    std::optional<int> Id() const { return SmallNumber(GetText("id")); }
    bool Waiting() const { return GetText("status") == "0"; }
};

using MistyBoxArray = KorvelSoft::Json::TJsonArray<MistyBox>;

// The misty stages ("cmd=misty").
class Misty : public Result {
public:
    Misty(::Json::Value* value, bool owner) : Result(value, owner) {}

    // Today's attempt is used ("challenge_times" "0/1").
    bool AttemptUsed() const {
        const std::string times = GetText("challenge_times");
        return times.substr(0, times.find('/')) == "0";
    }
    // The stage to enter: the chosen one (0 for none) up to the last open, the lower of
    // "stage_num" and "max_stage"; none when those cannot be read.
    std::optional<int> StageFor(int chosen) const {
        const std::optional<int> count = SmallNumber(GetText("stage_num"));
        const std::optional<int> most = SmallNumber(GetText("max_stage"));
        if (!count || !most || std::min(*count, *most) < 1) {
            return std::nullopt;
        }
        const int last = std::min(*count, *most);
        return chosen > 0 ? std::min(chosen, last) : last;
    }
    MistyBoxArray* GetBoxes() { return SubEntity(boxes_, "box_mark"); }

private:
    KorvelSoft::Common::TPointer<MistyBoxArray> boxes_;
};

} // namespace Entity
