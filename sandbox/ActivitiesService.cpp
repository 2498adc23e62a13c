// SPDX-License-Identifier: GPL-3.0-or-later
// The sandbox's free daily activities: the claw machine and the wheel (one free go a day; a paid
// one is refused and costs nothing here), the login gifts, the guild's daily tasks with the views
// they ask for, and the day's liveness with its gifts. Every claim raises the day's liveness by
// ten, as the game's own activities do.
#include "Service.h"

#include "ServiceReplies.h"

#include <algorithm>
#include <charconv>

namespace KorvelSoft::Sandbox {
namespace {

// Each successful claw, wheel, login-gift and guild-task claim adds this to the day's liveness.
// The 活跃礼包, the liveness gifts and the guild gift add nothing.
constexpr int LivenessPerClaim = 10;
// The liveness each of the four liveness gifts opens at.
constexpr int GiftThresholds[] = {20, 50, 80, 115};
// The 活跃礼包 ask for this much liveness.
constexpr int ActiveGiftLiveness = 50;

// The shared reply for the guild calls when the account is in no guild; each caller passes it to
// WriteJson rather than building it again.
const Json::Value NoGuild = Outcome("-1", "很抱歉，你还没有加入公会");

// Parses the whole text as a decimal int. It gives nullopt for an absent parameter, an empty text,
// trailing characters such as "3x", or a value outside int's range.
std::optional<int> Number(const std::optional<std::string>& text) {
    if (!text) {
        return std::nullopt;
    }
    int value = 0;
    const auto [end, error] = std::from_chars(text->data(), text->data() + text->size(), value);
    if (error != std::errc() || end != text->data() + text->size()) {
        return std::nullopt;
    }
    return value;
}

// Copies a list into a JSON array of numbers in the same order. Both the login-gift view and the
// saved state use it.
Json::Value Numbers(const std::vector<int>& list) {
    Json::Value array(Json::arrayValue);
    for (const int value : list) {
        array.append(value);
    }
    return array;
}

// Which of the guild's tasks a view finishes, by the task's name.
bool ViewFinishes(const std::string& command, const std::string& task) {
    // Each command finishes at most one task name, except facwarrsp, which finishes both 查看帮战 and
    // 帮战冠军. Any other command finishes nothing.
    if (command == "altar") {
        return task == "查看祭坛";
    }
    if (command == "forage_war") {
        return task == "粮草掠夺";
    }
    if (command == "fac_challenge") {
        return task == "查看踢馆";
    }
    if (command == "facwarrsp") {
        return task == "查看帮战" || task == "帮战冠军";
    }
    if (command == "factioninfo") {
        return task == "查看要闻";
    }
    return command == "factiontask" && task == "查看帮贡";
}

} // namespace

// Guild tasks exist only for an account in a guild; otherwise the list stays empty and the guild
// calls answer NoGuild first. A state of 0 means not done, 1 means done and waiting to be claimed,
// and 2 means claimed, as FactionTask and FactionView read it.
Service::Activities Service::StartActivities(const Account& account) const {
    Activities activities;
    if (GuildOf(account) != nullptr) {
        // Four views the round knows, one it leaves alone, one finished but not claimed, one
        // claimed already.
        activities.guildTasks = {{"1", "查看祭坛", 0},     {"2", "查看帮战", 0},
                                 {"3", "帮战冠军", 0},     {"4", "查看帮贡", 1},
                                 {"5", "帮派商店购物", 0}, {"6", "查看要闻", 2}};
    }
    return activities;
}

// Rebuilds the query as "name=value" pairs joined by "&", in the order target.query yields them
// (e.g. "cmd=x&op=1"), and looks up that exact text. The returned pointer points into
// quirks->answers.
const std::string* Service::AnswerInstead(const Quirks* quirks, const Target& target) {
    if (quirks == nullptr || quirks->answers.empty()) {
        return nullptr;
    }
    std::string query;
    for (const auto& [name, value] : target.query) {
        query += (query.empty() ? "" : "&") + name + "=" + value;
    }
    const auto found = quirks->answers.find(query);
    return found == quirks->answers.end() ? nullptr : &found->second;
}

// Every branch answers with JSON, but only a successful claim changes the day and saves it.
// state_.at throws for a uin that has no state.
std::string Service::NewActivity(std::int32_t uin, const Target& target) {
    Activities& day = state_.at(uin).activities;
    const std::string subtype = target.Param("subtype").value_or("");
    const std::string op = target.Param("op").value_or("");
    // The view branches below start from this success outcome and add their own fields to it.
    Json::Value reply = Outcome("0", "");
    if (subtype == "114") { // the claw machine
        if (op.empty()) {
            reply["isFree"] = day.clawFree ? "1" : "0";
            return WriteJson(reply);
        }
        if (op != "1") {
            return WriteJson(Outcome("-1", "参数错误"));
        }
        // A paid go is refused here without spending anything, so a claim only ever turns clawFree
        // from true to false.
        if (!day.clawFree) {
            return WriteJson(Outcome("-1", "今日免费次数已用完，再抓一次需要10斗豆"));
        }
        day.clawFree = false;
        day.liveness += LivenessPerClaim;
        SaveState();
        return WriteJson(Outcome("0", "恭喜你抓到了 黄金卷轴*1"));
    }
    if (subtype == "81") { // the wheel
        if (op.empty()) {
            reply["freeTimes"] = Digits(day.wheelFree);
            return WriteJson(reply);
        }
        if (op != "1") {
            return WriteJson(Outcome("-1", "参数错误"));
        }
        // Each free go lowers wheelFree by one and adds liveness. At zero the request is refused
        // and nothing changes.
        if (day.wheelFree <= 0) {
            return WriteJson(Outcome("-1", "免费次数已用完，转一次需要20斗豆"));
        }
        --day.wheelFree;
        day.liveness += LivenessPerClaim;
        SaveState();
        return WriteJson(Outcome("0", "转盘停在了 神魔碎片*2"));
    }
    if (subtype == "49") { // the login gifts
        if (op.empty()) {
            reply["free"] = Numbers(day.loginFree);
            reply["pay"] = Numbers(day.loginPay);
            return WriteJson(reply);
        }
        const std::optional<int> type = Number(target.Param("gift_type"));
        const std::optional<int> index = Number(target.Param("gift_index"));
        // An absent or unparsable gift_type compares unequal to both 1 and 2. That leaves gifts
        // null, and the request is refused.
        std::vector<int>* gifts = type == 1 ? &day.loginFree : type == 2 ? &day.loginPay : nullptr;
        if (op != "draw" || gifts == nullptr || !index || *index < 0 ||
            *index >= static_cast<int>(gifts->size())) {
            return WriteJson(Outcome("-1", "参数错误"));
        }
        int& gift = (*gifts)[static_cast<std::size_t>(*index)];
        // A gift can be claimed only when it is 1; 2 means already claimed, and any other value
        // means not yet open. Example: with loginPay {1, 3}, gift_index=0 claims the first and
        // turns it to 2, while gift_index=1 answers 该礼包还不能领取.
        if (gift != 1) {
            return WriteJson(Outcome("-1", gift == 2 ? "该礼包已经领取过了" : "该礼包还不能领取"));
        }
        gift = 2;
        day.liveness += LivenessPerClaim;
        SaveState();
        return WriteJson(
            Outcome("0", *type == 1 ? "领取成功，获得 强化石*3" : "领取成功，获得 斗神符*1"));
    }
    if (subtype == "85") { // 活跃礼包
        if (op == "0") {
            reply["isGetLow"] = day.activeLow ? "1" : "0";
            reply["isGetHigh"] = day.activeHigh ? "1" : "0";
            return WriteJson(reply);
        }
        if (op != "1" && op != "2") {
            return WriteJson(Outcome("-1", "参数错误"));
        }
        // op "1" selects the low gift and "2" the high one; both need the same liveness and
        // neither adds any. Example: after the claw, the wheel and one login gift, liveness is 30
        // and the gift is refused; two more claims bring it to 50.
        bool& got = op == "1" ? day.activeLow : day.activeHigh;
        if (got) {
            return WriteJson(Outcome("-1", "您今天已抽取该奖励!"));
        }
        if (day.liveness < ActiveGiftLiveness) {
            return WriteJson(Outcome("-1", "您活跃度不足50点！"));
        }
        got = true;
        SaveState();
        return WriteJson(
            Outcome("0", op == "1" ? "抽取成功，获得 经验丹*1" : "抽取成功，获得 高级经验丹*1"));
    }
    return WriteJson(Outcome("-1", "活动不存在"));
}

std::string Service::ViewFaction(std::int32_t uin) {
    const Guild* guild = GuildOf(world_.accounts.at(uin));
    Json::Value reply = Outcome("0", "");
    // "2": in no guild.
    reply["type"] = guild == nullptr ? "2" : "1";
    if (guild != nullptr) {
        reply["name"] = guild->name;
    }
    return WriteJson(reply);
}

// sub "1" lists the tasks and "2" claims the task named by taskid. The lookup runs first, but any
// other sub is refused whatever it found.
std::string Service::FactionTask(std::int32_t uin, const Target& target) {
    Activities& day = state_.at(uin).activities;
    if (GuildOf(world_.accounts.at(uin)) == nullptr) {
        return WriteJson(NoGuild);
    }
    const std::string sub = target.Param("sub").value_or("");
    if (sub == "1") {
        Json::Value reply = Outcome("0", "");
        Json::Value& array = reply["array"];
        array = Json::Value(Json::arrayValue);
        for (const GuildTask& task : day.guildTasks) {
            Json::Value item(Json::objectValue);
            item["id"] = task.id;
            item["name"] = task.name;
            // The state is sent here as a decimal string, while WriteActivities saves it as a
            // number.
            item["state"] = Digits(task.state);
            array.append(item);
        }
        return WriteJson(reply);
    }
    const std::string id = target.Param("taskid").value_or("");
    const auto task = std::find_if(day.guildTasks.begin(), day.guildTasks.end(),
                                   [&id](const GuildTask& t) { return t.id == id; });
    if (sub != "2" || task == day.guildTasks.end()) {
        return WriteJson(Outcome("-1", "参数错误"));
    }
    // Only a task that a view has finished (state 1) can be claimed. Claiming moves it to 2 and
    // adds liveness.
    if (task->state != 1) {
        return WriteJson(
            Outcome("-1", task->state == 2 ? "该任务奖励已经领取过了" : "该任务还没有完成"));
    }
    task->state = 2;
    day.liveness += LivenessPerClaim;
    SaveState();
    return WriteJson(Outcome("0", "领取成功，帮贡+10"));
}

std::string Service::FactionView(std::int32_t uin, const std::string& command) {
    Activities& day = state_.at(uin).activities;
    if (GuildOf(world_.accounts.at(uin)) == nullptr) {
        return WriteJson(NoGuild);
    }
    bool finished = false;
    // Every unfinished task the command finishes is marked in one pass, so facwarrsp can finish
    // two. Tasks already at 1 or 2 keep their state.
    for (GuildTask& task : day.guildTasks) {
        if (task.state == 0 && ViewFinishes(command, task.name)) {
            task.state = 1;
            finished = true;
        }
    }
    // Saves only when a task changed; the reply is the same success either way.
    if (finished) {
        SaveState();
    }
    return WriteJson(Outcome("0", ""));
}

std::string Service::Liveness(std::int32_t uin, const Target& target) {
    Activities& day = state_.at(uin).activities;
    const bool inGuild = GuildOf(world_.accounts.at(uin)) != nullptr;
    // When giftbagid is present, the call claims that gift and requires action=1. Without it, the
    // call reports the day's liveness.
    if (const auto gift = target.Param("giftbagid")) {
        const std::optional<int> id = Number(gift);
        if (!id || *id < 1 || *id > 4 || target.Param("action") != "1") {
            return WriteJson(Outcome("-1", "参数错误"));
        }
        // Gift n's mark is at index n of giftMarks, so index 0 is never set here. ReadActivities
        // requires a saved giftMarks to be 32 characters long.
        char& mark = day.giftMarks[static_cast<std::size_t>(*id)];
        if (mark == '1') {
            return WriteJson(Outcome("-1", "该礼包已经领取过了"));
        }
        // GiftThresholds is indexed from zero. Example: gift 3 needs 80 liveness, which is eight
        // claims.
        if (day.liveness < GiftThresholds[*id - 1]) {
            return WriteJson(Outcome("-1", "活跃度不足，无法领取该礼包"));
        }
        mark = '1';
        SaveState();
        return WriteJson(Outcome("0", "领取成功，获得 活跃礼包" + Digits(*id)));
    }
    Json::Value reply = Outcome("0", "");
    // Shown against the last threshold, e.g. "30/115".
    reply["liveness"] = Digits(day.liveness) + "/" + Digits(GiftThresholds[3]);
    // The guild's liveness shows 60/100 once FactionOp's gift is claimed and 40/100 before.
    // Outside a guild it is empty.
    reply["facLiveness"] = inGuild ? std::string(day.guildGift ? "60/100" : "40/100") : "";
    reply["giftmarkseq"] = day.giftMarks;
    return WriteJson(reply);
}

std::string Service::FactionOp(std::int32_t uin, const Target& target) {
    Activities& day = state_.at(uin).activities;
    if (GuildOf(world_.accounts.at(uin)) == nullptr) {
        return WriteJson(NoGuild);
    }
    // Only subtype 4 is served. The gift can be claimed once a day and adds none of the account's
    // own liveness.
    if (target.Param("subtype") != "4") {
        return WriteJson(Outcome("-1", "参数错误"));
    }
    if (day.guildGift) {
        return WriteJson(Outcome("-1", "今天已经领取过帮派活跃奖励了"));
    }
    day.guildGift = true;
    SaveState();
    return WriteJson(Outcome("0", "帮派活跃度+20"));
}

// Writes every field that ReadActivities requires; task states are written as numbers.
void Service::WriteActivities(const Activities& day, Json::Value& node) {
    node = Json::Value(Json::objectValue);
    node["clawFree"] = day.clawFree;
    node["wheelFree"] = day.wheelFree;
    node["loginFree"] = Numbers(day.loginFree);
    node["loginPay"] = Numbers(day.loginPay);
    Json::Value& tasks = node["guildTasks"];
    tasks = Json::Value(Json::arrayValue);
    for (const GuildTask& task : day.guildTasks) {
        Json::Value item(Json::objectValue);
        item["id"] = task.id;
        item["name"] = task.name;
        item["state"] = task.state;
        tasks.append(item);
    }
    node["liveness"] = day.liveness;
    node["giftMarks"] = day.giftMarks;
    node["guildGift"] = day.guildGift;
    node["activeLow"] = day.activeLow;
    node["activeHigh"] = day.activeHigh;
}

bool Service::ReadActivities(const Json::Value& node, Activities& day) {
    if (node.isNull()) {
        return true; // saved before the activities existed
    }
    if (!node.isObject()) {
        return false;
    }
    // Works on a copy, so a node that fails halfway through leaves day untouched. day is replaced
    // only at the end.
    Activities read = day;
    for (const auto& [key, flag] :
         {std::pair{"clawFree", &read.clawFree}, std::pair{"guildGift", &read.guildGift},
          std::pair{"activeLow", &read.activeLow}, std::pair{"activeHigh", &read.activeHigh}}) {
        // A missing key reads as null on a const node and fails isBool, so every flag must be
        // present.
        if (!node[key].isBool()) {
            return false;
        }
        *flag = node[key].asBool();
    }
    for (const auto& [key, number] :
         {std::pair{"wheelFree", &read.wheelFree}, std::pair{"liveness", &read.liveness}}) {
        // Negative counts are refused, so wheelFree and liveness always read back as zero or more.
        if (!node[key].isInt() || node[key].asInt() < 0) {
            return false;
        }
        *number = node[key].asInt();
    }
    for (const auto& [key, list] :
         {std::pair{"loginFree", &read.loginFree}, std::pair{"loginPay", &read.loginPay}}) {
        if (!node[key].isArray()) {
            return false;
        }
        list->clear();
        for (const Json::Value& value : node[key]) {
            // Login gift states must be 1, 2 or 3.
            if (!value.isInt() || value.asInt() < 1 || value.asInt() > 3) {
                return false;
            }
            list->push_back(value.asInt());
        }
    }
    // giftMarks must be exactly 32 characters so that Liveness can index it by gift ids up to 4.
    if (!node["guildTasks"].isArray() || !node["giftMarks"].isString() ||
        node["giftMarks"].asString().size() != 32) {
        return false;
    }
    read.giftMarks = node["giftMarks"].asString();
    read.guildTasks.clear();
    for (const Json::Value& item : node["guildTasks"]) {
        // Task states are not range-checked here. A state outside 0 to 2 can be neither finished
        // by a view nor claimed.
        if (!item["id"].isString() || !item["name"].isString() || !item["state"].isInt()) {
            return false;
        }
        read.guildTasks.push_back(
            {item["id"].asString(), item["name"].asString(), item["state"].asInt()});
    }
    day = std::move(read);
    return true;
}

} // namespace KorvelSoft::Sandbox
