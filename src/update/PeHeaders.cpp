// SPDX-License-Identifier: GPL-3.0-or-later
#include "update/PeHeaders.h"

namespace KorvelSoft::Version::Detail {
namespace {

constexpr std::uint16_t DosMagic = 0x5A4D;    // "MZ"
constexpr std::uint32_t PeSignature = 0x4550; // "PE\0\0"
constexpr std::uint16_t Pe32Magic = 0x10B;
constexpr std::uint16_t Pe32PlusMagic = 0x20B;

} // namespace

std::optional<PeHeaders> ReadPeHeaders(const ByteView& file, Failure* failure) {
    // Every rejection goes through Fail with BadData, so callers get the same failure kind
    // whichever header was wrong; when failure is null only the empty result remains.
    const auto fail = [failure](const char16_t* text) -> std::optional<PeHeaders> {
        Fail(failure, FailureKind::BadData, text);
        return std::nullopt;
    };
    // A file too short for two bytes gives an empty value, which compares unequal to DosMagic and
    // so is refused too.
    if (file.U16(0) != DosMagic) {
        return fail(u"not a PE file");
    }
    const auto peOffset = file.U32(0x3C);
    if (!peOffset || file.U32(*peOffset) != PeSignature) {
        return fail(u"not a PE file");
    }
    // The COFF header starts past the 4-byte signature and is 20 bytes long, which puts the
    // optional header at coff + 20.
    const std::uint64_t coff = std::uint64_t{*peOffset} + 4;
    const auto sectionCount = file.U16(coff + 2);
    const auto optionalSize = file.U16(coff + 16);
    PeHeaders headers;
    headers.optional = coff + 20;
    const auto magic = file.U16(headers.optional);
    if (!sectionCount || !optionalSize || !magic ||
        (*magic != Pe32Magic && *magic != Pe32PlusMagic)) {
        return fail(u"not a PE image");
    }
    headers.sectionCount = *sectionCount;
    headers.optionalSize = *optionalSize;
    headers.pe32Plus = *magic == Pe32PlusMagic;
    const auto directoryCount = file.U32(headers.optional + (headers.pe32Plus ? 108 : 92));
    // A count past the end of the file becomes 0 rather than a refusal, so every Directory lookup
    // then returns none.
    headers.directoryCount = directoryCount ? *directoryCount : 0;
    return headers;
}

} // namespace KorvelSoft::Version::Detail
