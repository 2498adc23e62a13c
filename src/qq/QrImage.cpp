// SPDX-License-Identifier: GPL-3.0-or-later
// The QR picture on libpng. libpng reports a fatal error through its error function, which must
// not return: it jumps back to the setjmp in Decode and the picture is refused. Everything that
// must outlive such a jump (the buffers, libpng's own structures) belongs to the caller, and
// Decode holds no object with a destructor, so that a jump skips nothing.
#include "qq/QrImage.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <png.h>

namespace KorvelSoft::QQ {
namespace {

// Ancillary chunks (text, colour profiles) kept at most, and the largest one decompressed: a QR
// picture needs none, and a flood of them must not cost memory or time.
constexpr png_uint_32 MaxAncillaryChunks = 64;
constexpr png_alloc_size_t MaxChunkBytes = 256 * 1024;

// The bytes libpng reads, from memory.
struct Source {
    const unsigned char* data = nullptr;
    std::size_t size = 0;
    std::size_t at = 0;
};

// What a decode fills in; outlives a jump out of Decode.
struct Reading {
    Source source;
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> greyAlpha; // two bytes per pixel, row after row
    std::vector<png_bytep> rows;         // into greyAlpha
};

void ReadBytes(png_structp png, png_bytep out, png_size_t length) {
    auto* source = static_cast<Source*>(png_get_io_ptr(png));
    if (length > source->size - source->at) {
        png_error(png, "truncated");
    }
    std::memcpy(out, source->data + source->at, length);
    source->at += length;
}

[[noreturn]] void OnError(png_structp png, png_const_charp) {
    png_longjmp(png, 1);
}

// Warnings (a damaged ancillary chunk, which is dropped) stay quiet: nothing of a reply may
// reach the terminal.
void OnWarning(png_structp, png_const_charp) {}

bool Decode(png_structp png, png_infop info, Reading& reading) {
    if (setjmp(png_jmpbuf(png)) != 0) {
        return false;
    }
    png_set_read_fn(png, &reading.source, ReadBytes);
    png_set_user_limits(png, MaxQrPngSide, MaxQrPngSide);
    png_set_chunk_cache_max(png, MaxAncillaryChunks);
    png_set_chunk_malloc_max(png, MaxChunkBytes);
    png_read_info(png, info);
    const png_byte colour = png_get_color_type(png, info);
    const png_byte depth = png_get_bit_depth(png, info);
    const png_uint_32 width = png_get_image_width(png, info);
    const png_uint_32 height = png_get_image_height(png, info);
    if (width == 0 || height == 0 || width > MaxQrPngSide || height > MaxQrPngSide) {
        return false;
    }
    // Every kind of PNG to 8-bit grey and alpha: palettes and low depths expanded, 16 bits
    // shortened, colours made grey, an alpha of "opaque" added where there is none.
    const bool transparency = png_get_valid(png, info, PNG_INFO_tRNS) != 0;
    if (colour == PNG_COLOR_TYPE_PALETTE) {
        png_set_palette_to_rgb(png);
    }
    if (transparency) {
        png_set_tRNS_to_alpha(png);
    }
    if (colour == PNG_COLOR_TYPE_GRAY && depth < 8) {
        png_set_expand_gray_1_2_4_to_8(png);
    }
    if (depth == 16) {
        png_set_strip_16(png);
    }
    if ((colour & PNG_COLOR_MASK_COLOR) != 0) {
        png_set_rgb_to_gray_fixed(png, 1, -1, -1);
    }
    if ((colour & PNG_COLOR_MASK_ALPHA) == 0 && !transparency) {
        png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
    }
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    if (png_get_channels(png, info) != 2 || png_get_bit_depth(png, info) != 8 ||
        png_get_rowbytes(png, info) != static_cast<png_size_t>(width) * 2) {
        return false;
    }
    reading.width = static_cast<int>(width);
    reading.height = static_cast<int>(height);
    reading.greyAlpha.resize(static_cast<std::size_t>(width) * height * 2);
    reading.rows.resize(height);
    for (png_uint_32 y = 0; y < height; ++y) {
        reading.rows[y] = reading.greyAlpha.data() + static_cast<std::size_t>(y) * width * 2;
    }
    png_read_image(png, reading.rows.data());
    png_read_end(png, nullptr);
    return true;
}

// A 7 by 7 finder pattern with its top-left module at x, y: a dark ring, a light ring, a dark
// 3 by 3 square.
bool IsFinder(const QrModules& code, int x, int y) {
    for (int dy = 0; dy < 7; ++dy) {
        for (int dx = 0; dx < 7; ++dx) {
            const int ring = std::max(std::abs(dx - 3), std::abs(dy - 3));
            if (code.Dark(x + dx, y + dy) != (ring != 2)) {
                return false;
            }
        }
    }
    return true;
}

} // namespace

std::optional<GreyImage> DecodePngGrey(std::string_view png) {
    if (png.empty() || png.size() > MaxQrPngBytes) {
        return std::nullopt;
    }
    png_structp reader = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, OnError, OnWarning);
    if (reader == nullptr) {
        return std::nullopt;
    }
    png_infop info = png_create_info_struct(reader);
    if (info == nullptr) {
        png_destroy_read_struct(&reader, nullptr, nullptr);
        return std::nullopt;
    }
    Reading reading;
    reading.source = {reinterpret_cast<const unsigned char*>(png.data()), png.size(), 0};
    bool decoded = false;
    try {
        decoded = Decode(reader, info, reading);
    } catch (const std::bad_alloc&) {
        decoded = false;
    }
    png_destroy_read_struct(&reader, &info, nullptr);
    if (!decoded) {
        return std::nullopt;
    }
    GreyImage image;
    image.width = reading.width;
    image.height = reading.height;
    image.pixels.resize(reading.greyAlpha.size() / 2);
    for (std::size_t i = 0; i < image.pixels.size(); ++i) {
        const unsigned grey = reading.greyAlpha[2 * i];
        const unsigned alpha = reading.greyAlpha[2 * i + 1];
        image.pixels[i] =
            static_cast<std::uint8_t>((grey * alpha + 255 * (255 - alpha) + 127) / 255);
    }
    return image;
}

