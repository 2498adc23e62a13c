// SPDX-License-Identifier: GPL-3.0-or-later
// Finding a section by name in an ELF file through its section header table and the section
// name string table. Works for 32- and 64-bit files of either byte order, including the
// extended numbering used when a file has 0xff00 sections or more.
#include "update/VersionInfo.h"

#include "update/ByteView.h"

namespace KorvelSoft::Version {
namespace {

using Detail::ByteView;

constexpr std::uint8_t Class32 = 1;
constexpr std::uint8_t Class64 = 2;
constexpr std::uint8_t DataLittle = 1;
constexpr std::uint8_t DataBig = 2;
constexpr std::uint32_t NoBits = 8;               // SHT_NOBITS: occupies no file space
constexpr std::uint16_t IndexInSection0 = 0xFFFF; // SHN_XINDEX

// Where the fields of the file header and of a section header sit for one file class.
struct Layout {
    std::uint64_t sectionTableField;
    std::uint64_t entrySizeField;
    std::uint64_t countField;
    std::uint64_t nameTableField;
    std::uint64_t headerSize;
    // Within a section header:
    std::uint64_t offsetField;
    std::uint64_t sizeField;
    std::uint64_t linkField;
};

constexpr Layout Elf32{0x20, 0x2E, 0x30, 0x32, 40, 16, 20, 24};
constexpr Layout Elf64{0x28, 0x3A, 0x3C, 0x3E, 64, 24, 32, 40};

struct Section {
    std::uint32_t name = 0;
    std::uint32_t type = 0;
    std::uint64_t offset = 0;
    std::uint64_t size = 0;
    std::uint32_t link = 0;
};

class ElfReader {
public:
    ElfReader(const ByteView& file, const Layout& layout, bool is64)
        : file_(file), layout_(layout), is64_(is64) {}

    // Reads the file header; false when it is cut off or its section table cannot be real.
    bool Open() {
        const auto table = Word(layout_.sectionTableField);
        const auto entrySize = file_.U16(layout_.entrySizeField);
        const auto count = file_.U16(layout_.countField);
        const auto nameTable = file_.U16(layout_.nameTableField);
        if (!table || !entrySize || !count || !nameTable || *table == 0 ||
            *entrySize < layout_.headerSize) {
            return false;
        }
        table_ = *table;
        entrySize_ = *entrySize;
        count_ = *count;
        nameTable_ = *nameTable;
        if (count_ == 0 || nameTable_ == IndexInSection0) {
            // Extended numbering: the real values sit in section 0.
            const auto first = At(0);
            if (!first) {
                return false;
            }
            if (count_ == 0) {
                count_ = first->size;
            }
            if (nameTable_ == IndexInSection0) {
                nameTable_ = first->link;
            }
        }
        // A table that does not fit in the file is rejected as a whole, which also bounds
        // the number of entries any walk over it can visit.
        return count_ <= file_.size() / entrySize_ &&
               Detail::InRange(file_.size(), table_, count_ * entrySize_);
    }

    std::optional<Section> At(std::uint64_t index) const {
        const std::uint64_t header = table_ + index * entrySize_;
        const auto name = file_.U32(header);
        const auto type = file_.U32(header + 4);
        const auto offset = Word(header + layout_.offsetField);
        const auto size = Word(header + layout_.sizeField);
        const auto link = file_.U32(header + layout_.linkField);
        if (!name || !type || !offset || !size || !link) {
            return std::nullopt;
        }
        return Section{*name, *type, *offset, *size, *link};
    }

    std::optional<Bytes> Contents(const Section& section) const {
        if (section.type == NoBits) {
            return std::nullopt;
        }
        return file_.Slice(section.offset, section.size);
    }

    std::optional<Bytes> Find(std::string_view wanted) const {
        if (nameTable_ >= count_) {
            return std::nullopt;
        }
        const auto namesSection = At(nameTable_);
        const auto names = namesSection ? Contents(*namesSection) : std::nullopt;
        if (!names) {
            return std::nullopt;
        }
        for (std::uint64_t i = 0; i < count_; ++i) {
            const auto section = At(i);
            if (!section) {
                return std::nullopt;
            }
            if (NameEquals(*names, section->name, wanted)) {
                if (const auto contents = Contents(*section)) {
                    return contents;
                }
            }
        }
        return std::nullopt;
    }

private:
    std::optional<std::uint64_t> Word(std::uint64_t offset) const {
        if (is64_) {
            return file_.U64(offset);
        }
        const auto value = file_.U32(offset);
        return value ? std::optional<std::uint64_t>(*value) : std::nullopt;
    }

    // The name at offset in the string table equals wanted and ends with a NUL inside it.
    static bool NameEquals(Bytes names, std::uint32_t offset, std::string_view wanted) {
        if (offset >= names.size() || names.size() - offset <= wanted.size()) {
            return false;
        }
        for (std::size_t i = 0; i < wanted.size(); ++i) {
            if (names[offset + i] != static_cast<std::uint8_t>(wanted[i])) {
                return false;
            }
        }
        return names[offset + wanted.size()] == 0;
    }

    const ByteView& file_;
    const Layout& layout_;
    bool is64_;
    std::uint64_t table_ = 0;
    std::uint64_t entrySize_ = 0;
    std::uint64_t count_ = 0;
    std::uint64_t nameTable_ = 0;
};

} // namespace

std::optional<Bytes> FindElfSection(Bytes image, std::string_view name) {
    if (image.size() < 16 || image[0] != 0x7F || image[1] != 'E' || image[2] != 'L' ||
        image[3] != 'F') {
        return std::nullopt;
    }
    const std::uint8_t fileClass = image[4];
    const std::uint8_t data = image[5];
    if ((fileClass != Class32 && fileClass != Class64) || (data != DataLittle && data != DataBig)) {
        return std::nullopt;
    }
    const ByteView file(image, data == DataLittle);
    ElfReader reader(file, fileClass == Class64 ? Elf64 : Elf32, fileClass == Class64);
    if (!reader.Open()) {
        return std::nullopt;
    }
    return reader.Find(name);
}

} // namespace KorvelSoft::Version
