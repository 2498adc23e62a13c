// SPDX-License-Identifier: GPL-3.0-or-later
// Reads arbitrary bytes as the QR-code login's picture. A decoded picture is within the size
// limits and holds one byte per pixel; a code read from it has a size in range and a module for
// each place, with its three finder patterns.
#include "qq/QrImage.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace KorvelSoft::QQ;
    const std::string_view png(reinterpret_cast<const char*>(data), size);
    const auto image = DecodePngGrey(png);
    if (image) {
        if (image->width <= 0 || image->height <= 0 || image->width > MaxQrPngSide ||
            image->height > MaxQrPngSide ||
            image->pixels.size() != static_cast<std::size_t>(image->width) * image->height) {
            std::abort();
        }
        const auto code = ReadQrModules(*image);
        if (code && (code->size < MinQrModules || code->size > MaxQrModules ||
                     code->dark.size() != static_cast<std::size_t>(code->size) * code->size ||
                     !code->Dark(0, 0) || !code->Dark(code->size - 1, 0) ||
                     !code->Dark(0, code->size - 1))) {
            std::abort();
        }
    }
    return 0;
}
