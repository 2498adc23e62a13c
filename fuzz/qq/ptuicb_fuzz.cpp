// SPDX-License-Identifier: GPL-3.0-or-later
// Reads arbitrary bytes as a QR-code poll's reply and the poll state it asks for. A reply that
// reads has a code of at most five digits and fields without a quote.
#include "qq/QrLogin.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view reply(reinterpret_cast<const char*>(data), size);
    const auto parsed = KorvelSoft::QQ::ParsePtuiCB(reply);
    if (!parsed) {
        return 0;
    }
    if (parsed->code < 0 || parsed->code > 99999 || parsed->url.find('\'') != std::string::npos ||
        parsed->message.find('\'') != std::string::npos) {
        std::abort();
    }
    int expired = 0;
    KorvelSoft::QQ::PollState(*parsed, expired);
    // Every address of a reply is judged without raising.
    KorvelSoft::QQ::OnServer(parsed->url, "https://ssl.ptlogin2.qq.com");
    return 0;
}
