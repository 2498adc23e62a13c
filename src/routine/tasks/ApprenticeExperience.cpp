// SPDX-License-Identifier: GPL-3.0-or-later
// exp: the apprentices' experience, collected when the player info offers it (as the window's
// button would be enabled).
#include "routine/TaskTable.h"
#include "session/PlayerPanel.h"

TaskOutcome ClaimApprenticeExperience(TaskRun& run) {
    return ClaimWhenOffered(run.session, ExperienceClaimable, &UserData::GetExp,
                            &UserData::Tally::experienceClaims);
}
