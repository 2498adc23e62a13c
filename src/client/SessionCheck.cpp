// SPDX-License-Identifier: GPL-3.0-or-later
#include "client/SessionCheck.h"

#include "platform/Text.h"

namespace KorvelSoft {
namespace {

// A member as text: strings as they are, integers written out; anything else empty.
std::string TextOf(const ::Json::Value& value) {
    // Only strings and int64-sized numbers give text, so "ret" 0 sent as a number or as "0" both
    // compare equal to "0"; booleans and null read as empty.
    if (value.isString()) {
        return value.asString();
    }
    if (value.isInt64()) {
        return std::to_string(value.asInt64());
    }
    return {};
}

} // namespace

void UseSavedSession(VIDUZRequest& client, const QQ::SavedSession& session) {
    client.UseFixedCookies(session.cookies);
}

SessionCheck ReadSessionCheck(const ::Json::Value* reply) {
    SessionCheck check;
    // Good stays false here, so an unusable reply is a refusal with a fixed message.
    if (reply == nullptr || !reply->isObject()) {
        check.message = u"登陆校验的回复无法识别";
        return check;
    }
    // The game's replies are in the ANSI code page.
    const std::u16string message = AnsiToUtf16(TextOf(reply->get("msg", ::Json::Value())));
    const std::string ret = TextOf(reply->get("ret", ::Json::Value()));
    const std::string result = TextOf(reply->get("result", ::Json::Value()));
    // A "result" of "-5" refuses even when "ret" is 0, and a missing "ret" gives empty text, not
    // "0".
    if (ret != "0" || result == "-5") {
        check.message = message.empty() ? u"登陆已失效" : message;
        check.expired = result == "-5" || ret == "-5";
        return check;
    }
    check.good = true;
    const std::string duration = TextOf(reply->get("duration", ::Json::Value()));
    // At most 18 digits keeps std::stoll inside long long; a signed or longer value leaves
    // duration 0.
    if (!duration.empty() && duration.size() < 19 &&
        duration.find_first_not_of("0123456789") == std::string::npos) {
        check.duration = std::stoll(duration);
    }
    // A good reply without a positive readable duration is unlimited.
    check.limited = check.duration > 0;
    return check;
}

SessionCheck CheckSession(VIDUZRequest& client) {
    std::string body;
    Failure failure;
    // A failed send leaves replied false, marking the refusal as the request's.
    if (!client.SendCommand(CmdSessionCheck, body, &failure)) {
        SessionCheck check;
        check.message = failure.text;
        return check;
    }
    const auto document = Net::Request::ParseJson(body.data(), body.size());
    SessionCheck check = ReadSessionCheck(document.get());
    // Set for any received body, even one that reads as a refusal.
    check.replied = true;
    return check;
}

} // namespace KorvelSoft
