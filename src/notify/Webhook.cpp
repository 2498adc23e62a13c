// SPDX-License-Identifier: GPL-3.0-or-later
// A webhook of the player's own: POST <url>, JSON {"title","text","qq","kind"}; any 2xx reply is
// success. The address is the secret: it usually holds the hook's own token.
#include "notify/ChannelUnits.h"

namespace KorvelSoft::Notify {
namespace {

class Webhook final : public Channel {
public:
    using Channel::Channel;

protected:
    HttpPost Build(const Notice& notice) const override {
        ::Json::Value body(::Json::objectValue);
        body["title"] = notice.title;
        body["text"] = notice.text;
        body["qq"] = notice.qq;
        body["kind"] = std::string(NoticeKindName(notice.kind));
        return JsonPost(Setup().Secret("url"), body);
    }
    bool Read(const HttpReply& reply, std::string& text) const override {
        if (reply.status >= 200 && reply.status < 300) {
            return true;
        }
        text = StatusText(reply);
        return false;
    }
};

} // namespace

std::unique_ptr<Channel> MakeWebhook(const ChannelSetup& setup) {
    return std::make_unique<Webhook>(setup);
}

} // namespace KorvelSoft::Notify
