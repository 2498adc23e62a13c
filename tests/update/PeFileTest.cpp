// SPDX-License-Identifier: GPL-3.0-or-later
// The version resource of Windows executables built by the MinGW-w64 resource compiler and
// linker (see CMakeLists.txt), read whole, cut short and with lying headers.
#include "update/Updateexe.h"
#include "update/VersionInfo.h"
#include "update/VersionInfoWriter.h"

#include "Fixtures.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <vector>

using namespace KorvelSoft::Version;
using namespace VersionTest;

namespace {

// Tests needing the PE fixtures skip before the temporary folder is made when the build could not
// produce them.
class PeFile : public TempFolder {
protected:
    void SetUp() override {
        if (!KORVEL_HAVE_PE_FIXTURES) {
            GTEST_SKIP() << "no MinGW-w64 binutils: install binutils-mingw-w64-x86-64";
        }
        TempFolder::SetUp();
    }
};

// Reads a key straight from image bytes in memory, giving empty text when FindVersionResource
// finds no version block.
std::u16string Read(const ByteVector& image, std::u16string_view key) {
    const auto block = FindVersionResource(image);
    return block ? ReadVersionValue(*block, key) : std::u16string();
}

// Where the fields of a PE image sit, found the way the format lays them out, so that a test
// can change one of them.
struct PeLayout {
    explicit PeLayout(const ByteVector& image) {
        // The PE header's offset is stored at 0x3C; the 4-byte signature and the 20-byte COFF
        // header follow, then the optional header.
        pe = Get(image, 0x3C, 4);
        coff = pe + 4;
        optional = coff + 20;
        // Magic 0x20B marks the 64-bit optional header, whose fields sit 16 bytes further on: the
        // data directory count at 108 instead of 92, and 8-byte directory entries from 112 instead
        // of 96, the resource directory being entry 2.
        const bool plus = Get(image, optional, 2) == 0x20B;
        directoryCount = optional + (plus ? 108 : 92);
        resourceEntry = optional + (plus ? 112 : 96) + 2 * 8;
        // The optional header's size is at offset 16 of the COFF header and the section count at
        // offset 2; each 40-byte section header starts with its name.
        sectionTable = optional + Get(image, coff + 16, 2);
        const std::size_t sections = Get(image, coff + 2, 2);
        for (std::size_t i = 0; i < sections; ++i) {
            const std::size_t header = sectionTable + 40 * i;
            if (std::string(reinterpret_cast<const char*>(&image[header]), 5) == ".rsrc") {
                resourceSection = header;
            }
        }
        // The resource tree starts at the start of its section in these files.
        const std::size_t base = Get(image, resourceSection + 20, 4);
        // Offset 20 of a section header is where its bytes start in the file. Each resource
        // directory has a 16-byte header before its 8-byte entries, and the first entry is taken
        // at each level; the high bit of an entry's second word marks a subdirectory and is masked
        // off to get its offset from the tree's start.
        typeEntry = base + 16;
        const std::size_t names = base + (Get(image, typeEntry + 4, 4) & 0x7FFFFFFF);
        nameEntry = names + 16;
        const std::size_t languages = base + (Get(image, nameEntry + 4, 4) & 0x7FFFFFFF);
        languageEntry = languages + 16;
        // The language entry points to a data entry, not a directory, so no bit is masked.
        dataEntry = base + Get(image, languageEntry + 4, 4);
        const std::size_t dataRva = Get(image, dataEntry, 4);
        // The data entry holds a memory address and a size; subtracting the section's virtual
        // address at offset 12 and adding its file start gives the resource bytes' file offset.
        data = dataRva - Get(image, resourceSection + 12, 4) + base;
        dataEnd = data + Get(image, dataEntry + 4, 4);
    }

    std::size_t pe, coff, optional, directoryCount, resourceEntry, sectionTable;
    std::size_t resourceSection = 0, typeEntry, nameEntry, languageEntry, dataEntry, data, dataEnd;
};

} // namespace

