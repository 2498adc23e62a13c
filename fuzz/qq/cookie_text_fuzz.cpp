// SPDX-License-Identifier: GPL-3.0-or-later
// Reads arbitrary bytes as a pasted cookie text. A session that comes out names a QQ number,
// has no missing names, and reads back the same from its stored text.
#include "qq/SavedSession.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const KorvelSoft::QQ::CookieImport read = KorvelSoft::QQ::ReadCookieText(text);
    if (read.session.Empty() == read.missing.empty()) {
        std::abort();
    }
    if (!read.session.Empty()) {
        if (KorvelSoft::QQ::SessionQq(read.session).empty()) {
            std::abort();
        }
        const auto again =
            KorvelSoft::QQ::SessionFromText(KorvelSoft::QQ::SessionText(read.session));
        if (again.cookies != read.session.cookies) {
            std::abort();
        }
    }
    KorvelSoft::QQ::SessionFromText(text);
    return 0;
}
