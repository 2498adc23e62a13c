// SPDX-License-Identifier: GPL-3.0-or-later
// The work-log lines the window's daily round writes about itself: that it started, and when it
// ends, what each task came to, by the captions of the task table.
#pragma once

#include "routine/Round.h"

#include <string>
#include <string_view>

inline constexpr std::u16string_view RoundStartText = u"每日任务开始";
// Written when the round let an error out, before the error is shown.
inline constexpr std::u16string_view RoundBrokenText = u"每日任务中断";

// "每日任务结束。" (or, when the login was lost, "每日任务中止：登陆已失效。") followed by the
// tasks grouped by outcome, each group only when it has a task:
// "完成：…；无事可做：…；未开启：…；失败：…", the captions in the table's order.
std::u16string RoundEndText(const DailyRoundResult& result);

// Whether the end line is an error entry: a task failed or the login was lost.
bool RoundWentWrong(const DailyRoundResult& result);