// Both images give the same strings; a key absent from the table and an empty key both give empty
// text.
TEST_F(PeFile, ReadsTheStringsOfThe32And64BitImage) {
    struct Case {
        std::u16string_view key;
        std::u16string_view expected;
    };
    const Case cases[] = {
        {u"FileVersion", u"1.2.10.22"}, {u"ProductName", u"乐斗自动更新"},
        {u"CompanyName", u"示例软件"},  {u"ProductVersion", u"1.2"},
        {u"LegalCopyright", u""},       {u"", u""},
    };
    for (const char* file : {"version.exe", "version32.exe"}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(file) + " " + KorvelSoft::Utf16ToUtf8(c.key));
            EXPECT_EQ(GetVersionInfoValue(Wide(Fixture(file)), c.key), c.expected);
        }
    }
    // The sub-block that is read is the one of the first translation.
    const auto image = ReadBytes(Fixture("version.exe"));
    const auto block = FindPeVersionResource(image);
    ASSERT_TRUE(block);
    // The translation keeps 0x0804 in its low half and 0x03A8 in its high half, and the
    // sub-block's name writes them in that order as hex digits: 080403a8.
    EXPECT_EQ(FirstTranslation(*block), 0x03A80804u);
    EXPECT_EQ(QueryVersionText(*block, u"\\StringFileInfo\\080403a8\\FileVersion"), u"1.2.10.22");
}

TEST_F(PeFile, OnlyTheFirstTranslationsTableIsRead) {
    const auto path = Wide(Fixture("translations.exe"));
    EXPECT_EQ(GetVersionInfoValue(path, u"FileVersion"), u"2.0.0.7");
    EXPECT_EQ(GetVersionInfoValue(path, u"ProductName"), u"乐斗助手");
    EXPECT_EQ(GetVersionInfoValue(path, u"Comments"), u""); // only in the second table
}

TEST_F(PeFile, OurBuildWritesTheBytesTheResourceCompilerWrites) {
    // The same content as fixtures/version.rc.
    static constexpr VersionString strings[] = {
        {u"CompanyName", u"示例软件"},  {u"FileDescription", u"自动更新程序"},
        {u"FileVersion", u"1.2.10.22"}, {u"ProductName", u"乐斗自动更新"},
        {u"ProductVersion", u"1.2"},
    };
    static constexpr VersionResource resource{
        {1, 2, 10, 22}, {1, 2, 0, 0}, 0x0804, 0x03A8, strings};
    // Being constexpr, ours is built entirely during compilation, and the test compares it byte
    // for byte with the block the resource compiler put into version.exe.
    constexpr auto ours = BuildVersionInfo<WriteVersionInfo(resource, nullptr)>(resource);
    const auto image = ReadBytes(Fixture("version.exe"));
    const auto block = FindPeVersionResource(image);
    ASSERT_TRUE(block);
    EXPECT_EQ(ByteVector(block->begin(), block->end()), ByteVector(ours.begin(), ours.end()));
}

TEST_F(PeFile, FilesWithoutAVersionResourceGiveEmptyText) {
    // A blocking open of a pipe for reading waits for a writer, so the empty result also shows
    // that the read returns.
    ASSERT_EQ(mkfifo(File("pipe").c_str(), 0600), 0);
    const std::u16string loneSurrogate = Wide(File("name")) + u'\xD800';
    // The embedded NUL must not cut the last path back to version.exe, which would read a version.
    const std::u16string paths[] = {
        Wide(Fixture("other.exe")),       // resources, none of them a version
        Wide(Fixture("noresources.exe")), // no resource directory
        Wide(Write("text.txt", {'M', 'Z', 'h', 'e', 'l', 'l', 'o'})),
        Wide(Write("empty.exe", {})),
        Wide(File("missing.exe")),
        Wide(File("")), // the folder
        Wide(File("pipe")),
        u"/dev/zero",
        u"",
        loneSurrogate,
        Wide(Fixture("version.exe")) + u'\0' + u"x",
    };
    for (const auto& path : paths) {
        SCOPED_TRACE(KorvelSoft::Utf16ToUtf8(path));
        EXPECT_EQ(GetVersionInfoValue(path, u"FileVersion"), u"");
    }
}

