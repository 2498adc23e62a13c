// SPDX-License-Identifier: GPL-3.0-or-later
// Feeds arbitrary requests to the sandbox's request handling, without sockets. The first byte
// picks the method and whether the cookies of a real login go first in the Cookie header; the
// rest is the request target, then after the first line feed the Cookie header. The sandbox is
// a server: no request may crash it or end in an escaping exception.
#include "Http.h"
#include "Service.h"
#include "support/LoginHashes.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace {

using KorvelSoft::Sandbox::HttpReply;
using KorvelSoft::Sandbox::HttpRequest;
using KorvelSoft::Sandbox::Service;

// Logs account 10001 in through the service and returns the Cookie header of that login.
std::string LogIn(Service& service) {
    const HttpReply check = service.Handle({"GET", "/check?uin=10001&appid=46000101&r=0.5", ""});
    const std::size_t start = check.body.find(",'");
    if (start == std::string::npos) {
        return "";
    }
    const std::string code = check.body.substr(start + 2, 4);
    const std::string p = LoginHashes::PasswordParameter("abc123", code);
    const HttpReply login = service.Handle(
        {"GET", "/login?u=10001&p=" + p + "&verifycode=" + code + "&aid=46000101", ""});
    std::string cookie;
    for (const std::string& set : login.setCookies) {
        cookie += set.substr(0, set.find(';')) + "; ";
    }
    return cookie;
}

Service& TheService() {
    static Service service{KorvelSoft::Sandbox::ServiceOptions{}};
    return service;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static std::string cookie;
    static unsigned runs = 0;
    Service& service = TheService();
    // Fights and potions use the state up; a fresh world and login now and then keep the
    // commands reachable that need stamina, potions or a login.
    if (runs % 2000 == 0) {
        service.Reset();
    }
    if (runs++ % 100 == 0) {
        cookie = LogIn(service);
    }
    if (size == 0) {
        return 0;
    }
    static const char* const methods[] = {"GET", "POST", "HEAD", "PUT"};
    HttpRequest request;
    request.method = methods[data[0] & 3];
    const bool withLogin = (data[0] & 4) != 0;
    const std::string rest(reinterpret_cast<const char*>(data + 1), size - 1);
    const std::size_t newline = rest.find('\n');
    request.target = rest.substr(0, newline);
    if (withLogin) {
        request.cookie = cookie;
    }
    if (newline != std::string::npos) {
        request.cookie += rest.substr(newline + 1);
    }
    const HttpReply reply = service.Handle(request);
    if (reply.status < 100 || reply.status > 599) {
        __builtin_trap();
    }
    return 0;
}
