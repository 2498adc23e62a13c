// SPDX-License-Identifier: GPL-3.0-or-later
// One POST to a push service: the address, a few headers and a body out, the status and the body
// of the reply back. A connection of its own each time, no cookies, no redirect followed, TLS
// always verified, a limit on the whole exchange and a cap on the reply.
#pragma once

#include "platform/Failure.h"

#include <string>
#include <vector>

namespace KorvelSoft::Notify {

struct HttpPost {
    std::string url;
    std::vector<std::string> headers; // "Name: value", each sent as it is
    std::string body;
};

struct HttpReply {
    long status = 0;
    std::string body;
};

struct PostLimits {
    // The whole exchange, connection included; push services answer in well under it.
    long timeoutMs = 10000;
    // A reply longer than this is cut: only its start is read for the service's text.
    std::size_t maxReplyBytes = 64 * 1024;
    // PEM file of the authorities a server must chain to; empty for the system's store.
    std::string tlsAuthorities;
};

// Sends the POST and waits for the reply. True when a reply came, whatever its status (the
// caller reads the status and the body). False on a refused connection, a TLS failure or any
// other failure of the exchange (Transport) and when the limit ran out (Timeout), with failure
// holding libcurl's text; the URL (which may hold a secret) is never part of that text.
bool Post(const HttpPost& post, HttpReply& reply, const PostLimits& limits, Failure& failure);

} // namespace KorvelSoft::Notify
