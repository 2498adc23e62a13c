// SPDX-License-Identifier: GPL-3.0-or-later
#include "Captcha.h"

#include <array>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <jpeglib.h>
#include <vector>

namespace KorvelSoft::Sandbox {
namespace {

// Each font pixel becomes a Scale-by-Scale block, so a glyph covers 20 by 28 image pixels.
constexpr int GlyphWidth = 5;
constexpr int GlyphHeight = 7;
constexpr int Scale = 4;

struct Glyph {
    char c;
    std::array<const char*, GlyphHeight> rows;
};

// One 5x7 bitmap per alphabet character, "1" for ink.
constexpr Glyph Font[] = {
    {'A', {"01110", "10001", "10001", "11111", "10001", "10001", "10001"}},
    {'C', {"01110", "10001", "10000", "10000", "10000", "10001", "01110"}},
    {'D', {"11110", "10001", "10001", "10001", "10001", "10001", "11110"}},
    {'E', {"11111", "10000", "10000", "11110", "10000", "10000", "11111"}},
    {'F', {"11111", "10000", "10000", "11110", "10000", "10000", "10000"}},
    {'H', {"10001", "10001", "10001", "11111", "10001", "10001", "10001"}},
    {'J', {"00111", "00010", "00010", "00010", "00010", "10010", "01100"}},
    {'K', {"10001", "10010", "10100", "11000", "10100", "10010", "10001"}},
    {'L', {"10000", "10000", "10000", "10000", "10000", "10000", "11111"}},
    {'M', {"10001", "11011", "10101", "10101", "10001", "10001", "10001"}},
    {'N', {"10001", "10001", "11001", "10101", "10011", "10001", "10001"}},
    {'P', {"11110", "10001", "10001", "11110", "10000", "10000", "10000"}},
    {'R', {"11110", "10001", "10001", "11110", "10100", "10010", "10001"}},
    {'T', {"11111", "00100", "00100", "00100", "00100", "00100", "00100"}},
    {'U', {"10001", "10001", "10001", "10001", "10001", "10001", "01110"}},
    {'V', {"10001", "10001", "10001", "10001", "10001", "01010", "00100"}},
    {'W', {"10001", "10001", "10001", "10101", "10101", "10101", "01010"}},
    {'X', {"10001", "10001", "01010", "00100", "01010", "10001", "10001"}},
    {'Y', {"10001", "10001", "01010", "00100", "00100", "00100", "00100"}},
    {'3', {"11111", "00010", "00100", "00010", "00001", "10001", "01110"}},
    {'4', {"00010", "00110", "01010", "10010", "11111", "00010", "00010"}},
    {'7', {"11111", "00001", "00010", "00100", "01000", "01000", "01000"}},
};

// A linear search over the font that returns nullptr for a character it lacks. Every character of
// CaptchaAlphabet has an entry, so only a code from elsewhere can miss.
const Glyph* FindGlyph(char c) {
    for (const Glyph& glyph : Font) {
        if (glyph.c == c) {
            return &glyph;
        }
    }
    return nullptr;
}

// Both bounds are inclusive: Between(random, -1, 1) yields -1, 0 or 1.
int Between(std::mt19937& random, int low, int high) {
    return std::uniform_int_distribution<int>(low, high)(random);
}

class Canvas {
public:
    // RGB at three bytes per pixel, rows from top to bottom, all zero (black) until painted.
    Canvas() : pixels_(static_cast<std::size_t>(CaptchaWidth) * CaptchaHeight * 3) {}

    void Put(int x, int y, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
        // Anything drawn off the image is dropped. This lets the noise lines drift and the
        // characters shift without bounds checks of their own.
        if (x < 0 || y < 0 || x >= CaptchaWidth || y >= CaptchaHeight) {
            return;
        }
        std::uint8_t* p = &pixels_[(static_cast<std::size_t>(y) * CaptchaWidth + x) * 3];
        p[0] = r;
        p[1] = g;
        p[2] = b;
    }

