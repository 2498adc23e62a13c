// SPDX-License-Identifier: GPL-3.0-or-later
// Telegram: POST <server>/bot<TOKEN>/sendMessage, form "chat_id" and "text"; it answers
// {"ok":true} when the notice went, else its "description" says why.
#include "notify/ChannelUnits.h"

namespace KorvelSoft::Notify {
namespace {

class Telegram final : public Channel {
public:
    using Channel::Channel;

protected:
    HttpPost Build(const Notice& notice) const override {
        // A bot token is "<id>:<key>": its colon stays, as the service writes it.
        std::string token;
        for (const char c : Setup().Secret("token")) {
            token += c == ':' ? std::string(":") : UrlEncode(std::string_view(&c, 1));
        }
        return FormPost(Server() + "/bot" + token + "/sendMessage",
                        {{"chat_id", Setup().Secret("chat")}, {"text", OneText(notice)}});
    }
    bool Read(const HttpReply& reply, std::string& text) const override {
        return ReadJsonReply(
            reply, [](const ::Json::Value& v) { return v["ok"].isBool() && v["ok"].asBool(); },
            "description", text);
    }
};

} // namespace

std::unique_ptr<Channel> MakeTelegram(const ChannelSetup& setup) {
    return std::make_unique<Telegram>(setup);
}

} // namespace KorvelSoft::Notify
