// SPDX-License-Identifier: GPL-3.0-or-later
// The version resource of our own ELF executables: this test program and a probe linked with
// --gc-sections and stripped (both given one by korvel_add_version_resource), the same bytes
// in ELF objects of every class and byte order, and copies cut short or with lying headers.
#include "update/Updateexe.h"
#include "update/VersionInfo.h"

#include "Fixtures.h"

#include <algorithm>
#include <filesystem>
#include <gtest/gtest.h>
#include <vector>

using namespace KorvelSoft::Version;
using namespace VersionTest;

namespace {

// Empty text both when no version resource is found and when the key is absent.
std::u16string Read(const ByteVector& file, std::u16string_view key) {
    const auto block = FindVersionResource(file);
    return block ? ReadVersionValue(*block, key) : std::u16string();
}

// Where the fields of a 64-bit little-endian ELF file sit, for tests that change one of them.
struct Elf64Layout {
    // ELF64 header offsets of e_shoff, e_shentsize, e_shnum and e_shstrndx, and the 64-byte size
    // of each section header.
    static constexpr std::size_t TableField = 0x28, EntrySizeField = 0x3A, CountField = 0x3C,
                                 NamesField = 0x3E, EntrySize = 64;

    // Walks the section headers the way the reader must, so the tests can aim changes at real
    // fields and know how many bytes the reader needs.
    explicit Elf64Layout(const ByteVector& file) {
        table = Get(file, TableField, 8);
        count = Get(file, CountField, 2);
        namesIndex = Get(file, NamesField, 2);
        // The header of the section that holds the section names.
        names = Section(namesIndex);
        // sh_offset is 24 bytes into a section header; sh_size follows at 32.
        const std::size_t namesOffset = Get(file, names + 24, 8);
        for (std::size_t i = 0; i < count; ++i) {
            // sh_name, the first 4 bytes of a header, is an offset into the name table.
            const std::size_t name = namesOffset + Get(file, Section(i), 4);
            // The name is read up to its NUL; version stays 0 when no section has this name.
            if (std::string(reinterpret_cast<const char*>(&file[name])) == "korvel_version") {
                version = Section(i);
            }
        }
        // Everything the reader needs: the header table, the name table and the section.
        needed = std::max({table + count * EntrySize, namesOffset + Get(file, names + 32, 8),
                           Get(file, version + 24, 8) + Get(file, version + 32, 8)});
    }

    // Header i sits at table + 64 * i, so with the table at 0x1000, section 2 is at 0x1080.
    std::size_t Section(std::size_t index) const { return table + index * EntrySize; }

    std::size_t table, count, namesIndex, names, version = 0, needed;
};

} // namespace

TEST(ElfFile, OwnExecutableCarriesTheProjectVersion) {
    // Reads the running test binary itself through the Linux /proc link.
    const auto self = std::filesystem::read_symlink("/proc/self/exe");
    const auto path = Wide(self);
    const auto version = KorvelSoft::Utf8ToUtf16(KORVEL_PROJECT_VERSION);
    EXPECT_EQ(GetVersionInfoValue(path, u"FileVersion"), version);
    EXPECT_EQ(GetVersionInfoValue(path, u"ProductVersion"), version);
    EXPECT_EQ(GetVersionInfoValue(path, u"ProductName"), u"KorvelQ宠大乐斗辅助");
    // An empty CompanyName is expected as an empty string, the same value a missing key would
    // give.
    EXPECT_EQ(GetVersionInfoValue(path, u"CompanyName"), u"");

    const auto file = ReadBytes(self);
    const auto block = FindElfSection(file, ElfSectionName);
    ASSERT_TRUE(block);
    EXPECT_EQ(FirstTranslation(*block), 0x03A80804u); // 0804, code page 03a8
}

TEST(ElfFile, VersionSurvivesGcSectionsAndStrip) {
    // The stripped probe and the ELF objects of both classes and byte orders must all give the
    // same version text.
    for (const char* name :
         {"probe-stripped", "elf32-little.o", "elf32-big.o", "elf64-little.o", "elf64-big.o"}) {
        SCOPED_TRACE(name);
        const auto path = Wide(Fixture(name));
        EXPECT_EQ(GetVersionInfoValue(path, u"FileVersion"), u"2.3.4");
        EXPECT_EQ(GetVersionInfoValue(path, u"ProductName"), u"版本探针");
        EXPECT_EQ(GetVersionInfoValue(path, u"FileDescription"),
                  u"Reads nothing, carries a version");
        EXPECT_EQ(GetVersionInfoValue(path, u"LegalCopyright"), u"");
    }
    // The section holds exactly the structure, with the fixed file information of 2.3.4.0.
    const auto info = ReadBytes(Fixture("version-info.bin"));
    const auto stripped = ReadBytes(Fixture("probe-stripped"));
    const auto section = FindElfSection(stripped, ElfSectionName);
    ASSERT_TRUE(section);
    EXPECT_EQ(ByteVector(section->begin(), section->end()), info);
    const auto root = QueryVersionNode(info, u"\\");
    ASSERT_TRUE(root);
    // The root node's value starts with the 52-byte fixed file information.
    const ByteVector fixed(root->value.begin(), root->value.begin() + 52);
    // The most significant file version dword packs major 2 and minor 3 as 0x00020003; the next
    // one packs 4 and 0 as 0x00040000.
    EXPECT_EQ(Get(fixed, 8, 4), 0x00020003u);
    EXPECT_EQ(Get(fixed, 12, 4), 0x00040000u);
}

