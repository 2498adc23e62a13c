// SPDX-License-Identifier: GPL-3.0-or-later
// Reads arbitrary bytes as a check reply: ANSI text, then the verify-code field. The field is
// always a part of the reply and never longer than it.
#include "qq/Qqrequest.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::u16string reply =
        KorvelSoft::QQ::AnsiReplyText(std::string_view(reinterpret_cast<const char*>(data), size));
    std::u16string field = u"unchanged";
    if (KorvelSoft::QQ::ParseCheckReply(reply, field)) {
        if (field.size() > reply.size() || reply.find(field) == std::u16string::npos ||
            field.find(u'\'') != std::u16string::npos) {
            std::abort();
        }
    } else if (field != u"unchanged") {
        std::abort();
    }
    KorvelSoft::QQ::IsVerifyCode(field);
    return 0;
}
