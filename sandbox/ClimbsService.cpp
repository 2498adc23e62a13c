// SPDX-License-Identifier: GPL-3.0-or-later
// The sandbox's climbs: the tower, where a run starts on the day's one free attempt and goes
// floor by floor until the pet loses (at the state's towerLoseAt) or clears floor 100, and where
// a revive or any other type is refused; the shares, one a day, whose gift is claimed once; the
// zodiac dungeon, one sweep a day of a scene open; and the misty stages, one attempt a day, whose
// third fight is lost and whose two waiting boxes are claimed once.
#include "Service.h"

#include "ServiceReplies.h"

namespace KorvelSoft::Sandbox {
namespace {

// The floor whose win ends a run as cleared (status 3), unless towerLoseAt is reached on or before
// it, since a loss is checked first.
constexpr int TowerTop = 100;
// The share types the game offers, and how many shares a day it takes.
constexpr int ShareTypes[] = {1, 2};
// Compared with the size of the shared set, so once either type is shared, neither type can be
// shared again that day.
constexpr std::size_t SharesPerDay = 1;
// The misty stages: how many there are, the last open to the world's pets, and the fight of a
// stage that earns no points (lost).
constexpr int MistyStageCount = 5;
constexpr int MistyMaxStage = 3;
// Counted from 1 in each entered stage: fights 1 and 2 earn points, and the third and any later
// one are lost.
constexpr int MistyLoseAt = 3;

} // namespace

// Dispatches on type: 3 reports the run, 0 fights the next floor, 7 closes a finished run and 4
// lists the fight records. towerStatus is 1 while a run may go on, 2 after a loss and 3 after
// clearing the top.
std::string Service::TowerFight(std::int32_t uin, const Target& target) {
    Climbs& day = state_.at(uin).climbs;
    const std::string type = target.Param("type").value_or("");
    // The wait is reported only while the run has floors behind it.
    if (type == "3") {
        Json::Value reply = Outcome("0", "");
        reply["status"] = Digits(day.towerStatus);
        reply["day_left_times"] = day.towerFree ? "1/1" : "0/1";
        reply["left_fihgt_time"] = Digits(day.towerFloor > 0 ? options_.towerWaitSeconds : 0);
        reply["cur_layer"] = Digits(day.towerFloor);
        return WriteJson(reply);
    }
    if (type == "0") {
        if (day.towerStatus != 1) {
            return WriteJson(Outcome("-1", "本次挑战已结束"));
        }
        // Only a run's first floor spends the day's free attempt; later floors of the same run
        // need nothing.
        if (day.towerFloor == 0) {
            if (!day.towerFree) {
                return WriteJson(Outcome("-1", "今日免费挑战次数已用完，需要斗豆"));
            }
            day.towerFree = false;
        }
        ++day.towerFloor;
        // With towerLoseAt 4, floors 1 to 3 are won and floor 4 is lost, leaving status 2; if
        // towerLoseAt were above 100, winning floor 100 would give status 3.
        const bool lost = day.towerFloor >= day.towerLoseAt;
        day.towerRecords.push_back((lost ? "您败给了斗神塔第" : "您战胜了斗神塔第") +
                                   Digits(day.towerFloor) + "层守卫");
        day.towerStatus = lost ? 2 : day.towerFloor >= TowerTop ? 3 : 1;
        SaveState();
        Json::Value reply = Outcome("0", "挑战斗神塔第" + Digits(day.towerFloor) + "层");
        // repid is the 1-based position of the record just added, the same number the type 4 list
        // gives that fight.
        reply["repid"] = Digits(static_cast<std::int64_t>(day.towerRecords.size()));
        return WriteJson(reply);
    }
    if (type == "7") {
        if (day.towerStatus == 1) {
            return WriteJson(Outcome("-1", "挑战尚未结束"));
        }
        // Resets floor and status but not towerFree or the records, so a new run on the same day
        // is refused at floor 0 once the free attempt is spent, and the list keeps every fight.
        day.towerStatus = 1;
        day.towerFloor = 0;
        SaveState();
        return WriteJson(Outcome("0", "本次挑战结束"));
    }
    if (type == "4") {
        Json::Value reply = Outcome("0", "");
        Json::Value& info = reply["info"];
        info = Json::Value(Json::arrayValue);
        // Records come out in fight order, each linked by its 1-based index.
        for (std::size_t i = 0; i < day.towerRecords.size(); ++i) {
            Json::Value record(Json::objectValue);
            record["url"] = "/cgi-bin/petpk?cmd=view&kind=2&sub=2&repid=" +
                            Digits(static_cast<std::int64_t>(i + 1));
            record["desc"] = day.towerRecords[i];
            info.append(record);
        }
        return WriteJson(reply);
    }
    // The revive (type=2) and whatever else: this sandbox sells nothing.
    return WriteJson(Outcome("-1", "斗豆不足"));
}

// Subtypes 3 and 4 only read: 3 lists whether each share type can still be shared, and 4 whether
// the single gift waits. Subtype 1 records a share and 2 claims the gift.
std::string Service::ShareInfo(std::int32_t uin, const Target& target) {
    Climbs& day = state_.at(uin).climbs;
    const std::string subtype = target.Param("subtype").value_or("");
    if (subtype == "3" || subtype == "4") {
        Json::Value reply = Outcome("0", "");
        Json::Value& list = reply["share_infos_"];
        list = Json::Value(Json::arrayValue);
        if (subtype == "3") {
            for (const int type : ShareTypes) {
                Json::Value share(Json::objectValue);
                share["shareType"] = Digits(type);
                share["canShare"] = day.shared.contains(type) ? "0" : "1";
                list.append(share);
            }
        } else {
            reply["share_done"] = day.shareGifts ? "1" : "0";
            Json::Value gift(Json::objectValue);
            gift["giftType"] = "1";
            // The gift waits only after at least one share and before it is claimed.
            gift["getAward"] = !day.shared.empty() && !day.shareGifts ? "1" : "0";
            list.append(gift);
        }
        return WriteJson(reply);
    }
    if (subtype == "1") {
        const std::optional<std::string> type = target.Param("shareinfo");
        if (day.shared.size() >= SharesPerDay) {
            return WriteJson(Outcome("-1", "您今日的分享次数已达上限"));
        }
        // Any shareinfo other than "2", even a missing one, is recorded as type 1.
        day.shared.insert(type == "2" ? 2 : 1);
        SaveState();
        return WriteJson(Outcome("0", "分享成功"));
    }
    if (subtype == "2") {
        // sharenums must be exactly "1"; a missing sharenums is refused too.
        if (day.shared.empty() || day.shareGifts || target.Param("sharenums") != "1") {
            return WriteJson(Outcome("-1", "没有可以领取的奖励"));
        }
        day.shareGifts = true;
        SaveState();
        return WriteJson(Outcome("0", "领取成功，获得 斗神塔徽章*1"));
    }
    return WriteJson(Outcome("-1", "参数错误"));
}

// query reports whether today's sweep is left and the highest open scene; autofight sweeps one
// scene. zodiacSwept holds the swept scene, with 0 meaning no sweep yet.
std::string Service::ZodiacDungeon(std::int32_t uin, const Target& target) {
    Climbs& day = state_.at(uin).climbs;
    const std::string op = target.Param("op").value_or("");
    if (op == "query") {
        Json::Value reply = Outcome("0", "");
        reply["left_challenge_times"] = day.zodiacSwept == 0 ? "1" : "0";
        reply["max_scene_id"] = Digits(day.zodiacMax);
        return WriteJson(reply);
    }
    if (op == "autofight") {
        const std::string text = target.Param("scene_id").value_or("");
        // Only one to three decimal digits reach stoi, so it cannot throw or overflow; anything
        // else becomes 0, as does "0", and the range check refuses it.
        const int scene = !text.empty() && text.size() < 4 &&
                                  text.find_first_not_of("0123456789") == std::string::npos
                              ? std::stoi(text)
                              : 0;
        if (scene < 1 || scene > day.zodiacMax) {
            return WriteJson(Outcome("-1", "该关卡尚未开启"));
        }
        if (day.zodiacSwept != 0) {
            return WriteJson(Outcome("-1", "今日挑战次数已用完"));
        }
        // Storing the scene both marks the day's sweep as used and sizes the reward: sweeping
        // scene 3 gives three pieces.
        day.zodiacSwept = scene;
        SaveState();
        return WriteJson(Outcome("0", "扫荡成功，获得 十二宫碎片*" + Digits(scene)));
    }
    return WriteJson(Outcome("-1", "参数错误"));
}

// Without an op it reports the state. start spends the day's attempt to enter a stage, fight
// counts fights inside it, reward claims a waiting box and return leaves. mistyStage 0 means
// outside any stage.
std::string Service::MistyStages(std::int32_t uin, const Target& target) {
    Climbs& day = state_.at(uin).climbs;
    const std::string op = target.Param("op").value_or("");
    if (op.empty()) {
        Json::Value reply = Outcome("0", "");
        reply["cur_stage"] = Digits(day.mistyStage);
        reply["max_stage"] = Digits(MistyMaxStage);
        reply["stage_num"] = Digits(MistyStageCount);
        reply["challenge_times"] = day.mistyLeft ? "1/1" : "0/1";
        Json::Value& boxes = reply["box_mark"];
        boxes = Json::Value(Json::arrayValue);
        // Box status 0 is waiting and 1 claimed, as reward sets it.
        for (const auto& [id, status] : day.mistyBoxes) {
            Json::Value box(Json::objectValue);
            box["id"] = Digits(id);
            box["status"] = Digits(status);
            boxes.append(box);
        }
        return WriteJson(reply);
    }
    if (op == "start") {
        const std::string stage = target.Param("stage_id").value_or("");
        // A single character compared as a string: one-character strings order like their digits,
        // so with MistyMaxStage 3 only "1", "2" and "3" pass.
        if (stage.size() != 1 || stage < "1" || stage > Digits(MistyMaxStage)) {
            return WriteJson(Outcome("-1", "该关卡尚未开启"));
        }
        if (!day.mistyLeft) {
            return WriteJson(Outcome("-1", "今日挑战次数已用完"));
        }
        day.mistyLeft = false;
        // The fight count restarts with each entered stage, so the loss always falls on that
        // stage's third fight.
        day.mistyStage = stage[0] - '0';
        day.mistyFights = 0;
        SaveState();
        return WriteJson(Outcome("0", "进入幻境第" + stage + "关"));
    }
    if (op == "fight") {
        if (day.mistyStage == 0) {
            return WriteJson(Outcome("-1", "请先进入幻境"));
        }
        ++day.mistyFights;
        SaveState();
        // Fights keep being counted after the loss; each later one also reports a loss with no
        // points.
        const bool lost = day.mistyFights >= MistyLoseAt;
        Json::Value reply = Outcome("0", lost ? "您败给了幻境守卫" : "您战胜了幻境守卫");
        reply["reward_points"] = lost ? "0" : "10";
        return WriteJson(reply);
    }
    if (op == "reward") {
        const std::string id = target.Param("box_id").value_or("");
        // Ids are matched through their decimal text, so "01" matches no box, and a box already at
        // status 1 is refused.
        for (auto& [box, status] : day.mistyBoxes) {
            if (Digits(box) == id && status == 0) {
                status = 1;
                SaveState();
                return WriteJson(Outcome("0", "获得 幻境宝箱" + id));
            }
        }
        return WriteJson(Outcome("-1", "宝箱不能领取"));
    }
    if (op == "return") {
        // Leaves the stage but does not give back the spent attempt.
        day.mistyStage = 0;
        SaveState();
        return WriteJson(Outcome("0", "离开了幻境"));
    }
    return WriteJson(Outcome("-1", "参数错误"));
}

// Writes each Climbs field under its own name in the form ReadClimbs expects; box ids become
// object keys, which JSON holds as strings.
void Service::WriteClimbs(const Climbs& day, Json::Value& node) {
    node = Json::Value(Json::objectValue);
    node["towerFree"] = day.towerFree;
    node["towerFloor"] = day.towerFloor;
    node["towerStatus"] = day.towerStatus;
    node["towerLoseAt"] = day.towerLoseAt;
    node["towerRecords"] = Json::Value(Json::arrayValue);
    for (const std::string& record : day.towerRecords) {
        node["towerRecords"].append(record);
    }
    node["shared"] = Json::Value(Json::arrayValue);
    for (const int type : day.shared) {
        node["shared"].append(type);
    }
    node["shareGifts"] = day.shareGifts;
    node["zodiacMax"] = day.zodiacMax;
    node["zodiacSwept"] = day.zodiacSwept;
    node["mistyLeft"] = day.mistyLeft;
    node["mistyStage"] = day.mistyStage;
    node["mistyFights"] = day.mistyFights;
    node["mistyBoxes"] = Json::Value(Json::objectValue);
    for (const auto& [id, status] : day.mistyBoxes) {
        node["mistyBoxes"][Digits(id)] = status;
    }
}

// Fills a local Climbs and copies it into day only after every field passes, so a false return
// leaves day unchanged. Each field must be present with its exact JSON type.
bool Service::ReadClimbs(const Json::Value& node, Climbs& day) {
    if (node.isNull()) {
        return true; // saved before the climbs existed
    }
    if (!node.isObject() || !node["towerFree"].isBool() || !node["shareGifts"].isBool() ||
        !node["towerFloor"].isInt() || !node["towerStatus"].isInt() ||
        !node["towerLoseAt"].isInt() || !node["towerRecords"].isArray() ||
        !node["shared"].isArray()) {
        return false;
    }
    Climbs read;
    read.towerFree = node["towerFree"].asBool();
    read.towerFloor = node["towerFloor"].asInt();
    read.towerStatus = node["towerStatus"].asInt();
    read.towerLoseAt = node["towerLoseAt"].asInt();
    for (const Json::Value& record : node["towerRecords"]) {
        if (!record.isString()) {
            return false;
        }
        read.towerRecords.push_back(record.asString());
    }
    for (const Json::Value& type : node["shared"]) {
        if (!type.isInt()) {
            return false;
        }
        read.shared.insert(type.asInt());
    }
    read.shareGifts = node["shareGifts"].asBool();
    // The four int fields share one presence-and-type check through pointers into read.
    for (const auto& [key, number] :
         {std::pair{"zodiacMax", &read.zodiacMax}, std::pair{"zodiacSwept", &read.zodiacSwept},
          std::pair{"mistyStage", &read.mistyStage}, std::pair{"mistyFights", &read.mistyFights}}) {
        if (!node[key].isInt()) {
            return false;
        }
        *number = node[key].asInt();
    }
    if (!node["mistyLeft"].isBool() || !node["mistyBoxes"].isObject()) {
        return false;
    }
    read.mistyLeft = node["mistyLeft"].asBool();
    // Drops whatever boxes a fresh Climbs starts with, so only the saved boxes remain.
    read.mistyBoxes.clear();
    for (const std::string& id : node["mistyBoxes"].getMemberNames()) {
        const Json::Value& status = node["mistyBoxes"][id];
        // An id of at most six digits always fits an int for stoi; an empty or non-digit key fails
        // the whole read.
        if (!status.isInt() || id.empty() || id.size() > 6 ||
            id.find_first_not_of("0123456789") != std::string::npos) {
            return false;
        }
        read.mistyBoxes[std::stoi(id)] = status.asInt();
    }
    day = read;
    return true;
}

} // namespace KorvelSoft::Sandbox
