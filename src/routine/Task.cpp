// SPDX-License-Identifier: GPL-3.0-or-later
#include "routine/Task.h"

ReplyKind KindOf(const Entity::Result& reply) {
    const std::string result = reply.GetText("result");
    if (result == "0") {
        return ReplyKind::Done;
    }
    if (result == "-1" || result == "-102") {
        return ReplyKind::NotOpen;
    }
    if (result == "-10086") {
        return ReplyKind::Maintenance;
    }
    return ReplyKind::Refused;
}

TaskOutcome Unclaimed(TaskRun& run, Entity::Result& reply, std::u16string_view what) {
    switch (KindOf(reply)) {
    case ReplyKind::Done:
        return TaskOutcome::Nothing;
    case ReplyKind::NotOpen:
        run.session.LogFormat(ltInfo, u"%s：%s", what, reply.GetMsg());
        return TaskOutcome::Nothing;
    case ReplyKind::Maintenance:
        run.session.LogFormat(ltError, u"%s：游戏维护中（%s），本轮任务到此为止", what,
                              reply.GetMsg());
        run.StopForMaintenance();
        return TaskOutcome::Failed;
    case ReplyKind::Refused:
        break;
    }
    run.session.LogFormat(ltError, u"%s失败：%s", what, reply.GetMsg());
    return TaskOutcome::Failed;
}
