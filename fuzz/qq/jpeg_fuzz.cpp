// SPDX-License-Identifier: GPL-3.0-or-later
// Decodes arbitrary bytes as a captcha image. A decoded image is within the size limit and holds
// exactly three bytes per pixel.
#include "qq/Qqrequest.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto image = KorvelSoft::QQ::DecodeJpeg(data, size);
    if (image) {
        if (image->width <= 0 || image->height <= 0 ||
            image->width > KorvelSoft::QQ::MaxImageSide ||
            image->height > KorvelSoft::QQ::MaxImageSide ||
            image->rgb.size() != static_cast<std::size_t>(image->width) * image->height * 3) {
            std::abort();
        }
    }
    return 0;
}
