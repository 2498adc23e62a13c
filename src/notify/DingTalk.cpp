// SPDX-License-Identifier: GPL-3.0-or-later
// A DingTalk bot: POST <server>/robot/send?access_token=<T>, and when the bot signs,
// "&timestamp=<ms>&sign=<HMAC-SHA256 of "<ms>\n<secret>" under the secret, base64,
// percent-encoded>"; JSON {"msgtype":"text","text":{"content":...}}; it answers {"errcode":0}
// when the notice went, else its "errmsg" says why.
#include "notify/ChannelUnits.h"

#include <chrono>

namespace KorvelSoft::Notify {
namespace {

class DingTalk final : public Channel {
public:
    using Channel::Channel;

protected:
    HttpPost Build(const Notice& notice) const override {
        std::string url =
            Server() + "/robot/send?access_token=" + UrlEncode(Setup().Secret("token"));
        if (const std::string secret = Setup().Secret("secret"); !secret.empty()) {
            const long long now = std::chrono::duration_cast<std::chrono::milliseconds>(
                                      std::chrono::system_clock::now().time_since_epoch())
                                      .count();
            url += "&timestamp=" + std::to_string(now) +
                   "&sign=" + UrlEncode(DingTalkSignature(secret, now));
        }
        return JsonPost(std::move(url), BotText(OneText(notice)));
    }
    bool Read(const HttpReply& reply, std::string& text) const override {
        return ReadBotReply(reply, text);
    }
};

} // namespace

std::unique_ptr<Channel> MakeDingTalk(const ChannelSetup& setup) {
    return std::make_unique<DingTalk>(setup);
}

} // namespace KorvelSoft::Notify
