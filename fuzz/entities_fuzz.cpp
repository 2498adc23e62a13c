// SPDX-License-Identifier: GPL-3.0-or-later
// Parses arbitrary bytes the way game replies are parsed and reads the result through every
// entity class and accessor, the daily gifts', sign-in's, task list's, bag's, wish's and
// calendar's too, the free activities' (login gifts, guild tasks, liveness), the climbs' (the
// tower, 十二宫, 幻境), 历练's, and the escort's and the guild mine's. The only
// exceptions allowed out of an accessor are the two the entities document: the conversion error
// of a fight's experience and the JSON library's conversion error of the player info's "uin".
#include "game/Activities.h"
#include "game/Bag.h"
#include "game/Claims.h"
#include "game/Climbs.h"
#include "game/Entity.h"
#include "game/Guilds.h"
#include "game/Journeys.h"
#include "platform/Text.h"

#include <cstddef>
#include <cstdint>
#include <json/value.h>
#include <memory>

namespace {

// Gives each entity class its own heap copy of the parsed document, passing it with true to the
// class's constructor; a copy per entity keeps changes made through one reader, such as Disable,
// out of the documents the others read.
template <class T>
std::unique_ptr<T> Wrap(const Json::Value& document) {
    return std::make_unique<T>(new Json::Value(document), true);
}

// Every entity below goes through these three, so the shared success, message and emptiness checks
// see each class's view of the same bytes.
void ReadResult(Entity::Result& result) {
    result.IsSuccess();
    result.GetMsg();
    result.IsEmpty();
}

void ReadUser(KorvelSoft::Json::TJson& user) {
    // The keys are field names read across the entity classes; each is read both as text and as a
    // number, so both conversions meet whatever JSON type the input put there, including missing
    // keys, objects and arrays.
    for (const char* key :
         {"uin",      "name",       "level",   "get",        "flag",    "lilian",    "exp",
          "beginexp", "maxexp",     "expflag", "giftflag",   "sp",      "hp",        "basehp",
          "strong",   "basestrong", "minjie",  "baseminjie", "speed",   "basespeed", "enable",
          "fight",    "pos",        "value",   "factionid",  "status",  "key",       "id",
          "title",    "gift",       "desc",    "num",        "storage", "price",     "canuse",
          "au_num",   "ag_num",     "cu_num"}) {
        user.GetText(key);
        user.GetInt(key);
    }
    user.IsEmpty();
}

} // namespace

