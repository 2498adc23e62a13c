// SPDX-License-Identifier: GPL-3.0-or-later
// Reads arbitrary bytes as a login reply: UTF-8 text, then the result code and its message. The
// code is "-1" or a part of the reply without a quote, and every code has a message or is "0".
#include "qq/Qqrequest.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::u16string reply =
        KorvelSoft::QQ::Utf8ReplyText(std::string_view(reinterpret_cast<const char*>(data), size));
    const std::u16string code = KorvelSoft::QQ::ParseLoginReply(reply);
    if (code != u"-1" &&
        (reply.find(u"ptuiCB('") == std::u16string::npos ||
         reply.find(code) == std::u16string::npos || code.find(u'\'') != std::u16string::npos)) {
        std::abort();
    }
    if (KorvelSoft::QQ::LoginResultMessage(code).empty() != (code == u"0")) {
        std::abort();
    }
    return 0;
}