TEST_F(PeFile, ImageCutShortGivesTextOnlyWhenTheWholeResourceIsThere) {
    const auto image = ReadBytes(Fixture("version.exe"));
    const PeLayout layout(image);
    // The file must go on past the resource data, so that some lengths cut it only after the whole
    // resource is present.
    ASSERT_LT(layout.dataEnd, image.size());
    for (std::size_t length = 0; length <= image.size(); ++length) {
        SCOPED_TRACE(length);
        const ByteVector cut(image.begin(), image.begin() + static_cast<std::ptrdiff_t>(length));
        // Text appears from the first length that keeps every byte up to dataEnd, however much of
        // the rest of the image is lost.
        EXPECT_EQ(Read(cut, u"FileVersion"), length < layout.dataEnd ? u"" : u"1.2.10.22");
    }
    // The same through files on disk.
    for (const std::size_t length : {std::size_t{64}, layout.data + 8, layout.dataEnd}) {
        // One cut falls inside the headers, one eight bytes into the resource data, and one at the
        // shortest length that still reads.
        SCOPED_TRACE(length);
        const ByteVector cut(image.begin(), image.begin() + static_cast<std::ptrdiff_t>(length));
        EXPECT_EQ(GetVersionInfoValue(Wide(Write("cut.exe", cut)), u"FileVersion"),
                  length < layout.dataEnd ? u"" : u"1.2.10.22");
    }
}

TEST_F(PeFile, LyingHeadersNeverLeadOutsideTheFile) {
    const auto original = ReadBytes(Fixture("version.exe"));
    const PeLayout at(original);
    const std::uint32_t far = 0xFFFFFF00;
    struct Case {
        const char* what;
        std::size_t offset;
        unsigned width;
        std::uint64_t value;
        std::u16string_view expected;
    };
    // Each case patches one little-endian field of a fresh copy; the full version is expected only
    // where the lie is never relied on, as when the section count runs past the file but .rsrc is
    // found first.
    const Case cases[] = {
        {"PE header past the end", 0x3C, 4, far, u""},
        {"PE header cut by the end", 0x3C, 4, original.size() - 2, u""},
        {"no PE signature", at.pe, 4, 0x4550 + 1, u""},
        {"no sections", at.coff + 2, 2, 0, u""},
        {"more sections than the file holds, resources found first", at.coff + 2, 2, 0xFFFF,
         u"1.2.10.22"},
        {"optional header past the end", at.coff + 16, 2, 0xFFFF, u""},
        {"optional header without the resource entry", at.coff + 16, 2, 8, u""},
        {"unknown optional header", at.optional, 2, 0x107, u""},
        {"two data directories only", at.directoryCount, 4, 2, u""},
        {"no resource directory", at.resourceEntry, 4, 0, u""},
        {"resource directory in no section", at.resourceEntry, 4, far, u""},
        {"resource section's data past the end", at.resourceSection + 20, 4, far, u""},
        {"resource section's virtual size past the end", at.resourceSection + 8, 4, 0xFFFFFFFF,
         u"1.2.10.22"},
        {"resource section's raw size past the end", at.resourceSection + 16, 4, 0xFFFFFFFF,
         u"1.2.10.22"},
        {"resource section holds too little", at.resourceSection + 8, 4, 8, u""},
        {"no entries at the top", at.typeEntry - 2, 2, 0, u""},
        {"top entries past the end", at.typeEntry - 4, 4, 0xFFFF0000, u"1.2.10.22"},
        {"no version type", at.typeEntry, 4, 6, u""},
        {"version type is no directory", at.typeEntry + 4, 4, 0x18, u""},
        {"version type's directory outside", at.typeEntry + 4, 4, 0xFFFFFFF0, u""},
        {"version type's directory is the top again", at.typeEntry + 4, 4, 0x80000000, u""},
        {"name other than 1 is taken when alone", at.nameEntry, 4, 7, u"1.2.10.22"},
        {"name's directory outside", at.nameEntry + 4, 4, 0x80000000 | far, u""},
        {"language entry is a directory", at.languageEntry + 4, 4, 0x80000000, u""},
        {"language's data entry outside", at.languageEntry + 4, 4, 0x7FFFFF00, u""},
        {"data outside the image", at.dataEntry, 4, far, u""},
        {"data size past the end", at.dataEntry + 4, 4, far, u""},
        {"data size 0", at.dataEntry + 4, 4, 0, u""},
        {"version structure of length 0", at.data, 2, 0, u""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto image = original;
        // In one worked case, the 4 bytes before the first top-level entry are the two entry
        // counts, so 0xFFFF0000 stores 0 named entries and 0xFFFF id entries; the version type is
        // still the first entry and is read.
        Put(image, c.offset, c.width, c.value);
        EXPECT_EQ(Read(image, u"FileVersion"), c.expected);
    }
}
