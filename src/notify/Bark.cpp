// SPDX-License-Identifier: GPL-3.0-or-later
// Bark: POST <server>/push, JSON {"device_key","title","body","group":"korvel"}; it answers
// {"code":200} when the notice went, else its "message" says why.
#include "notify/ChannelUnits.h"

namespace KorvelSoft::Notify {
namespace {

class Bark final : public Channel {
public:
    using Channel::Channel;

protected:
    HttpPost Build(const Notice& notice) const override {
        ::Json::Value body(::Json::objectValue);
        body["device_key"] = Setup().Secret("key");
        body["title"] = notice.title;
        body["body"] = notice.text;
        body["group"] = "korvel";
        return JsonPost(Server() + "/push", body);
    }
    bool Read(const HttpReply& reply, std::string& text) const override {
        return ReadJsonReply(
            reply,
            [](const ::Json::Value& v) {
                return v["code"].isIntegral() && v["code"].asInt() == 200;
            },
            "message", text);
    }
};

} // namespace

std::unique_ptr<Channel> MakeBark(const ChannelSetup& setup) {
    return std::make_unique<Bark>(setup);
}

} // namespace KorvelSoft::Notify
