// SPDX-License-Identifier: GPL-3.0-or-later
#include "routine/Task.h"

#include "platform/Text.h"

#include <algorithm>

// Keeps the chosen maps from FirstBossMap to LastBossMap in their first-seen order and drops
// out-of-range and repeated ones. For example, {3, 11, 3, 2} gives {3, 2}, and an empty list gives
// an empty list.
std::vector<int> BossMaps(const std::vector<int>& chosen) {
    std::vector<int> maps;
    for (const int map : chosen) {
        if (map >= FirstBossMap && map <= LastBossMap &&
            std::find(maps.begin(), maps.end(), map) == maps.end()) {
            maps.push_back(map);
        }
    }
    return maps;
}

ReplyKind KindOf(const Entity::Result& reply) {
    const std::string result = reply.GetText("result");
    if (result == "0") {
        return ReplyKind::Done;
    }
    if (result == "-102") {
        return ReplyKind::NotOpen;
    }
    // "-1" is also the game's answer to many a claim it declines ("钥匙碎片不足哦！"): it says the
    // feature is closed only with a text that says so.
    if (result == "-1") {
        // The reply's text is converted to UTF-8 so it can be searched for the UTF-8 literals
        // below. Any one phrase found anywhere in it is enough.
        const std::string msg =
            KorvelSoft::Utf16ToUtf8(KorvelSoft::AnsiToUtf16(reply.GetText("msg")));
        for (const std::string_view closed :
             {"活动时间", "未开启", "未开放", "已结束", "尚未开始"}) {
            if (msg.find(closed) != std::string::npos) {
                return ReplyKind::NotOpen;
            }
        }
    }
    if (result == "-10086") {
        return ReplyKind::Maintenance;
    }
    return ReplyKind::Refused;
}

TaskOutcome Unclaimed(TaskRun& run, Entity::Result& reply, std::u16string_view what) {
    switch (KindOf(reply)) {
    // A "0" reply logs nothing here and counts as nothing claimed. Callers log their own
    // successes.
    case ReplyKind::Done:
        return TaskOutcome::Nothing;
    case ReplyKind::NotOpen:
        run.session.LogFormat(ltInfo, u"%s：%s", what, reply.GetMsg());
        return TaskOutcome::Nothing;
    case ReplyKind::Maintenance:
        run.session.LogFormat(ltError, u"%s：游戏维护中（%s），本轮任务到此为止", what,
                              reply.GetMsg());
        // This only marks the run. The task still returns Failed, and the round ends once control
        // is back in it.
        run.StopForMaintenance();
        return TaskOutcome::Failed;
    case ReplyKind::Refused:
        break;
    }
    // Refused ends up here.
    run.session.LogFormat(ltError, u"%s失败：%s", what, reply.GetMsg());
    return TaskOutcome::Failed;
}

void LogUnreadable(UserData& session, std::u16string_view what,
                   const KorvelSoft::Json::TJson& reply,
                   std::initializer_list<const char*> fields) {
    // The separator starts empty, so it goes only between fields. For example, fields {"result",
    // "msg"} give "(result：x，msg：y)" in the full-width form.
    std::u16string text(what);
    text += u"失败：无法识别的回复（";
    std::u16string_view separator;
    for (const char* field : fields) {
        text += separator;
        separator = u"，";
        text +=
            KorvelSoft::AnsiToUtf16(field) + u"：" + KorvelSoft::AnsiToUtf16(reply.GetText(field));
    }
    text += u"）";
    session.Log(ltError, text);
}
