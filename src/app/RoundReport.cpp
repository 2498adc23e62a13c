// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/RoundReport.h"

#include <algorithm>
#include <utility>

std::u16string RoundEndText(const DailyRoundResult& result) {
    // An expired login takes precedence over maintenance when both are set.
    std::u16string text = result.expired       ? u"每日任务中止：登陆已失效。"
                          : result.maintenance ? u"每日任务中止：游戏维护中。"
                                               : u"每日任务结束。";
    const std::pair<TaskOutcome, std::u16string_view> groups[] = {
        {TaskOutcome::Claimed, u"完成"},
        {TaskOutcome::Nothing, u"无事可做"},
        {TaskOutcome::Off, u"未开启"},
        {TaskOutcome::Failed, u"失败"},
    };
    bool firstGroup = true;
    // Groups come in the array's fixed order, and the tasks within each group in DailyTasks order.
    // A task whose outcome matches no group is left out.
    for (const auto& [outcome, name] : groups) {
        std::u16string captions;
        for (const TaskRow& row : DailyTasks) {
            if (result.Outcome(row.id) == outcome) {
                captions += (captions.empty() ? u"" : u"、");
                captions += row.caption;
            }
        }
        if (captions.empty()) {
            continue;
        }
        // For example, claimed tasks A and B and a failed task C give the end sentence followed by
        // "完成：A、B；失败：C".
        text += (firstGroup ? u"" : u"；");
        text += name;
        text += u"：";
        text += captions;
        firstGroup = false;
    }
    return text;
}

bool RoundWentWrong(const DailyRoundResult& result) {
    // Maintenance also counts as an error here, alongside a failed task or a lost login.
    return result.expired || result.maintenance ||
           std::any_of(result.outcomes.begin(), result.outcomes.end(),
                       [](TaskOutcome o) { return o == TaskOutcome::Failed; });
}
