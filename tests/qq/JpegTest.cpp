// SPDX-License-Identifier: GPL-3.0-or-later
#include "qq/Qqrequest.h"

#include "JpegSample.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

using KorvelSoft::QQ::DecodeJpeg;
using KorvelSoft::QQ::Image;
using KorvelSoft::Testing::EncodeJpeg;

// Wraps DecodeJpeg for byte strings; a null result means the bytes were refused.
std::unique_ptr<Image> Decode(const std::string& bytes) {
    return DecodeJpeg(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
}

// The pixel at x, y as red, green, blue.
std::array<int, 3> Pixel(const Image& image, int x, int y) {
    // Pixels are packed rows of width × 3 bytes; for example (10, 10) in a 130-wide image starts
    // at (10 × 130 + 10) × 3 = 3930.
    const std::size_t at = (static_cast<std::size_t>(y) * image.width + x) * 3;
    return {image.rgb[at], image.rgb[at + 1], image.rgb[at + 2]};
}

// Each channel may be off by up to 24 to allow for JPEG loss at quality 95.
bool Near(std::array<int, 3> pixel, std::array<int, 3> expected) {
    for (int i = 0; i < 3; ++i) {
        if (std::abs(pixel[i] - expected[i]) > 24) {
            return false;
        }
    }
    return true;
}

// Rewrites the frame header's height and width (after the SOF0 or SOF2 marker).
std::string WithSize(std::string bytes, int width, int height) {
    // i + 9 < size guarantees that bytes i to i + 8 exist: the marker, a two-byte length, one
    // precision byte, then height at i + 5 and i + 6 and width at i + 7 and i + 8, high byte
    // first; only the first frame header found is rewritten.
    for (std::size_t i = 0; i + 9 < bytes.size(); ++i) {
        if (static_cast<unsigned char>(bytes[i]) == 0xFF &&
            (static_cast<unsigned char>(bytes[i + 1]) == 0xC0 ||
             static_cast<unsigned char>(bytes[i + 1]) == 0xC2)) {
            bytes[i + 5] = static_cast<char>(height >> 8);
            bytes[i + 6] = static_cast<char>(height & 0xFF);
            bytes[i + 7] = static_cast<char>(width >> 8);
            bytes[i + 8] = static_cast<char>(width & 0xFF);
            break;
        }
    }
    return bytes;
}

TEST(DecodeJpeg, DecodesColourGreyAndProgressiveImagesToRgb) {
    struct Case {
        const char* name;
        bool gray;
        bool progressive;
    };
    for (const Case c : {Case{"baseline colour", false, false}, Case{"grey", true, false},
                         Case{"progressive", false, true}}) {
        SCOPED_TRACE(c.name);
        // Neither 130 nor 53 is a multiple of 8, so the edge blocks are only partly filled with
        // image.
        const auto image = Decode(EncodeJpeg(130, 53, c.gray, c.progressive));
        ASSERT_NE(image, nullptr);
        EXPECT_EQ(image->width, 130);
        EXPECT_EQ(image->height, 53);
        ASSERT_EQ(image->rgb.size(), 130u * 53u * 3u);
        if (c.gray) {
            // The ramp is x × 255 / 129, so column 0 is 0 and column 129 is 255.
            EXPECT_TRUE(Near(Pixel(*image, 0, 10), {0, 0, 0}));
            EXPECT_TRUE(Near(Pixel(*image, 129, 40), {255, 255, 255}));
        } else {
            // Columns below 65 are red, so x = 10 is red and x = 120 is blue.
            EXPECT_TRUE(Near(Pixel(*image, 10, 10), {255, 0, 0}));
            EXPECT_TRUE(Near(Pixel(*image, 120, 50), {0, 0, 255}));
        }
    }
}

TEST(DecodeJpeg, RefusesWhatIsNotADecodableCaptcha) {
    const std::string good = EncodeJpeg(64, 32);
    // The size cases keep valid image data and change only the header; the height of 60000 is
    // expected to be above MaxImageSide, and a width of 0 means no pixels.
    const std::pair<const char*, std::string> cases[] = {
        {"empty", ""},
        {"text", "<html><body>error</body></html>"},
        {"header cut short", good.substr(0, 30)},
        {"PNG signature", std::string("\x89PNG\r\n\x1a\n", 8) + std::string(64, '\0')},
        {"wider than the limit", WithSize(good, KorvelSoft::QQ::MaxImageSide + 1, 32)},
        {"taller than the limit", WithSize(good, 64, 60000)},
        {"no pixels", WithSize(good, 0, 32)},
    };
    for (const auto& [name, bytes] : cases) {
        SCOPED_TRACE(name);
        EXPECT_EQ(Decode(bytes), nullptr);
    }
    // A null pointer with zero length is refused like empty input.
    EXPECT_EQ(DecodeJpeg(nullptr, 0), nullptr);
}

} // namespace
