// SPDX-License-Identifier: GPL-3.0-or-later
// fight: the one-click fight, judged by what it logged: fights fought, errors, or nothing to do.
#include "routine/TaskTable.h"

TaskOutcome FightAll(TaskRun& run) {
    UserData& session = run.session;
    const int before = session.Done.fightsWon + session.Done.fightsLost;
    const std::size_t mark = session.Logs.size();
    const int unanswered = session.Request->Unanswered();
    if (!session.OneClickFight()) {
        return TaskOutcome::Nothing; // no stamina
    }
    if (session.Done.fightsWon + session.Done.fightsLost > before) {
        return TaskOutcome::Claimed;
    }
    // An error logged since the mark: the fight did not go as it should.
    bool errors = false;
    for (std::size_t i = mark; i < session.Logs.size(); ++i) {
        errors = errors || session.Logs[i]->Type == ltError;
    }
    return errors || session.Request->Unanswered() > unanswered ? TaskOutcome::Failed
                                                                : TaskOutcome::Nothing;
}