std::optional<QrModules> ReadQrModules(const GreyImage& image) {
    if (image.width <= 0 || image.height <= 0 ||
        image.pixels.size() !=
            static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height)) {
        return std::nullopt;
    }
    const auto [darkest, lightest] = std::minmax_element(image.pixels.begin(), image.pixels.end());
    // A quarter of the whole range at least between dark and light: a flat picture is no code.
    if (*lightest - *darkest < 64) {
        return std::nullopt;
    }
    const int threshold = (*darkest + *lightest + 1) / 2;
    const auto dark = [&image, threshold](int x, int y) {
        return image.pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(image.width) +
                            static_cast<std::size_t>(x)] < threshold;
    };
    int left = image.width;
    int right = -1;
    int top = image.height;
    int bottom = -1;
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) {
            if (dark(x, y)) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
        }
    }
    const int width = right - left + 1;
    const int height = bottom - top + 1;
    // A code is square, a pixel or so either way after scaling.
    if (width < MinQrModules || height < MinQrModules ||
        std::abs(width - height) > std::max(width, height) / 10) {
        return std::nullopt;
    }
    // The finder patterns' outer rings run along the box's edges, 7 modules each: from the
    // top-left corner across and down, from the top-right corner back, from the bottom-left
    // corner up. Their mean is the module's size, to a fraction of a pixel.
    const auto runLength = [&dark](int x, int y, int stepX, int stepY, int steps) {
        int run = 0;
        while (run < steps && dark(x + run * stepX, y + run * stepY)) {
            ++run;
        }
        return run;
    };
    const int runs = runLength(left, top, 1, 0, width) + runLength(left, top, 0, 1, height) +
                     runLength(right, top, -1, 0, width) + runLength(left, bottom, 0, -1, height);
    const double module = runs / 28.0;
    if (module < 1.0) {
        return std::nullopt;
    }
    // The nearest sizes a QR code can have (17 + 4 times its version), nearest first, each tried
    // until one puts the three finder patterns in their places.
    const double estimate = (width + height) / (2 * module);
    std::vector<int> sizes;
    for (int size = MinQrModules; size <= MaxQrModules; size += 4) {
        if (std::abs(size - estimate) <= 4) {
            sizes.push_back(size);
        }
    }
    std::sort(sizes.begin(), sizes.end(),
              [estimate](int a, int b) { return std::abs(a - estimate) < std::abs(b - estimate); });
    for (const int size : sizes) {
        QrModules code;
        code.size = size;
        code.dark.resize(static_cast<std::size_t>(size) * static_cast<std::size_t>(size));
        // The module's size again from the whole box, which spreads the rounding over the code.
        const double across = static_cast<double>(width) / size;
        const double down = static_cast<double>(height) / size;
        for (int y = 0; y < size; ++y) {
            const int py = top + static_cast<int>((y + 0.5) * down);
            for (int x = 0; x < size; ++x) {
                const int px = left + static_cast<int>((x + 0.5) * across);
                code.dark[static_cast<std::size_t>(y) * static_cast<std::size_t>(size) +
                          static_cast<std::size_t>(x)] = dark(px, py);
            }
        }
        const int far = size - 7;
        if (IsFinder(code, 0, 0) && IsFinder(code, far, 0) && IsFinder(code, 0, far)) {
            return code;
        }
    }
    return std::nullopt;
}

std::optional<QrModules> ReadQrPng(std::string_view png) {
    const std::optional<GreyImage> image = DecodePngGrey(png);
    if (!image) {
        return std::nullopt;
    }
    return ReadQrModules(*image);
}

} // namespace KorvelSoft::QQ
