// SPDX-License-Identifier: GPL-3.0-or-later
// The headers of a PE image read as a file: the DOS header's pointer, the PE signature, the COFF
// header and the optional header (PE32 or PE32+) with its data directories. The version reader
// and the Authenticode check both start here.
#pragma once

#include "platform/Failure.h"
#include "update/ByteView.h"

#include <cstdint>
#include <optional>

namespace KorvelSoft::Version::Detail {

struct PeHeaders {
    std::uint16_t sectionCount = 0;
    std::uint64_t optional = 0;     // offset of the optional header
    std::uint16_t optionalSize = 0; // its size as the COFF header gives it
    bool pe32Plus = false;
    std::uint32_t directoryCount = 0;

    // Offset of the optional header's checksum field.
    std::uint64_t Checksum() const { return optional + 64; }
    // Offset of data directory index (address and size, 8 bytes), or none when the header
    // holds no such entry.
    std::optional<std::uint64_t> Directory(std::uint32_t index) const {
        const std::uint64_t entry = (pe32Plus ? 112 : 96) + std::uint64_t{index} * 8;
        if (index >= directoryCount || optionalSize < entry + 8) {
            return std::nullopt;
        }
        return optional + entry;
    }
    // Offset of the section table, which follows the optional header.
    std::uint64_t SectionTable() const { return optional + optionalSize; }
};

// The headers, or none with a BadData failure ("not a PE file", "not a PE image") when the
// bytes are not a PE image.
std::optional<PeHeaders> ReadPeHeaders(const ByteView& file, Failure* failure = nullptr);

} // namespace KorvelSoft::Version::Detail
