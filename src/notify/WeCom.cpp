// SPDX-License-Identifier: GPL-3.0-or-later
// A WeCom group bot: POST <server>/cgi-bin/webhook/send?key=<KEY>, JSON {"msgtype":"text",
// "text":{"content":"<title>\n<text>"}}, the content at most 2048 bytes; it answers
// {"errcode":0} when the notice went, else its "errmsg" says why.
#include "notify/ChannelUnits.h"

namespace KorvelSoft::Notify {
namespace {

class WeCom final : public Channel {
public:
    using Channel::Channel;

protected:
    HttpPost Build(const Notice& notice) const override {
        return JsonPost(Server() + "/cgi-bin/webhook/send?key=" + UrlEncode(Setup().Secret("key")),
                        BotText(CutUtf8(OneText(notice), WeComMaxBytes)));
    }
    bool Read(const HttpReply& reply, std::string& text) const override {
        return ReadBotReply(reply, text);
    }
};

} // namespace

std::unique_ptr<Channel> MakeWeCom(const ChannelSetup& setup) {
    return std::make_unique<WeCom>(setup);
}

} // namespace KorvelSoft::Notify
