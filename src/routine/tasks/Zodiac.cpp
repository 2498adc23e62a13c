// SPDX-License-Identifier: GPL-3.0-or-later
// zodiac: 十二宫's one free sweep of the day, of the account's chosen scene, or of the highest
// scene open when it chose none or one not open yet.
#include "game/Climbs.h"
#include "platform/Format.h"
#include "routine/Claim.h"
#include "routine/TaskTable.h"

TaskOutcome SweepZodiac(TaskRun& run) {
    const Answer<Entity::Zodiac> zodiac =
        Ask<Entity::Zodiac>(run, u"读取十二宫", VIDUZRequest::CmdZodiac);
    if (!zodiac.done) {
        return zodiac.outcome;
    }
    const std::optional<int> left = zodiac.done->SweepsLeft();
    const std::optional<int> scene = zodiac.done->SceneFor(run.choices.zodiacScene);
    if (left == 0) {
        return TaskOutcome::Nothing;
    }
    if (left != 1 || !scene) {
        LogUnreadable(run.session, u"读取十二宫", *zodiac.done,
                      {"left_challenge_times", "max_scene_id"});
        return TaskOutcome::Failed;
    }
    const std::u16string what = KorvelSoft::Format(u"十二宫扫荡（第%d关）", *scene);
    return SendClaim(run, what, VIDUZRequest::CmdZodiacSweep, *scene).outcome;
}
