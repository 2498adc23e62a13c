// SPDX-License-Identifier: GPL-3.0-or-later
// Finding the version resource in a PE image read as a file (not loaded): DOS header, PE
// signature, COFF header, optional header (PE32 or PE32+), data directory 2 (resources), the
// section table to turn addresses into file offsets, then the three levels of the resource
// tree: type, name, language. The walk has a fixed depth, so a directory entry that points
// back up the tree cannot make it loop.
#include "update/VersionInfo.h"

#include "update/ByteView.h"
#include "update/PeHeaders.h"

#include <algorithm>

namespace KorvelSoft::Version {
namespace {

using Detail::ByteView;

constexpr std::uint32_t ResourceDirectory = 2;
constexpr std::uint32_t VersionType = 16; // RT_VERSION
constexpr std::uint32_t VersionName = 1;  // VS_VERSION_INFO
constexpr std::uint32_t SubdirectoryFlag = 0x80000000;
constexpr std::uint64_t SectionHeaderSize = 40;
constexpr std::uint64_t DirectoryHeaderSize = 16;
constexpr std::uint64_t DirectoryEntrySize = 8;

// The section table of an image, and the mapping of relative virtual addresses to the bytes
// of the file that back them.
class Sections {
public:
    Sections(const ByteView& file, std::uint64_t table, std::uint16_t count)
        : file_(file), table_(table), count_(count) {}

    // The file's bytes from rva to the end of what its section holds in the file, or none when
    // no section holds rva in its file data.
    std::optional<Bytes> MapToEnd(std::uint32_t rva) const {
        for (std::uint16_t i = 0; i < count_; ++i) {
            const std::uint64_t header = table_ + i * SectionHeaderSize;
            const auto virtualSize = file_.U32(header + 8);
            const auto address = file_.U32(header + 12);
            const auto rawSize = file_.U32(header + 16);
            const auto rawOffset = file_.U32(header + 20);
            if (!virtualSize || !address || !rawSize || !rawOffset) {
                return std::nullopt; // the table runs past the end of the file
            }
            // Bytes past the virtual size are not part of the loaded section; bytes past the
            // raw size are not in the file.
            const std::uint64_t extent =
                *virtualSize == 0 ? *rawSize : std::min(*virtualSize, *rawSize);
            if (rva < *address || rva - *address >= extent) {
                continue;
            }
            const std::uint64_t delta = rva - *address;
            const std::uint64_t offset = std::uint64_t{*rawOffset} + delta;
            if (offset >= file_.size()) {
                return std::nullopt;
            }
            const std::uint64_t available = std::min(extent - delta, file_.size() - offset);
            return file_.Slice(offset, available);
        }
        return std::nullopt;
    }

    // Exactly length bytes at rva, or none unless all of them are in the file.
    std::optional<Bytes> Map(std::uint32_t rva, std::uint32_t length) const {
        const auto bytes = MapToEnd(rva);
        if (!bytes || bytes->size() < length) {
            return std::nullopt;
        }
        return bytes->first(length);
    }

private:
    const ByteView& file_;
    std::uint64_t table_;
    std::uint16_t count_;
};

struct DirectoryEntry {
    std::uint32_t name = 0;
    std::uint32_t target = 0;
};

// The entries of the resource directory at offset within the resource data, as many as the
// header announces and the data holds.
template <class Visit>
void ForEachEntry(const ByteView& resources, std::uint64_t offset, Visit visit) {
    const auto named = resources.U16(offset + 12);
    const auto ids = resources.U16(offset + 14);
    if (!named || !ids) {
        return;
    }
    const std::uint32_t count = std::uint32_t{*named} + *ids;
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint64_t at = offset + DirectoryHeaderSize + i * DirectoryEntrySize;
        const auto name = resources.U32(at);
        const auto target = resources.U32(at + 4);
        if (!name || !target || !visit(DirectoryEntry{*name, *target})) {
            return;
        }
    }
}

// The entry called id, if any; otherwise, when fallbackToFirst is set, the first entry.
std::optional<DirectoryEntry> PickEntry(const ByteView& resources, std::uint64_t offset,
                                        std::optional<std::uint32_t> id, bool fallbackToFirst) {
    std::optional<DirectoryEntry> first;
    std::optional<DirectoryEntry> match;
    ForEachEntry(resources, offset, [&](const DirectoryEntry& entry) {
        if (!first) {
            first = entry;
        }
        if (id && entry.name == *id) {
            match = entry;
            return false;
        }
        return id.has_value();
    });
    if (match) {
        return match;
    }
    return fallbackToFirst ? first : std::nullopt;
}

std::optional<std::uint64_t> Subdirectory(const std::optional<DirectoryEntry>& entry) {
    if (!entry || (entry->target & SubdirectoryFlag) == 0) {
        return std::nullopt;
    }
    return entry->target & ~SubdirectoryFlag;
}

} // namespace

std::optional<Bytes> FindPeVersionResource(Bytes image) {
    const ByteView file(image);
    const auto headers = Detail::ReadPeHeaders(file);
    if (!headers) {
        return std::nullopt;
    }
    const auto entry = headers->Directory(ResourceDirectory);
    if (!entry) {
        return std::nullopt;
    }
    const auto resourceRva = file.U32(*entry);
    if (!resourceRva || *resourceRva == 0) {
        return std::nullopt;
    }

    const Sections sections(file, headers->SectionTable(), headers->sectionCount);
    const auto resourceBytes = sections.MapToEnd(*resourceRva);
    if (!resourceBytes) {
        return std::nullopt;
    }
    // Offsets inside the tree count from the start of the resource data.
    const ByteView resources(*resourceBytes);
    const auto names = Subdirectory(PickEntry(resources, 0, VersionType, false));
    if (!names) {
        return std::nullopt;
    }
    const auto languages = Subdirectory(PickEntry(resources, *names, VersionName, true));
    if (!languages) {
        return std::nullopt;
    }
    const auto data = PickEntry(resources, *languages, std::nullopt, true);
    if (!data || (data->target & SubdirectoryFlag) != 0) {
        return std::nullopt;
    }
    // The data entry holds an address relative to the image, not to the resource data.
    const auto dataRva = resources.U32(data->target);
    const auto dataSize = resources.U32(std::uint64_t{data->target} + 4);
    if (!dataRva || !dataSize || *dataSize == 0) {
        return std::nullopt;
    }
    return sections.Map(*dataRva, *dataSize);
}

} // namespace KorvelSoft::Version
