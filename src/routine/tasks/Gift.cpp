// SPDX-License-Identifier: GPL-3.0-or-later
// gift: the daily gift, claimed when the player info offers it (as the window's 领取礼包).
#include "routine/TaskTable.h"
#include "session/PlayerPanel.h"

TaskOutcome ClaimGift(TaskRun& run) {
    UserData& session = run.session;
    if (!session.UserInfo) {
        return TaskOutcome::Failed;
    }
    if (!GiftClaimable(*session.UserInfo)) {
        return TaskOutcome::Nothing;
    }
    const int before = session.Done.giftsClaimed;
    session.GetGift();
    return session.Done.giftsClaimed > before ? TaskOutcome::Claimed : TaskOutcome::Failed;
}