    // Not bounds-checked: y must be from 0 to CaptchaHeight - 1. The encoder passes only
    // next_scanline, which stays below the height.
    std::uint8_t* Row(int y) { return &pixels_[static_cast<std::size_t>(y) * CaptchaWidth * 3]; }

private:
    std::vector<std::uint8_t> pixels_;
};

// libjpeg reports a fatal error through error_exit, which must not return: jump back out of
// the encoder. Only plain C data lives between setjmp and longjmp.
struct ErrorManager {
    // base is the first member, so the jpeg_error_mgr pointer that libjpeg keeps in info->err is
    // also the address of the whole ErrorManager. OnJpegError's cast relies on this.
    jpeg_error_mgr base;
    std::jmp_buf jump;
};

void OnJpegError(j_common_ptr info) {
    std::longjmp(reinterpret_cast<ErrorManager*>(info->err)->jump, 1);
}

// Warnings and trace messages are dropped instead of printed.
void IgnoreJpegMessage(j_common_ptr) {}

// Encodes the canvas; returns false when libjpeg fails. *out is malloc'ed by libjpeg and
// belongs to the caller (free it) whatever the result.
bool EncodeJpeg(Canvas& canvas, unsigned char** out, unsigned long* size) {
    jpeg_compress_struct info;
    ErrorManager errors;
    info.err = jpeg_std_error(&errors.base);
    errors.base.error_exit = OnJpegError;
    errors.base.output_message = IgnoreJpegMessage;
    // setjmp returns nonzero when OnJpegError jumps back. The compressor is then destroyed, and
    // the caller still frees whatever jpeg_mem_dest allocated.
    if (setjmp(errors.jump) != 0) {
        jpeg_destroy_compress(&info);
        return false;
    }
    jpeg_create_compress(&info);
    // jpeg_mem_dest allocates and grows its own buffer, reporting its address and length through
    // out and size.
    jpeg_mem_dest(&info, out, size);
    info.image_width = CaptchaWidth;
    info.image_height = CaptchaHeight;
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 90, TRUE);
    jpeg_start_compress(&info, TRUE);
    // Writes one scanline per call, taken from the canvas rows in order.
    while (info.next_scanline < info.image_height) {
        JSAMPROW row = canvas.Row(static_cast<int>(info.next_scanline));
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    return true;
}

} // namespace

std::string RandomCaptchaCode(std::mt19937& random) {
    std::string code;
    // Four draws, each uniform over the 22 alphabet indices 0 to 21.
    for (int i = 0; i < 4; ++i) {
        code.push_back(CaptchaAlphabet[static_cast<std::size_t>(
            Between(random, 0, static_cast<int>(CaptchaAlphabet.size()) - 1))]);
    }
    return code;
}

std::string RenderCaptcha(std::string_view code, std::mt19937& random) {
    Canvas canvas;
    // A light background with a faint vertical gradient.
    const int baseR = Between(random, 225, 245);
    const int baseG = Between(random, 225, 245);
    const int baseB = Between(random, 225, 245);
    for (int y = 0; y < CaptchaHeight; ++y) {
        for (int x = 0; x < CaptchaWidth; ++x) {
            // shade grows by one every six rows and reaches 8 at the bottom row, 52. The brightest
            // value is therefore 245 + 8 = 253, which never wraps in uint8_t.
            const int shade = y / 6;
            canvas.Put(x, y, static_cast<std::uint8_t>(baseR + shade),
                       static_cast<std::uint8_t>(baseG + shade),
                       static_cast<std::uint8_t>(baseB + shade));
        }
    }

    // Light specks and two thin lines: enough to make the image look like a captcha, too faint
    // to hide a character from a person.
    for (int i = 0; i < 160; ++i) {
        const auto grey = static_cast<std::uint8_t>(Between(random, 150, 210));
        canvas.Put(Between(random, 0, CaptchaWidth - 1), Between(random, 0, CaptchaHeight - 1),
                   grey, grey, grey);
    }
    for (int line = 0; line < 2; ++line) {
        // Starting rows run from 8 to 44, keeping each line off the edges. Each column has a
        // one-in-ten chance to step a row up or down, and Put clips any step past the edge.
        int y = Between(random, 8, CaptchaHeight - 9);
        const auto r = static_cast<std::uint8_t>(Between(random, 120, 190));
        const auto g = static_cast<std::uint8_t>(Between(random, 120, 190));
        const auto b = static_cast<std::uint8_t>(Between(random, 120, 190));
        for (int x = 0; x < CaptchaWidth; ++x) {
            if (Between(random, 0, 9) == 0) {
                y += Between(random, -1, 1);
            }
            canvas.Put(x, y, r, g, b);
        }
    }

    // The characters: 20x28 pixels each, 8 apart, each a dark colour of its own, shifted up or
    // down and sideways a few pixels, every other scaled row leaning by one pixel.
    constexpr int cellWidth = GlyphWidth * Scale;
    constexpr int cellHeight = GlyphHeight * Scale;
    constexpr int gap = 8;
    // For four characters the block is 4 * 28 - 8 = 104 pixels wide, so left starts at (130 - 104)
    // / 2 = 13.
    const int total = static_cast<int>(code.size()) * (cellWidth + gap) - gap;
    int left = (CaptchaWidth - total) / 2;
    for (const char c : code) {
        const Glyph* glyph = FindGlyph(c);
        const int x0 = left + Between(random, -2, 2);
        // (53 - 28) / 2 = 12, so with the shift a character's top row falls between 7 and 17 and
        // its last row is at most 44.
        const int y0 = (CaptchaHeight - cellHeight) / 2 + Between(random, -5, 5);
        const int lean = Between(random, -1, 1);
        const auto r = static_cast<std::uint8_t>(Between(random, 10, 90));
        const auto g = static_cast<std::uint8_t>(Between(random, 10, 90));
        // Ink stays at 110 or below while the background is at least 225, which keeps the
        // characters dark against it.
        const auto b = static_cast<std::uint8_t>(Between(random, 10, 110));
        // A character without a glyph draws nothing but still takes its cell, because left
        // advances below.
        for (int gy = 0; glyph != nullptr && gy < GlyphHeight; ++gy) {
            for (int gx = 0; gx < GlyphWidth; ++gx) {
                if (glyph->rows[static_cast<std::size_t>(gy)][gx] != '1') {
                    continue;
                }
                for (int sy = 0; sy < Scale; ++sy) {
                    const int y = y0 + gy * Scale + sy;
                    // Measured from mid-height with integer division toward zero. The top row
                    // shifts by 14 / 8 = 1 pixel times lean, the bottom row by (14 - 27) / 8 = -1,
                    // and rows 7 to 21 of the cell by 0.
                    const int shift = lean * (GlyphHeight * Scale / 2 - gy * Scale - sy) / 8;
                    for (int sx = 0; sx < Scale; ++sx) {
                        canvas.Put(x0 + gx * Scale + sx + shift, y, r, g, b);
                    }
                }
            }
        }
        left += cellWidth + gap;
    }

    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    const bool ok = EncodeJpeg(canvas, &buffer, &size);
    std::string jpeg;
    // A failed encode or a missing buffer yields an empty string. The buffer is freed in both
    // cases, and free on nullptr does nothing.
    if (ok && buffer != nullptr) {
        jpeg.assign(reinterpret_cast<const char*>(buffer), size);
    }
    std::free(buffer);
    return jpeg;
}

} // namespace KorvelSoft::Sandbox
