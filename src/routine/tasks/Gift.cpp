// SPDX-License-Identifier: GPL-3.0-or-later
// gift: the daily gift, claimed when the player info offers it (as the window's 领取礼包).
#include "routine/TaskTable.h"
#include "session/PlayerPanel.h"

TaskOutcome ClaimGift(TaskRun& run) {
    return ClaimWhenOffered(run.session, GiftClaimable, &UserData::GetGift,
                            &UserData::Tally::giftsClaimed);
}
