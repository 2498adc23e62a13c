// SPDX-License-Identifier: GPL-3.0-or-later
// Encodes test images with libjpeg itself, so the decoder is checked against real JPEG files.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <jpeglib.h>
#include <string>
#include <vector>

namespace KorvelSoft::Testing {

// A width x height JPEG whose left half is red and right half blue (or a grey ramp when gray).
inline std::string EncodeJpeg(int width, int height, bool gray = false, bool progressive = false) {
    jpeg_compress_struct info{};
    jpeg_error_mgr errors{};
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = static_cast<JDIMENSION>(width);
    info.image_height = static_cast<JDIMENSION>(height);
    info.input_components = gray ? 1 : 3;
    info.in_color_space = gray ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 95, TRUE);
    if (progressive) {
        jpeg_simple_progression(&info);
    }
    jpeg_start_compress(&info, TRUE);
    std::vector<unsigned char> row(static_cast<std::size_t>(width) * (gray ? 1 : 3));
    while (info.next_scanline < info.image_height) {
        for (int x = 0; x < width; ++x) {
            if (gray) {
                row[x] = static_cast<unsigned char>(x * 255 / (width > 1 ? width - 1 : 1));
            } else {
                const bool left = x < width / 2;
                row[x * 3 + 0] = left ? 255 : 0;
                row[x * 3 + 1] = 0;
                row[x * 3 + 2] = left ? 0 : 255;
            }
        }
        JSAMPROW rows[] = {row.data()};
        jpeg_write_scanlines(&info, rows, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    std::string bytes(reinterpret_cast<char*>(buffer), size);
    std::free(buffer);
    return bytes;
}

} // namespace KorvelSoft::Testing