// Any input returns 0; failures show only as crashes, sanitizer reports or exceptions that escape.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto document = KorvelSoft::Json::ParseDocument(
        std::string_view(reinterpret_cast<const char*>(data), size));
    // Bytes that do not parse as a document end the run here, so everything below works on a valid
    // JSON value of any shape.
    if (!document) {
        return 0;
    }

    // Every class reads the same document whatever its shape, so each accessor must cope with
    // fields that are missing or of the wrong type.
    auto plain = Wrap<Entity::Result>(*document);
    ReadResult(*plain);

    auto gift = Wrap<Entity::GiftResult>(*document);
    ReadResult(*gift);
    gift->GetName();

    auto fight = Wrap<Entity::FightResult>(*document);
    ReadResult(*fight);
    fight->IsWin();
    // Only this exception type is caught, so any other one thrown by GetExperience escapes and the
    // fuzzer reports it.
    try {
        fight->GetExperience();
    } catch (const KorvelSoft::EConvertError&) {
    }

    auto info = Wrap<Entity::UserInfo>(*document);
    ReadResult(*info);
    try {
        info->GetUin();
    } catch (const Json::LogicError&) {
    }
    // The base info, the master and each apprentice are read with the full key list, then the
    // master and the apprentices have their flags read as well.
    ReadUser(*info->GetBaseInfo());
    ReadUser(*info->GetMaster());
    info->GetMaster()->GetFlag();
    for (Entity::BaseUserInfo* apprentice : *info->GetApprentices()) {
        ReadUser(*apprentice);
        apprentice->GetFlag();
    }

    auto friends = Wrap<Entity::FriendList>(*document);
    ReadResult(*friends);
    for (Entity::FriendInfo* item : *friends->GetFriends()) {
        ReadUser(*item);
        item->GetName();
        // Looks each friend up by the uin just read from it, so the search runs with a value the
        // input holds; 0 below is tried after the loop, whether or not the input holds it.
        friends->FindByUin(item->GetInt("uin"));
        // The item is read again after Disable, so the accessor also runs on an item that Disable
        // has just changed.
        item->Disable();
        item->GetInt("enable");
    }
    friends->FindByUin(0);

    auto members = Wrap<Entity::MemberList>(*document);
    ReadResult(*members);
    members->SaysNoGuild();
    for (Entity::MemberInfo* member : *members->GetMembers()) {
        ReadUser(*member);
        member->GetName();
        member->IsSparringOpponent();
        member->Disable();
        member->CanFight();
    }

    auto gifts = Wrap<Entity::DailyGiftList>(*document);
    ReadResult(*gifts);
    // Runs i from 0 up to and including Count, so both ends of the index range are asked for; a
    // null result is skipped.
    for (std::size_t i = 0; i <= Entity::DailyGiftList::Count; ++i) {
        if (Entity::DailyGift* daily = gifts->GetGift(i)) {
            ReadUser(*daily);
            daily->CanDraw();
        }
    }

    auto award = Wrap<Entity::AwardResult>(*document);
    ReadResult(*award);
    award->GetRet();
    award->GetContinueLogin();
    award->GetDailyAward();

    auto tasks = Wrap<Entity::TaskList>(*document);
    ReadResult(*tasks);
    for (Entity::TaskInfo* task : *tasks->GetTasks()) {
        ReadUser(*task);
        task->RewardWaits();
        task->GetTitle();
    }

    auto bag = Wrap<Entity::Bag>(*document);
    ReadResult(*bag);
    for (Entity::BagItem* item : *bag->GetItems()) {
        ReadUser(*item);
        item->GetId();
        item->GetCount();
        item->GetStorage();
        item->GetPrice();
        item->GetName();
    }

    auto wish = Wrap<Entity::Wish>(*document);
    ReadResult(*wish);
    wish->CanClaimChest();
    wish->GetStage();
    auto reward = Wrap<Entity::WishReward>(*document);
    ReadResult(*reward);
    reward->GetName();
    reward->GetCount();

    auto calendar = Wrap<Entity::Calendar>(*document);
    ReadResult(*calendar);
    calendar->GetTaskStatus();
    calendar->CanDivine();
    auto loginGifts = Wrap<Entity::LoginGifts>(*document);
    ReadResult(*loginGifts);
    // Both the "free" and the "pay" lists are searched in the same document.
    loginGifts->FirstClaimable("free");
    loginGifts->FirstClaimable("pay");

    auto guildTasks = Wrap<Entity::GuildTaskList>(*document);
    ReadResult(*guildTasks);
    for (Entity::GuildTask* task : *guildTasks->GetTasks()) {
        ReadUser(*task);
        task->GetId();
        task->GetState();
        task->GetName();
    }

    auto liveness = Wrap<Entity::Liveness>(*document);
    ReadResult(*liveness);
    liveness->HasGuildLiveness();
    // Claimable is only asked when Today gives a value, for every gift number from 1 to Gifts.
    if (const std::optional<int> today = liveness->Today()) {
        for (int i = 1; i <= Entity::Liveness::Gifts; ++i) {
            liveness->Claimable(i, *today);
        }
    }

    auto tower = Wrap<Entity::TowerState>(*document);
    ReadResult(*tower);
    tower->Status();
    tower->FreeAttemptUsed();
    tower->Floor();
    tower->WaitSeconds();
    auto records = Wrap<Entity::FightRecords>(*document);
    ReadResult(*records);
    // The record is looked up by the tower's own "repid" text, so a document that holds both a
    // tower and its records reaches the path where the record is found.
    if (Entity::FightRecord* record = records->Of(tower->GetText("repid"))) {
        record->GetDesc();
    }
    auto shares = Wrap<Entity::ShareList>(*document);
    ReadResult(*shares);
    shares->GiftsDone();
    for (Entity::Share* share : *shares->GetShares()) {
        share->Type();
        share->CanShare();
        share->GiftType();
        share->GiftWaiting();
    }

    auto cargo = Wrap<Entity::Cargo>(*document);
    ReadResult(*cargo);
    cargo->RewardWaiting();
    cargo->Escorted();
    cargo->Intercepted();
    // The car, the passers-by and the feeds are not passed to ReadResult, so only their own
    // accessors run.
    auto car = Wrap<Entity::CargoCar>(*document);
    car->FreeRefreshes();
    car->RefreshIsFree();
    auto passerbys = Wrap<Entity::Passerbys>(*document);
    for (Entity::Passerby* passerby : *passerbys->GetPasserbys()) {
        passerby->Uin();
        passerby->GetName();
    }
    auto feeds = Wrap<Entity::CargoFeeds>(*document);
    if (Entity::Feed* newest = feeds->Newest()) {
        newest->GetDesc();
    }
    auto mine = Wrap<Entity::Mine>(*document);
    ReadResult(*mine);
    mine->MayOpen();
    mine->RewardWaiting();
    mine->Fights();
    mine->Floor();
    auto mineRecords = Wrap<Entity::MineRecords>(*document);
    // As with the tower, the mine's "repid" from the same document picks the record, so a matching
    // input reaches GetDesc.
    if (Entity::MineRecord* record = mineRecords->Of(mine->GetText("repid"))) {
        record->GetDesc();
    }
    auto scene = Wrap<Entity::JourneyScene>(*document);
    ReadResult(*scene);
    scene->Cleared();
    scene->Opponent();
    auto map = Wrap<Entity::JourneyMap>(*document);
    ReadResult(*map);
    for (Entity::JourneyMonster* monster : *map->GetMonsters()) {
        monster->Id();
        monster->ChallengesLeft();
    }
    // Boss may give null; the boss's Id is read only when one is found.
    if (Entity::JourneyMonster* boss = map->Boss()) {
        boss->Id();
    }
    auto zodiac = Wrap<Entity::Zodiac>(*document);
    ReadResult(*zodiac);
    zodiac->SweepsLeft();
    // SceneFor and StageFor are called with a fixed argument each time, so what they read depends
    // only on the document.
    zodiac->SceneFor(3);
    auto misty = Wrap<Entity::Misty>(*document);
    ReadResult(*misty);
    misty->AttemptUsed();
    misty->StageFor(0);
    for (Entity::MistyBox* box : *misty->GetBoxes()) {
        box->Id();
        box->Waiting();
    }
    return 0;
}
