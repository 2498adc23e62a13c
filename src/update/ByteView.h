// SPDX-License-Identifier: GPL-3.0-or-later
// Bounds-checked reading of little- and big-endian integers from a byte range. Every read says
// whether the bytes were there; offsets are 64-bit so that adding a file's 32-bit fields can
// never wrap around.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace KorvelSoft::Version::Detail {

using Bytes = std::span<const std::uint8_t>;

// True when [offset, offset + length) lies inside a range of size bytes.
inline bool InRange(std::uint64_t size, std::uint64_t offset, std::uint64_t length) {
    return offset <= size && length <= size - offset;
}

inline std::uint64_t AlignUp4(std::uint64_t offset) {
    return (offset + 3) & ~std::uint64_t{3};
}

class ByteView {
public:
    explicit ByteView(Bytes bytes, bool littleEndian = true)
        : bytes_(bytes), little_(littleEndian) {}

    std::uint64_t size() const { return bytes_.size(); }
    Bytes bytes() const { return bytes_; }

    std::optional<std::uint16_t> U16(std::uint64_t offset) const {
        const auto value = Read(offset, 2);
        return value ? std::optional<std::uint16_t>(static_cast<std::uint16_t>(*value))
                     : std::nullopt;
    }
    std::optional<std::uint32_t> U32(std::uint64_t offset) const {
        const auto value = Read(offset, 4);
        return value ? std::optional<std::uint32_t>(static_cast<std::uint32_t>(*value))
                     : std::nullopt;
    }
    std::optional<std::uint64_t> U64(std::uint64_t offset) const { return Read(offset, 8); }

    // The bytes [offset, offset + length), or none when they are not all there.
    std::optional<Bytes> Slice(std::uint64_t offset, std::uint64_t length) const {
        if (!InRange(bytes_.size(), offset, length)) {
            return std::nullopt;
        }
        return bytes_.subspan(static_cast<std::size_t>(offset), static_cast<std::size_t>(length));
    }

private:
    std::optional<std::uint64_t> Read(std::uint64_t offset, unsigned width) const {
        if (!InRange(bytes_.size(), offset, width)) {
            return std::nullopt;
        }
        std::uint64_t value = 0;
        for (unsigned i = 0; i < width; ++i) {
            const unsigned shift = little_ ? 8 * i : 8 * (width - 1 - i);
            value |= std::uint64_t{bytes_[static_cast<std::size_t>(offset) + i]} << shift;
        }
        return value;
    }

    Bytes bytes_;
    bool little_;
};

} // namespace KorvelSoft::Version::Detail
