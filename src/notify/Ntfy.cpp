// SPDX-License-Identifier: GPL-3.0-or-later
// ntfy: POST <server>/<topic> with the text as the body and the headers "Title" (an RFC 2047
// word when it is not plain ASCII), "Priority" (4 for a lapse, 3 otherwise) and, for a topic
// behind an access token, "Authorization: Bearer <token>". Status 200 is success; any other
// reply's "error" says why.
#include "notify/ChannelUnits.h"

namespace KorvelSoft::Notify {
namespace {

class Ntfy final : public Channel {
public:
    using Channel::Channel;

protected:
    HttpPost Build(const Notice& notice) const override {
        HttpPost post{Server() + "/" + UrlEncode(Setup().Secret("topic")),
                      {"Content-Type: text/plain; charset=utf-8",
                       "Title: " + EncodedWord(notice.title),
                       std::string("Priority: ") + (notice.kind == NoticeKind::Lapse ? "4" : "3")},
                      notice.text};
        if (const std::string token = Setup().Secret("token"); !token.empty()) {
            post.headers.push_back("Authorization: Bearer " + token);
        }
        return post;
    }
    bool Read(const HttpReply& reply, std::string& text) const override {
        if (reply.status == 200) {
            return true;
        }
        ReadJsonReply(
            reply, [](const ::Json::Value&) { return false; }, "error", text);
        return false;
    }
};

} // namespace

std::unique_ptr<Channel> MakeNtfy(const ChannelSetup& setup) {
    return std::make_unique<Ntfy>(setup);
}

} // namespace KorvelSoft::Notify
