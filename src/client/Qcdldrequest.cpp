// SPDX-License-Identifier: GPL-3.0-or-later
#include "client/Qcdldrequest.h"

#include "game/Tjson.h"
#include "platform/Text.h"
#include "platform/Waiting.h"

#include <algorithm>
#include <chrono>
#include <iterator>

namespace {

// The one list of what may be sent. None of these spends the paid currency: they read, claim
// free rewards, fight for stamina, use items the player holds (never those of NeverUsedItems),
// open chests with key fragments and feed the guardian items from the bag. The claw machine's
// grab, the wheel's turn and the escort cart's refresh are the free ones only because the tasks
// send them only when the game says they are free.
// One command a line, so that a command added or taken away is one line of a change.
// clang-format off
constexpr std::u16string_view Allowed[] = {
    VIDUZRequest::CmdGift,
    VIDUZRequest::CmdExp,
    VIDUZRequest::CmdFriends,
    VIDUZRequest::CmdVisit,
    VIDUZRequest::CmdMembers,
    VIDUZRequest::CmdFight,
    VIDUZRequest::CmdUse,
    VIDUZRequest::CmdLimit,
    VIDUZRequest::CmdDailyGifts,
    VIDUZRequest::CmdDrawDailyGift,
    VIDUZRequest::CmdSignIn,
    VIDUZRequest::CmdTasks,
    VIDUZRequest::CmdClaimTask,
    VIDUZRequest::CmdGuildFight,
    VIDUZRequest::CmdBag,
    VIDUZRequest::CmdFeedGuardian,
    VIDUZRequest::CmdDailyChest,
    VIDUZRequest::CmdOpenDailyChest,
    VIDUZRequest::CmdWish,
    VIDUZRequest::CmdMakeWish,
    VIDUZRequest::CmdWishReward,
    VIDUZRequest::CmdWishChest,
    VIDUZRequest::CmdCalendar,
    VIDUZRequest::CmdCalendarReward,
    VIDUZRequest::CmdCalendarFate,
    VIDUZRequest::CmdDivine,
    VIDUZRequest::CmdClaw,
    VIDUZRequest::CmdClawGrab,
    VIDUZRequest::CmdWheel,
    VIDUZRequest::CmdWheelTurn,
    VIDUZRequest::CmdLoginGifts,
    // Free gifts, and gifts paid for already: claiming either costs nothing.
    u"/cgi-bin/petpk?cmd=newAct&subtype=49&op=draw&gift_type=1&gift_index=%d",
    u"/cgi-bin/petpk?cmd=newAct&subtype=49&op=draw&gift_type=2&gift_index=%d",
    VIDUZRequest::CmdFaction,
    VIDUZRequest::CmdGuildTasks,
    VIDUZRequest::CmdClaimGuildTask,
    VIDUZRequest::CmdAltar,
    VIDUZRequest::CmdForageWar,
    VIDUZRequest::CmdGuildChallenge,
    VIDUZRequest::CmdGuildWar,
    VIDUZRequest::CmdGuildNews,
    VIDUZRequest::CmdContribution,
    VIDUZRequest::CmdLiveness,
    VIDUZRequest::CmdLivenessGift,
    VIDUZRequest::CmdGuildLiveness,
    VIDUZRequest::CmdActiveGifts,
    u"/cgi-bin/petpk?cmd=newAct&subtype=85&op=1",
    u"/cgi-bin/petpk?cmd=newAct&subtype=85&op=2",
    // The tower's types one by one, so that no other type (type=2 revives for 斗豆) can leave.
    VIDUZRequest::CmdTowerState,
    VIDUZRequest::CmdTowerFight,
    VIDUZRequest::CmdTowerEnd,
    VIDUZRequest::CmdTowerRecords,
    VIDUZRequest::CmdShares,
    VIDUZRequest::CmdShare,
    VIDUZRequest::CmdShareGifts,
    VIDUZRequest::CmdShareGift,
    VIDUZRequest::CmdZodiac,
    VIDUZRequest::CmdZodiacSweep,
    VIDUZRequest::CmdMisty,
    VIDUZRequest::CmdMistyStart,
    VIDUZRequest::CmdMistyFight,
    VIDUZRequest::CmdMistyBox,
    VIDUZRequest::CmdMistyReturn,
    VIDUZRequest::CmdCargo,
    VIDUZRequest::CmdCargoReward,
    VIDUZRequest::CmdCargoCar,
    VIDUZRequest::CmdCargoRefresh,
    VIDUZRequest::CmdCargoEscort,
    VIDUZRequest::CmdCargoPasserbys,
    VIDUZRequest::CmdCargoIntercept,
    VIDUZRequest::CmdCargoFeeds,
    VIDUZRequest::CmdMine,
    VIDUZRequest::CmdMineReward,
    VIDUZRequest::CmdMineStart,
    VIDUZRequest::CmdMineFight,
    VIDUZRequest::CmdMineRecords,
    VIDUZRequest::CmdLilianScene,
    VIDUZRequest::CmdLilianMap,
    VIDUZRequest::CmdLilianFight,
    VIDUZRequest::CmdLilianRecords,
};
// clang-format on

bool IsUnreserved(char16_t c) {
    return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') ||
           c == u'-' || c == u'.' || c == u'_' || c == u'~';
}

bool IsHex(char16_t c) {
    return (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'F');
}

// How much of text from its start is one "%d" value: an optional "-" and at least one digit.
std::size_t IntegerLength(std::u16string_view text) {
    std::size_t i = !text.empty() && text[0] == u'-' ? 1 : 0;
    const std::size_t digits = i;
    while (i < text.size() && text[i] >= u'0' && text[i] <= u'9') {
        ++i;
    }
    return i == digits ? 0 : i;
}

// How much of text from its start is one "%s" value: unreserved characters and "%XX" escapes.
std::size_t TextLength(std::u16string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        if (IsUnreserved(text[i])) {
            ++i;
        } else if (text[i] == u'%' && i + 2 < text.size() && IsHex(text[i + 1]) &&
                   IsHex(text[i + 2])) {
            i += 3;
        } else {
            break;
        }
    }
    return i;
}

