// SPDX-License-Identifier: GPL-3.0-or-later
// exp: the apprentices' experience, collected when the player info offers it (as the window's
// button would be enabled).
#include "routine/TaskTable.h"
#include "session/PlayerPanel.h"

TaskOutcome ClaimApprenticeExperience(TaskRun& run) {
    UserData& session = run.session;
    if (!session.UserInfo) {
        return TaskOutcome::Failed;
    }
    if (!ExperienceClaimable(*session.UserInfo)) {
        return TaskOutcome::Nothing;
    }
    const int before = session.Done.experienceClaims;
    session.GetExp();
    return session.Done.experienceClaims > before ? TaskOutcome::Claimed : TaskOutcome::Failed;
}
