// SPDX-License-Identifier: GPL-3.0-or-later
// chest: opens the daily chests the key fragments pay for, gold (30 fragments each), then silver
// (14), then copper (24), stopping a kind at the first chest the game refuses ("钥匙碎片不足哦！").
#include "routine/Claim.h"
#include "routine/TaskTable.h"

#include <algorithm>

namespace {

struct ChestKind {
    int type;        // the "type" of the open command
    const char* key; // the reply's fragments of this kind
    int fragments;   // a chest of this kind takes this many
    std::u16string_view name;
};

constexpr ChestKind Kinds[] = {
    {2, "au_num", 30, u"开启金宝箱"},
    {1, "ag_num", 14, u"开启银宝箱"},
    {0, "cu_num", 24, u"开启铜宝箱"},
};

// Chests of one kind opened in one round at most, whatever count a reply names.
constexpr int MostChestsOfAKind = 100;

} // namespace

TaskOutcome OpenDailyChests(TaskRun& run) {
    const Answer<Entity::Result> chest = Ask(run, u"读取每日宝箱", VIDUZRequest::CmdDailyChest);
    if (!chest.done) {
        return chest.outcome;
    }
    bool claimed = false;
    bool failed = false;
    for (const ChestKind& kind : Kinds) {
        const int chests =
            std::clamp(chest.done->GetInt(kind.key) / kind.fragments, 0, MostChestsOfAKind);
        for (int i = 0; i < chests; ++i) {
            Answer<Entity::Result> opened =
                AskUntilDeclined(run, kind.name, VIDUZRequest::CmdOpenDailyChest, kind.type);
            if (opened.done) {
                run.session.LogFormat(ltInfo, u"%s：%s", kind.name, opened.done->GetMsg());
                claimed = true;
                continue;
            }
            failed = failed || opened.outcome == TaskOutcome::Failed;
            if (opened.final) {
                return ClaimsOutcome(claimed, failed);
            }
            break;
        }
    }
    return ClaimsOutcome(claimed, failed);
}
