// SPDX-License-Identifier: GPL-3.0-or-later
// The QR picture read into modules: the sandbox's own PNG, codes written by libpng in the kinds
// of PNG a service may send (palette, 1-bit grey, 16-bit colour with transparency, interlaced,
// a scale that is no whole number of pixels), and pictures that are no code or no whole PNG.
#include "qq/QrImage.h"

#include "QrService.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <png.h>
#include <string>
#include <vector>

namespace {

using KorvelSoft::QQ::QrModules;

void SetFinder(QrModules& code, int left, int top) {
    for (int dy = -1; dy <= 7; ++dy) {
        for (int dx = -1; dx <= 7; ++dx) {
            const int x = left + dx;
            const int y = top + dy;
            if (x < 0 || y < 0 || x >= code.size || y >= code.size) {
                continue;
            }
            const int ring = std::max(std::abs(dx - 3), std::abs(dy - 3));
            code.dark[static_cast<std::size_t>(y * code.size + x)] = ring != 2 && ring != 4;
        }
    }
}

// A code of size modules: the three finder patterns with their light separators, the rest
// from a small pseudo-random sequence.
QrModules SampleCode(int size, std::uint32_t seed) {
    QrModules code;
    code.size = size;
    code.dark.resize(static_cast<std::size_t>(size * size));
    for (std::size_t i = 0; i < code.dark.size(); ++i) {
        seed = seed * 1103515245U + 12345U;
        code.dark[i] = ((seed >> 16) & 1U) != 0;
    }
    SetFinder(code, 0, 0);
    SetFinder(code, size - 7, 0);
    SetFinder(code, 0, size - 7);
    return code;
}

enum class Kind { Grey8, Grey1, Palette, Rgba16 };

struct Style {
    Kind kind = Kind::Grey8;
    double scale = 3; // pixels per module
    int quiet = 4;    // light modules around the code
    bool interlaced = false;
    int width = 0; // pixels; 0: the code's with its quiet zone, as the height
    int height = 0;
};

// The code as a PNG written by libpng. Dark modules are black, or navy in the palette; light
// ones white, cream in the palette, or fully transparent black in RGBA, which reads as white.
std::string EncodePng(const QrModules& code, const Style& style) {
    const int side = static_cast<int>(std::ceil((code.size + 2 * style.quiet) * style.scale));
    const int width = style.width > 0 ? style.width : side;
    const int height = style.height > 0 ? style.height : side;
    const auto dark = [&](int px, int py) {
        const int x = static_cast<int>(px / style.scale) - style.quiet;
        const int y = static_cast<int>(py / style.scale) - style.quiet;
        return x >= 0 && y >= 0 && x < code.size && y < code.size && code.Dark(x, y);
    };
    std::string out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_set_write_fn(
        png, &out,
        [](png_structp p, png_bytep data, png_size_t length) {
            static_cast<std::string*>(png_get_io_ptr(p))
                ->append(reinterpret_cast<char*>(data), length);
        },
        nullptr);
    const int colour = style.kind == Kind::Palette  ? PNG_COLOR_TYPE_PALETTE
                       : style.kind == Kind::Rgba16 ? PNG_COLOR_TYPE_RGBA
                                                    : PNG_COLOR_TYPE_GRAY;
    const int depth = style.kind == Kind::Grey1 ? 1 : style.kind == Kind::Rgba16 ? 16 : 8;
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height),
                 depth, colour, style.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_color palette[] = {{250, 250, 240}, {20, 30, 90}};
    if (style.kind == Kind::Palette) {
        png_set_PLTE(png, info, palette, 2);
    }
    png_write_info(png, info);
    const std::size_t rowBytes = png_get_rowbytes(png, info);
    std::vector<std::vector<png_byte>> rows(static_cast<std::size_t>(height),
                                            std::vector<png_byte>(rowBytes, 0));
    for (int y = 0; y < height; ++y) {
        png_byte* row = rows[static_cast<std::size_t>(y)].data();
        for (int x = 0; x < width; ++x) {
            const bool d = dark(x, y);
            switch (style.kind) {
            case Kind::Grey8:
                row[x] = d ? 0 : 255;
                break;
            case Kind::Grey1:
                row[x / 8] = static_cast<png_byte>(row[x / 8] | (d ? 0 : 0x80 >> (x % 8)));
                break;
            case Kind::Palette:
                row[x] = d ? 1 : 0;
                break;
            case Kind::Rgba16:
                // Black in every case; the alpha tells dark from light.
                row[x * 8 + 6] = d ? 0xFF : 0;
                row[x * 8 + 7] = d ? 0xFF : 0;
                break;
            }
        }
    }
    std::vector<png_bytep> pointers;
    for (auto& row : rows) {
        pointers.push_back(row.data());
    }
    png_write_image(png, pointers.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

// The sandbox's code as its picture shows it: 4 light modules, then 25 modules of scale
// pixels, each read at its centre.
QrModules SandboxModules(const std::string& png, int scale) {
    const auto image = KorvelSoft::QQ::DecodePngGrey(png);
    QrModules code;
    code.size = 25;
    for (int y = 0; y < 25; ++y) {
        for (int x = 0; x < 25; ++x) {
            const int px = (x + 4) * scale + scale / 2;
            const int py = (y + 4) * scale + scale / 2;
            code.dark.push_back(image->pixels[static_cast<std::size_t>(py * image->width + px)] <
                                128);
        }
    }
    return code;
}

TEST(QrImage, ReadsTheModulesOfEveryKindOfPngAndRefusesWhatIsNoCode) {
    const QrModules sample = SampleCode(37, 7);
    QrModules broken = sample;
    broken.dark[static_cast<std::size_t>(33 * 37 + 3)] = false; // the bottom-left finder's centre
    const std::string sandbox = KorvelSoft::Sandbox::PatternPng("qrsig-A1B2C3", 3);
    const std::string palette = EncodePng(sample, {Kind::Palette, 4, 4});
    QrModules square = sample;
    square.dark.assign(square.dark.size(), true);
    struct Case {
        const char* name;
        std::string png;
        std::optional<QrModules> expected;
        bool decodes; // DecodePngGrey gives a picture
    };
    const std::vector<Case> cases = {
        {"the sandbox's code", sandbox, SandboxModules(sandbox, 3), true},
        {"the sandbox's code at 7 pixels a module",
         KorvelSoft::Sandbox::PatternPng("qrsig-A1B2C3", 7), SandboxModules(sandbox, 3), true},
        {"palette", palette, sample, true},
        {"1-bit grey, 2 pixels a module, a quiet zone of 2", EncodePng(sample, {Kind::Grey1, 2, 2}),
         sample, true},
        {"16-bit colour, light transparent, interlaced",
         EncodePng(sample, {Kind::Rgba16, 5, 3, true}), sample, true},
        {"2.5 pixels a module", EncodePng(sample, {Kind::Grey8, 2.5, 4}), sample, true},
        {"no quiet zone", EncodePng(sample, {Kind::Grey8, 3, 0}), sample, true},
        {"a finder pattern broken", EncodePng(broken, {Kind::Grey8, 3, 4}), std::nullopt, true},
        {"a dark square", EncodePng(square, {Kind::Grey8, 3, 4}), std::nullopt, true},
        {"white", EncodePng(sample, {Kind::Grey8, 3, 20, false, 60, 60}), std::nullopt, true},
        {"truncated in its image data", palette.substr(0, palette.size() / 2), std::nullopt, false},
        {"without its end", palette.substr(0, palette.size() - 12), std::nullopt, false},
        {"no PNG", "GIF89a\x01\x00\x01\x00", std::nullopt, false},
        {"wider than allowed", EncodePng(sample, {Kind::Grey1, 1, 0, false, 4097, 1}), std::nullopt,
         false},
        {"more bytes than allowed", sandbox + std::string(KorvelSoft::QQ::MaxQrPngBytes, '\0'),
         std::nullopt, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(KorvelSoft::QQ::DecodePngGrey(c.png).has_value(), c.decodes);
        const std::optional<QrModules> read = KorvelSoft::QQ::ReadQrPng(c.png);
        ASSERT_EQ(read.has_value(), c.expected.has_value());
        if (read) {
            EXPECT_EQ(read->size, c.expected->size);
            EXPECT_EQ(read->dark, c.expected->dark);
        }
    }
}

} // namespace
