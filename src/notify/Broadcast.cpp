// SPDX-License-Identifier: GPL-3.0-or-later
#include "notify/Broadcast.h"

#include <algorithm>

namespace KorvelSoft::Notify {

std::vector<ChannelAnswer> Broadcast(const std::vector<ChannelSetup>& channels,
                                     const Notice& notice, const PostLimits& limits) {
    std::vector<ChannelAnswer> answers;
    for (std::size_t i = 0; i < channels.size(); ++i) {
        if (!channels[i].Wants(notice)) {
            continue;
        }
        // A fresh channel object is made for each wanted setup and used for this one notice only.
        // The index is the setup's place in the full list, so the channels that were skipped leave
        // gaps in the indexes.
        answers.push_back({i, channels[i].kind, MakeChannel(channels[i])->Send(notice, limits)});
    }
    return answers;
}

bool AnyWants(const std::vector<ChannelSetup>& channels, const Notice& notice) {
    return std::any_of(channels.begin(), channels.end(),
                       [&notice](const ChannelSetup& setup) { return setup.Wants(notice); });
}

// The title is the short form. The text adds the QR-login command that the person should run.
Notice SessionLapseNotice(std::string_view qq) {
    const std::string who = "QQ " + std::string(qq);
    return {NoticeKind::Lapse, std::string(qq), who + "：登陆已失效",
            who + "：登陆已失效，请扫码登陆（korvel-daily --qr-login）"};
}

// This notice has the Lapse kind too, so the channels that receive lapses at their level receive
// it as well.
Notice NeedsPersonNotice(std::string_view qq, std::string_view why) {
    const std::string who = "QQ " + std::string(qq);
    return {NoticeKind::Lapse, std::string(qq), who + "：需要处理",
            who + "：" + std::string(why) +
                "，请在窗口中登陆一次（korvel）或扫码登陆（korvel-daily --qr-login）"};
}

// Only the title gains the prefix. The kind, QQ number and text stay as they are, so Wants gives
// the same answer for the reminder as for the lapse.
Notice ReminderOf(Notice lapse) {
    lapse.title = "提醒：" + lapse.title;
    return lapse;
}

Notice RecoveredNotice(std::string_view qq) {
    const std::string text = "QQ " + std::string(qq) + "：登陆已恢复";
    return {NoticeKind::Recovered, std::string(qq), text, text};
}

Notice FailureNotice(std::string_view qq, std::string_view why) {
    const std::string who = "QQ " + std::string(qq);
    return {NoticeKind::Failure, std::string(qq), who + "：今日任务未完成",
            who + "：" + std::string(why) + "，请查看日志（Logs/" + std::string(qq) + "/）"};
}

// Summary and test notices carry an empty QQ number, so no channel's account list holds them back.
Notice SummaryNotice(std::string title, std::string text) {
    return {NoticeKind::Summary, {}, std::move(title), std::move(text)};
}

Notice TestNotice() {
    return {NoticeKind::Test, {}, "korvel 测试通知", "这是一条测试通知：这个通知渠道可以使用。"};
}

} // namespace KorvelSoft::Notify
