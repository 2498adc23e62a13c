// SPDX-License-Identifier: GPL-3.0-or-later
// The captcha decoder on libjpeg-turbo. libjpeg reports a fatal error through error_exit, which
// must not return; it jumps back here and the image is refused.
#include "qq/Qqrequest.h"

#include <csetjmp>
#include <cstdio>
#include <jpeglib.h>

namespace KorvelSoft::QQ {
namespace {

// Progressive images may carry any number of scans, each a full pass over the image; a
// captcha needs a handful, so more than this is refused rather than decoded for minutes.
constexpr int MaxScans = 256;
// The decoder's working memory, far above what a captcha needs.
constexpr long MaxDecoderMemory = 256L * 1024 * 1024;

struct ErrorManager {
    jpeg_error_mgr base;
    std::jmp_buf jump;
};

struct ProgressManager {
    jpeg_progress_mgr base;
};

[[noreturn]] void OnError(j_common_ptr info) {
    std::longjmp(reinterpret_cast<ErrorManager*>(info->err)->jump, 1);
}

// Warnings about recoverable damage stay quiet: the decoder goes on, and nothing may reach
// stderr from a reply.
void OnMessage(j_common_ptr, int) {}

void OnProgress(j_common_ptr info) {
    if (info->is_decompressor) {
        auto* decompress = reinterpret_cast<j_decompress_ptr>(info);
        if (decompress->input_scan_number > MaxScans) {
            OnError(info);
        }
    }
}

// Everything that must survive a longjmp lives outside this frame: image is set up by the
// caller and only written through its pointer here.
bool Decode(jpeg_decompress_struct& info, const std::uint8_t* data, std::size_t size,
            Image& image) {
    if (setjmp(reinterpret_cast<ErrorManager*>(info.err)->jump) != 0) {
        return false;
    }
    jpeg_create_decompress(&info);
    info.mem->max_memory_to_use = MaxDecoderMemory;
    jpeg_mem_src(&info, data, static_cast<unsigned long>(size));
    if (jpeg_read_header(&info, TRUE) != JPEG_HEADER_OK) {
        return false;
    }
    if (info.image_width == 0 || info.image_height == 0 ||
        info.image_width > static_cast<JDIMENSION>(MaxImageSide) ||
        info.image_height > static_cast<JDIMENSION>(MaxImageSide)) {
        return false;
    }
    info.out_color_space = JCS_RGB;
    jpeg_start_decompress(&info);
    if (info.output_components != 3) {
        return false;
    }
    image.width = static_cast<int>(info.output_width);
    image.height = static_cast<int>(info.output_height);
    const std::size_t stride = static_cast<std::size_t>(image.width) * 3;
    image.rgb.assign(stride * static_cast<std::size_t>(image.height), 0);
    while (info.output_scanline < info.output_height) {
        JSAMPROW row = image.rgb.data() + stride * info.output_scanline;
        if (jpeg_read_scanlines(&info, &row, 1) != 1) {
            return false; // the data ran out
        }
    }
    jpeg_finish_decompress(&info);
    return true;
}

} // namespace

std::unique_ptr<Image> DecodeJpeg(const std::uint8_t* data, std::size_t size) {
    if (data == nullptr || size == 0) {
        return nullptr;
    }
    auto image = std::make_unique<Image>();
    jpeg_decompress_struct info{};
    ErrorManager errors{};
    ProgressManager progress{};
    info.err = jpeg_std_error(&errors.base);
    errors.base.error_exit = OnError;
    errors.base.emit_message = OnMessage;
    progress.base.progress_monitor = OnProgress;
    info.progress = &progress.base;
    const bool decoded = Decode(info, data, size, *image);
    jpeg_destroy_decompress(&info);
    if (!decoded) {
        return nullptr;
    }
    return image;
}

} // namespace KorvelSoft::QQ
