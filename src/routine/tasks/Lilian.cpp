// SPDX-License-Identifier: GPL-3.0-or-later
// lilian: 历练 on the player's energy (活力), only when it is full, never on a potion. Fights the
// scene under way while scenes are left, asking the scenes again after each fight; once every
// scene is cleared, the boss of each boss map in the account's order while it has fights left
// today; five fights at most in all. The game's word that the energy is spent or that today's
// fights are over ends the task as nothing more to do. Each fight's outcome is read from the
// fight records, and the player info is read again for the energy spent.
#include "game/Journeys.h"
#include "platform/Format.h"
#include "platform/Text.h"
#include "routine/Claim.h"
#include "routine/FightOutcomes.h"
#include "routine/TaskTable.h"

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

// Five fights spend a full energy.
constexpr std::size_t MostFights = 5;
constexpr std::string_view FullEnergy = "50";
// The game's texts for no energy left and for today's fights being over.
constexpr std::u16string_view NoEnergy = u"活力不足";
constexpr std::u16string_view ComeTomorrow = u"请明天再来挑战吧";

struct Progress {
    std::vector<RecordedFight> fights;
    bool failed = false;
    // Not even the records are read: the feature is closed, the game is under maintenance, or
    // the login has expired.
    bool stop = false;
};

// Whether a refusal says the energy is spent or today's fights are over.
bool FightsOver(std::u16string_view msg) {
    return msg.find(NoEnergy) != std::u16string_view::npos || msg.ends_with(ComeTomorrow);
}

// Sends one command of the task; the reply when the game did what it asked. A text saying the
// energy is spent or today's fights are over ends the fights, as information; any other reply
// that is not "0" ends them as Unclaimed tells it.
template <class T, class... Args>
std::unique_ptr<T> Send(TaskRun& run, Progress& progress, std::u16string_view what,
                        std::u16string_view command, Args... args) {
    Answer<T> answer = AskUntil<T>(run, &FightsOver, what, command, args...);
    if (!answer.done) {
        progress.failed = progress.failed || answer.outcome == TaskOutcome::Failed;
        progress.stop = answer.final;
    }
    return std::move(answer.done);
}

// Fights the opponent npc; false when the fights end here.
bool Fight(TaskRun& run, Progress& progress, int npc, std::u16string name) {
    const std::unique_ptr<Entity::Result> fight =
        Send<Entity::Result>(run, progress, name, VIDUZRequest::CmdLilianFight, npc);
    if (!fight) {
        return false;
    }
    progress.fights.push_back({std::move(name), fight->GetText("repid")});
    return true;
}

// The next fight's name in the log: its number in the task, and a boss's map.
std::u16string FightName(const Progress& progress, int map = 0) {
    const int number = static_cast<int>(progress.fights.size()) + 1;
    return map == 0 ? KorvelSoft::Format(u"历练第%d战", number)
                    : KorvelSoft::Format(u"历练第%d战（地图%d）", number, map);
}

// The scenes left, one fight each time the scenes are read; whether every scene is cleared.
bool FightScenes(TaskRun& run, Progress& progress) {
    std::unique_ptr<Entity::JourneyScene> scene =
        Send<Entity::JourneyScene>(run, progress, u"读取历练", VIDUZRequest::CmdLilianScene);
    while (scene && !scene->Cleared()) {
        const std::optional<int> npc = scene->Opponent();
        if (!npc) {
            LogUnreadable(run.session, u"读取历练", *scene, {"cur_npc_id", "next_npc_id"});
            progress.failed = true;
            return false;
        }
        if (!Fight(run, progress, *npc, FightName(progress)) ||
            progress.fights.size() == MostFights) {
            return false;
        }
        scene =
            Send<Entity::JourneyScene>(run, progress, u"读取历练", VIDUZRequest::CmdLilianScene);
    }
    return scene != nullptr;
}

// The boss of each map in order, while it has fights left today.
void FightBosses(TaskRun& run, Progress& progress, const std::vector<int>& maps) {
    for (const int map : maps) {
        if (progress.fights.size() == MostFights) {
            return;
        }
        const std::unique_ptr<Entity::JourneyMap> bosses =
            Send<Entity::JourneyMap>(run, progress, KorvelSoft::Format(u"读取历练地图%d", map),
                                     VIDUZRequest::CmdLilianMap, map);
        if (!bosses) {
            return;
        }
        Entity::JourneyMonster* boss = bosses->Boss();
        if (boss == nullptr) {
            continue;
        }
        const std::optional<int> id = boss->Id();
        const std::optional<int> left = boss->ChallengesLeft();
        if (!id || !left) {
            LogUnreadable(run.session, KorvelSoft::Format(u"读取历练地图%d", map), *boss,
                          {"monster_id_", "challenge_times_"});
            progress.failed = true;
            return;
        }
        if (*left > 0 && !Fight(run, progress, *id, FightName(progress, map))) {
            return;
        }
    }
}

// Logs each fight's outcome from the fight records, and the tally the records' texts tell.
void LogOutcomes(TaskRun& run, Progress& progress) {
    const Answer<Entity::FightRecords> records = Ask<Entity::FightRecords>(
        run, u"读取历练战报", VIDUZRequest::CmdLilianRecords, run.session.QQ);
    if (!records.done) {
        progress.failed = progress.failed || records.outcome == TaskOutcome::Failed;
        progress.stop = records.final;
        return;
    }
    const FightTally tally = LogRecordedFights(run.session, *records.done, progress.fights);
    run.session.LogFormat(ltInfo, u"历练：挑战%d次，胜%d场，负%d场",
                          static_cast<int>(progress.fights.size()), tally.won, tally.lost);
}

} // namespace

TaskOutcome TrainLilian(TaskRun& run) {
    UserData& session = run.session;
    if (!session.UserInfo) {
        // Not read yet (a task run on its own): read now; no reply logs nothing but an expiry.
        session.Visit();
        if (!session.UserInfo) {
            return TaskOutcome::Failed;
        }
    }
    const std::string energy = session.UserInfo->GetBaseInfo()->GetText("energy");
    if (energy != FullEnergy) {
        if (!Entity::SmallNumber(energy)) {
            session.LogFormat(ltError, u"读取历练失败：无法识别的活力（energy：%s）",
                              KorvelSoft::AnsiToUtf16(energy));
            return TaskOutcome::Failed;
        }
        // Only a full energy is spent here: what it lacks would take a potion.
        session.LogFormat(ltInfo, u"历练：活力未满（%s/%s），今天不再历练",
                          KorvelSoft::AnsiToUtf16(energy), KorvelSoft::AnsiToUtf16(FullEnergy));
        return TaskOutcome::Nothing;
    }
    Progress progress;
    if (FightScenes(run, progress)) {
        // The account's order, or the game's when it chose none.
        std::vector<int> maps = BossMaps(run.choices.lilianBosses);
        if (maps.empty()) {
            for (int map = FirstBossMap; map <= LastBossMap; ++map) {
                maps.push_back(map);
            }
        }
        FightBosses(run, progress, maps);
    }
    if (progress.fights.empty()) {
        return ClaimsOutcome(false, progress.failed);
    }
    if (!progress.stop) {
        LogOutcomes(run, progress);
    }
    if (!progress.stop) {
        session.Visit();
    }
    return ClaimsOutcome(true, progress.failed);
}