bool Matches(std::u16string_view form, std::u16string_view command) {
    while (!form.empty()) {
        if (form.starts_with(u"%d") || form.starts_with(u"%s")) {
            const std::size_t length =
                form[1] == u'd' ? IntegerLength(command) : TextLength(command);
            if (form[1] == u'd' && length == 0) {
                return false;
            }
            command.remove_prefix(length);
            form.remove_prefix(2);
            continue;
        }
        if (command.empty() || command.front() != form.front()) {
            return false;
        }
        command.remove_prefix(1);
        form.remove_prefix(1);
    }
    return command.empty();
}

// Whether an item use that has the form of CmdUse names an item this client may use: its id
// in plain decimal and not on the never-list.
bool MayUseItem(std::u16string_view command) {
    const std::u16string_view id = command.substr(command.rfind(u"&id=") + 4);
    if (id.empty() || id.size() > 9 || id.front() < u'1' || id.front() > u'9') {
        return false; // a sign, a leading zero, or more digits than any item id has
    }
    int value = 0;
    for (const char16_t digit : id) {
        value = value * 10 + (digit - u'0');
    }
    return std::find(std::begin(VIDUZRequest::NeverUsedItems),
                     std::end(VIDUZRequest::NeverUsedItems),
                     value) == std::end(VIDUZRequest::NeverUsedItems);
}

} // namespace

const std::span<const std::u16string_view> VIDUZRequest::AllowedCommands{Allowed};

bool VIDUZRequest::IsAllowed(std::u16string_view command) {
    for (const std::u16string_view form : Allowed) {
        if (Matches(form, command)) {
            return form != CmdUse || MayUseItem(command);
        }
    }
    return false;
}

VIDUZRequest::VIDUZRequest(const KorvelSoft::Settings& settings) : QQRequest(settings) {}

std::u16string VIDUZRequest::Argument(CommandText text) {
    static constexpr char16_t Hex[] = u"0123456789ABCDEF";
    std::u16string out;
    for (const char c : text.bytes) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x80 && IsUnreserved(byte)) {
            out += static_cast<char16_t>(byte);
        } else {
            out += u'%';
            out += Hex[byte >> 4];
            out += Hex[byte & 0x0F];
        }
    }
    return out;
}

bool VIDUZRequest::Admit(std::u16string_view command) const {
    if (IsAllowed(command)) {
        return true;
    }
    if (refused_) {
        refused_(command);
    }
    return false;
}

bool VIDUZRequest::SendAdmitted(std::u16string_view command, std::string& body,
                                KorvelSoft::Failure* failure) {
    const std::string& server = GetSettings().gameServer;
    std::string location;
    if (GetWithoutRedirect(server + KorvelSoft::Utf16ToUtf8(command), body, failure, &location)) {
        return true;
    }
    if (!location.empty() && refused_) {
        // Where the redirect pointed: a command, when it stays on the game server.
        std::string_view target = location;
        if (target.starts_with(server) && target.substr(server.size()).starts_with('/')) {
            target.remove_prefix(server.size());
        }
        refused_(KorvelSoft::DecodeLenient(target, "UTF-8"));
    }
    return false;
}

bool VIDUZRequest::SendCommand(std::u16string_view command, std::string& body,
                               KorvelSoft::Failure* failure) {
    body.clear();
    if (!Admit(command)) {
        return KorvelSoft::Fail(failure, KorvelSoft::FailureKind::BadData,
                                u"The command is not on the allow-list");
    }
    return SendAdmitted(command, body, failure);
}

std::unique_ptr<::Json::Value> VIDUZRequest::Command(std::u16string_view command) {
    if (expired_ || stopped_) {
        return nullptr;
    }
    if (!Admit(command)) {
        return nullptr;
    }
    const std::vector<long>& pauses = GetSettings().busyRetryDelaysMs;
    std::size_t busyTries = 0;
    bool expiredOnce = false;
    for (;;) {
        std::string body;
        std::unique_ptr<::Json::Value> document;
        if (SendAdmitted(command, body, nullptr)) {
            document = ParseJson(body.data(), body.size());
        }
        if (!document || !document->isObject()) {
            ++unanswered_;
            return nullptr;
        }
        const KorvelSoft::Json::TJson reply(document.get(), false);
        const std::string result = reply.GetText("result");
        std::chrono::milliseconds pause{0};
        if (result == ExpiredResult) {
            // The real service answers "-5" by mistake at times: only a second one for the same
            // command means the login has expired.
            if (expiredOnce) {
                expired_ = true;
                return nullptr;
            }
            expiredOnce = true;
            pause = std::chrono::milliseconds(GetSettings().expiredRetryDelayMs);
        } else if (result == BusyResult && busyTries < pauses.size() &&
                   KorvelSoft::AnsiToUtf16(reply.GetText("msg")).find(BusyMessage) !=
                       std::u16string::npos) {
            pause = std::chrono::milliseconds(pauses[busyTries++]);
        } else {
            return document;
        }
        KorvelSoft::PauseFor(pause);
        if (stopped_) {
            return nullptr;
        }
    }
}
