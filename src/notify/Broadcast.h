// SPDX-License-Identifier: GPL-3.0-or-later
// A notice sent through every channel that wants it, one after another; a channel that fails
// neither stops the others nor raises. And the notices' own words: short, Chinese, naming the QQ
// number, what happened and what to do.
#pragma once

#include "notify/Channel.h"

#include <string>
#include <string_view>
#include <vector>

namespace KorvelSoft::Notify {

struct ChannelAnswer {
    std::size_t index = 0; // the channel's place in the list, from 0
    ChannelKind kind = ChannelKind::PushPlus;
    Answer answer;
};

// The answers of the channels that wanted the notice, in the list's order.
std::vector<ChannelAnswer> Broadcast(const std::vector<ChannelSetup>& channels,
                                     const Notice& notice, const PostLimits& limits);

// Whether any channel wants the notice.
bool AnyWants(const std::vector<ChannelSetup>& channels, const Notice& notice);

// The notices, UTF-8. why: the reason an account needs a person or failed, as the log says it.
Notice SessionLapseNotice(std::string_view qq);
Notice NeedsPersonNotice(std::string_view qq, std::string_view why);
Notice ReminderOf(Notice lapse);
Notice RecoveredNotice(std::string_view qq);
Notice FailureNotice(std::string_view qq, std::string_view why);
Notice SummaryNotice(std::string title, std::string text);
Notice TestNotice();

} // namespace KorvelSoft::Notify
