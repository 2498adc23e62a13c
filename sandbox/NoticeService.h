// SPDX-License-Identifier: GPL-3.0-or-later
// The sandbox's stand-in for the push services korvel-daily's notices go to, each kind at a path
// of its own below "/notify/<kind>" (point a channel's --server there; a webhook's address is
// any path below "/notify/webhook"). It answers each as its service does (a key, token or topic
// "invalid" gets the service's error), keeps the last notices it received, and shows them on a
// page a person can open, "/notify", newest first ("/notify/received.json" for scripts).
#pragma once

#include "Http.h"

#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace KorvelSoft::Sandbox {

class NoticeInbox {
public:
    // The most notices kept; older ones are dropped.
    static constexpr std::size_t Kept = 200;

    // The reply to a request below "/notify"; none for any other path.
    std::optional<HttpReply> Handle(const HttpRequest& request, const Target& target);

    struct Received {
        std::string kind;
        std::string method;
        std::string target;
        std::vector<std::pair<std::string, std::string>> headers;
        std::string body;
    };
    std::vector<Received> Notices() const;
    void Clear();

private:
    std::string Page() const;
    std::string ReceivedJson() const;

    mutable std::mutex mutex_;
    std::deque<Received> received_;
};

} // namespace KorvelSoft::Sandbox
