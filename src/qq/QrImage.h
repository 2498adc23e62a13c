// SPDX-License-Identifier: GPL-3.0-or-later
// The QR-code login's picture read into its modules, so that a terminal can draw it: the PNG the
// service sends decoded with libpng (within limits on its size), then the code found in it (the
// bounding box of its dark pixels, the module size from the top-left finder pattern) and each
// module sampled at its centre. No decoding of the code's contents: only its squares.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace KorvelSoft::QQ {

// The longest PNG read and the widest and tallest picture decoded; the service's are a few
// kilobytes and a few hundred pixels.
inline constexpr std::size_t MaxQrPngBytes = 2 * 1024 * 1024;
inline constexpr int MaxQrPngSide = 4096;

// A picture in 8-bit grey, row after row (0 black, 255 white).
struct GreyImage {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels;
};

// Any PNG (grey, palette or colour, any bit depth, interlaced or not) as grey, transparent parts
// laid on white. None for anything else: no PNG, a damaged or truncated one, more than
// MaxQrPngBytes bytes or wider or taller than MaxQrPngSide.
std::optional<GreyImage> DecodePngGrey(std::string_view png);

// The smallest and largest codes read, in modules per side (QR versions 1 and 40).
inline constexpr int MinQrModules = 21;
inline constexpr int MaxQrModules = 177;

// A code's modules: size per side, row after row, true for dark.
struct QrModules {
    int size = 0;
    std::vector<bool> dark;

    bool Dark(int x, int y) const {
        return dark[static_cast<std::size_t>(y) * static_cast<std::size_t>(size) +
                    static_cast<std::size_t>(x)];
    }
};

// The code in a picture: dark pixels are those below the midpoint of the darkest and lightest;
// their bounding box is the code; the finder patterns' outer rings along its edges (7 modules
// each) give the module's size, and the size of a QR code nearest to the box's (17 + 4 times a
// version) whose three finder patterns then read where they belong is the code's. Each module
// is read at its centre. None when the picture has too little contrast or is not square, or no
// size from MinQrModules to MaxQrModules near the estimate puts the finder patterns in place.
std::optional<QrModules> ReadQrModules(const GreyImage& image);

// DecodePngGrey, then ReadQrModules.
std::optional<QrModules> ReadQrPng(std::string_view png);

} // namespace KorvelSoft::QQ
