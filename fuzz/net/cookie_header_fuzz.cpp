// SPDX-License-Identifier: GPL-3.0-or-later
// Reads arbitrary bytes as one reply header line and takes the cookies it sets. Every cookie has
// a name, and name and value come from the line without a ";" or a control character in them.
// Each cookie's domain is lowercase, without a leading "." or a control character, and a cookie
// with one goes to the domain itself, and only then to a host under it.
#include "net/Request.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view line(reinterpret_cast<const char*>(data), size);
    const auto pairs = KorvelSoft::Net::CookiesOfHeader(line);
    const auto cookies = KorvelSoft::Net::SetCookiesOfHeader(line);
    if (pairs.size() != cookies.size()) {
        std::abort();
    }
    for (std::size_t i = 0; i < cookies.size(); ++i) {
        const auto& [name, value, domain] = cookies[i];
        if (pairs[i].first != name || pairs[i].second != value || name.empty() ||
            name.find(';') != std::string::npos || value.find(';') != std::string::npos ||
            line.find(name) == std::string_view::npos ||
            line.find(value) == std::string_view::npos) {
            std::abort();
        }
        for (const unsigned char c : name + value + domain) {
            if (c < 0x20 || c == 0x7F) {
                std::abort();
            }
        }
        for (const unsigned char c : domain) {
            if (c >= 'A' && c <= 'Z') {
                std::abort();
            }
        }
        if (!domain.empty() &&
            (domain.front() == '.' || !KorvelSoft::Net::CookieGoesTo("", domain, domain) ||
             KorvelSoft::Net::CookieGoesTo("", domain, "x" + domain))) {
            std::abort();
        }
    }
    return 0;
}
