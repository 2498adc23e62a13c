// SPDX-License-Identifier: GPL-3.0-or-later
#include "routine/TaskTable.h"

TaskOutcome ClaimLivenessGifts(TaskRun& run) {
    (void)run;
    return TaskOutcome::Nothing;
}
