// SPDX-License-Identifier: GPL-3.0-or-later
// potions: up to the round's number of stamina potions, each command a step of the round.
#include "routine/TaskTable.h"

// Large potions first, a small one once the game refuses the large; each potion the game accepts
// is followed by a fight. A potion is only worth using when the stamina allows no fight: stamina
// left after a fight means nobody was left to fight. Claimed when a potion was used; a potion the
// game refuses (none left, full stamina) is nothing to claim.
TaskOutcome UseStaminaPotions(TaskRun& run) {
    // One fight needs this much stamina.
    constexpr long long fightStamina = 10;
    UserData& session = run.session;
    const int before = session.Done.itemsUsed;
    const int unanswered = session.Request->Unanswered();
    bool large = true;
    for (int used = 0; used < run.potions;) {
        const long long stamina = Stamina(session);
        if (stamina < 0 || stamina >= fightStamina) {
            break;
        }
        const int items = session.Done.itemsUsed;
        const int id =
            large ? VIDUZRequest::LargeStaminaPotionId : VIDUZRequest::SmallStaminaPotionId;
        if (!run.Step([&session, id] { session.UseItemIfAny(id); })) {
            break;
        }
        if (session.Done.itemsUsed == items) {
            if (!large) {
                break; // none of either kind, or the game takes none now
            }
            large = false;
            continue;
        }
        ++used;
        // The fight the potion was for counts as the fight task's.
        if (!run.Also(DailyTask::Fight)) {
            break;
        }
    }
    if (session.Done.itemsUsed > before) {
        return TaskOutcome::Claimed;
    }
    return run.Ended() || session.Request->Unanswered() > unanswered ? TaskOutcome::Failed
                                                                     : TaskOutcome::Nothing;
}
