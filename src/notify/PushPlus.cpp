// SPDX-License-Identifier: GPL-3.0-or-later
// PushPlus: POST <server>/send, JSON {"token","title","content","template":"txt"}; it answers
// {"code":200,...} when the notice went, else its "msg" says why ("无效的用户token").
#include "notify/ChannelUnits.h"

namespace KorvelSoft::Notify {
namespace {

class PushPlus final : public Channel {
public:
    using Channel::Channel;

protected:
    HttpPost Build(const Notice& notice) const override {
        ::Json::Value body(::Json::objectValue);
        body["token"] = Setup().Secret("token");
        body["title"] = notice.title;
        body["content"] = notice.text;
        body["template"] = "txt";
        return JsonPost(Server() + "/send", body);
    }
    bool Read(const HttpReply& reply, std::string& text) const override {
        return ReadJsonReply(
            reply,
            [](const ::Json::Value& v) {
                return v["code"].isIntegral() && v["code"].asInt() == 200;
            },
            "msg", text);
    }
};

} // namespace

std::unique_ptr<Channel> MakePushPlus(const ChannelSetup& setup) {
    return std::make_unique<PushPlus>(setup);
}

} // namespace KorvelSoft::Notify
