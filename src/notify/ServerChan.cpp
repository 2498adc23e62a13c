// SPDX-License-Identifier: GPL-3.0-or-later
// Server酱: POST <server>/<SENDKEY>.send, form "title" and "desp"; it answers {"code":0,...}
// when the notice went, else its "message" says why. A key of the form "sctp<n>t..." belongs to
// its newer service, at https://<n>.push.ft07.com/send/<key>.send, unless a server is set.
#include "notify/ChannelUnits.h"

#include <cctype>

namespace KorvelSoft::Notify {
namespace {

// The number n of a key "sctp<n>t..."; empty for any other key.
std::string NewServiceNumber(std::string_view key) {
    if (key.substr(0, 4) != "sctp") {
        return {};
    }
    std::size_t end = 4;
    while (end < key.size() && std::isdigit(static_cast<unsigned char>(key[end])) != 0) {
        ++end;
    }
    if (end == 4 || end >= key.size() || key[end] != 't') {
        return {};
    }
    return std::string(key.substr(4, end - 4));
}

class ServerChan final : public Channel {
public:
    using Channel::Channel;

protected:
    HttpPost Build(const Notice& notice) const override {
        const std::string key = Setup().Secret("key");
        const std::string number = NewServiceNumber(key);
        const std::string url =
            !number.empty() && Setup().server.empty()
                ? "https://" + number + ".push.ft07.com/send/" + UrlEncode(key) + ".send"
                : Server() + "/" + UrlEncode(key) + ".send";
        return FormPost(url, {{"title", notice.title}, {"desp", notice.text}});
    }
    bool Read(const HttpReply& reply, std::string& text) const override {
        return ReadJsonReply(
            reply,
            [](const ::Json::Value& v) { return v["code"].isIntegral() && v["code"].asInt() == 0; },
            "message", text);
    }
};

} // namespace

std::unique_ptr<Channel> MakeServerChan(const ChannelSetup& setup) {
    return std::make_unique<ServerChan>(setup);
}

} // namespace KorvelSoft::Notify