TEST(ElfFile, FileCutShortGivesTextOnlyWhenAllItNeedsIsThere) {
    const auto file = ReadBytes(Fixture("probe-stripped"));
    const Elf64Layout layout(file);
    ASSERT_NE(layout.version, 0u);
    // Every length from empty to the whole file, so each byte the reader depends on is tested at
    // its edge.
    for (std::size_t length = 0; length <= file.size(); ++length) {
        SCOPED_TRACE(length);
        const ByteVector cut(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(length));
        EXPECT_EQ(Read(cut, u"FileVersion"), length < layout.needed ? u"" : u"2.3.4");
    }
}

TEST(ElfFile, LyingHeadersNeverLeadOutsideTheFile) {
    const auto original = ReadBytes(Fixture("probe-stripped"));
    const Elf64Layout at(original);
    // An offset near the top of the 64-bit range, so adding a size to it wraps around if not
    // checked.
    const std::uint64_t far = 0xFFFFFFFFFFFFFF00;
    struct Change {
        std::size_t offset;
        unsigned width;
        std::uint64_t value;
    };
    struct Case {
        const char* what;
        std::vector<Change> changes;
        std::u16string_view expected;
    };
    // Changes on e_shnum and e_shstrndx use ELF extended numbering: a count of 0 moves the count
    // into section 0's sh_size, and index 0xFFFF moves the name index into its sh_link, at offset
    // 40; a header type of 8 marks a section without file bytes.
    const Case cases[] = {
        {"no ELF magic", {{1, 1, 'e'}}, u""},
        {"unknown class", {{4, 1, 3}}, u""},
        {"unknown byte order", {{5, 1, 0}}, u""},
        {"big-endian header on a little-endian file", {{5, 1, 2}}, u""},
        {"32-bit header on a 64-bit file", {{4, 1, 1}}, u""},
        {"no section table", {{at.TableField, 8, 0}}, u""},
        {"section table past the end", {{at.TableField, 8, far}}, u""},
        {"section table cut by the end", {{at.TableField, 8, original.size() - 8}}, u""},
        {"section entries too small", {{at.EntrySizeField, 2, 10}}, u""},
        {"more sections than the file holds", {{at.CountField, 2, 0xFFFF}}, u""},
        {"section count in section 0",
         {{at.CountField, 2, 0}, {at.Section(0) + 32, 8, at.count}},
         u"2.3.4"},
        {"section count 0 in section 0 too", {{at.CountField, 2, 0}}, u""},
        {"huge section count in section 0",
         {{at.CountField, 2, 0}, {at.Section(0) + 32, 8, far}},
         u""},
        {"name table index past the table", {{at.NamesField, 2, at.count}}, u""},
        {"name table index in section 0",
         {{at.NamesField, 2, 0xFFFF}, {at.Section(0) + 40, 4, at.namesIndex}},
         u"2.3.4"},
        {"name table index 0 in section 0", {{at.NamesField, 2, 0xFFFF}}, u""},
        {"name table past the end", {{at.names + 24, 8, far}}, u""},
        {"name table longer than the file", {{at.names + 32, 8, far}}, u""},
        {"name table takes no file space", {{at.names + 4, 4, 8}}, u""},
        {"name past the name table", {{at.version, 4, 0xFFFFFFF0}}, u""},
        {"section takes no file space", {{at.version + 4, 4, 8}}, u""},
        {"section past the end", {{at.version + 24, 8, far}}, u""},
        {"section longer than the file", {{at.version + 32, 8, far}}, u""},
        {"section one byte past the end", {{at.version + 32, 8, original.size()}}, u""},
        {"empty section", {{at.version + 32, 8, 0}}, u""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case edits its own copy of the intact file, so the changes never add up.
        auto file = original;
        for (const auto& change : c.changes) {
            // Writes width bytes of the value at the offset, in the fields listed for the case.
            Put(file, change.offset, change.width, change.value);
        }
        EXPECT_EQ(Read(file, u"FileVersion"), c.expected);
    }
}
