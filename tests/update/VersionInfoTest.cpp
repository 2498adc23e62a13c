// SPDX-License-Identifier: GPL-3.0-or-later
// The version-information structure read from bytes, and the structure our build writes.
#include "update/VersionInfo.h"
#include "update/VersionInfoWriter.h"

#include "Fixtures.h"

#include <gtest/gtest.h>
#include <vector>

using namespace KorvelSoft::Version;
using namespace VersionTest;

namespace {

// The same content as fixtures/version.rc.
constexpr VersionString SampleStrings[] = {
    {u"CompanyName", u"示例软件"},  {u"FileDescription", u"自动更新程序"},
    {u"FileVersion", u"1.2.10.22"}, {u"ProductName", u"乐斗自动更新"},
    {u"ProductVersion", u"1.2"},
};
constexpr VersionResource Sample{{1, 2, 10, 22}, {1, 2, 0, 0}, 0x0804, 0x03A8, SampleStrings};
// Called with nullptr, WriteVersionInfo returns the structure's size, computed at compile time; it
// becomes the array length for BuildVersionInfo.
constexpr std::size_t SampleSize = WriteVersionInfo(Sample, nullptr);

ByteVector SampleBytes() {
    constexpr auto bytes = BuildVersionInfo<SampleSize>(Sample);
    return ByteVector(bytes.begin(), bytes.end());
}

// Offset of the node whose key is key (found by its UTF-16 text; the node starts 6 bytes
// before its key).
std::size_t NodeOffset(const ByteVector& bytes, std::u16string_view key) {
    // Steps in 2-byte units from offset 6, since no key can begin before its node's 6-byte header.
    // The first match wins.
    for (std::size_t at = 6; at + key.size() * 2 <= bytes.size(); at += 2) {
        bool same = true;
        for (std::size_t i = 0; i < key.size() && same; ++i) {
            same = Get(bytes, at + 2 * i, 2) == key[i];
        }
        if (same) {
            return at - 6;
        }
    }
    // The test fails here, and offset 0 is returned so the caller can still continue.
    ADD_FAILURE() << "no node for the key";
    return 0;
}

} // namespace

TEST(VersionInfo, WrittenStructureReadsBackThroughTheFirstTranslation) {
    const auto bytes = SampleBytes();
    // Language 0x0804 and code page 0x03A8 come back as one 32-bit value, code page in the high
    // half. The same pair, as text, forms the string table key 080403a8.
    EXPECT_EQ(FirstTranslation(bytes), 0x03A80804u);
    for (const auto& entry : SampleStrings) {
        EXPECT_EQ(ReadVersionValue(bytes, entry.key), entry.value);
    }
    EXPECT_EQ(QueryVersionText(bytes, u"\\StringFileInfo\\080403a8\\FileVersion"), u"1.2.10.22");
    EXPECT_EQ(ReadVersionValue(bytes, u"LegalCopyright"), u"");
    EXPECT_EQ(ReadVersionValue(bytes, u""), u"");

    // The root's value is the fixed file information: signature, then the version numbers.
    const auto root = QueryVersionNode(bytes, u"\\");
    ASSERT_TRUE(root);
    // 52 bytes is the size of the fixed file information.
    ASSERT_EQ(root->valueLength, 52);
    const ByteVector fixed(root->value.begin(), root->value.end());
    EXPECT_EQ(Get(fixed, 0, 4), 0xFEEF04BDu);
    // Each version is two 32-bit words with the first number in the high half, so 1.2 is
    // 0x00010002 and 10.22 is 0x000A0016.
    EXPECT_EQ(Get(fixed, 8, 4), 0x00010002u);  // 1.2
    EXPECT_EQ(Get(fixed, 12, 4), 0x000A0016u); // 10.22
}

TEST(VersionInfo, KeysMatchWhateverTheirCaseAndExtraSeparators) {
    const auto bytes = SampleBytes();
    EXPECT_EQ(QueryVersionText(bytes, u"\\STRINGFILEINFO\\080403A8\\fileversion"), u"1.2.10.22");
    EXPECT_EQ(QueryVersionText(bytes, u"StringFileInfo\\\\080403a8\\FileVersion\\"), u"1.2.10.22");
    EXPECT_EQ(ReadVersionValue(bytes, u"productname"), u"乐斗自动更新");
    // Only ASCII letters fold; a longer or shorter key is another key.
    EXPECT_FALSE(QueryVersionText(bytes, u"\\StringFileInfo\\080403a8\\FileVersio"));
    EXPECT_FALSE(QueryVersionText(bytes, u"\\StringFileInfo\\080403a8\\FileVersionX"));
}

TEST(VersionInfo, TextOfAValueStaysInsideItsNode) {
    // A value whose NUL is overwritten ends where its node ends, not in the next node.
    static constexpr VersionString strings[] = {{u"FileVersion", u"1.2"}, {u"ProductName", u"P"}};
    static constexpr VersionResource resource{{1, 2, 0, 0}, {1, 2, 0, 0}, 0x0804, 0x03A8, strings};
    constexpr auto built = BuildVersionInfo<WriteVersionInfo(resource, nullptr)>(resource);
    ByteVector bytes(built.begin(), built.end());
    const std::size_t node = NodeOffset(bytes, u"FileVersion");
    // A node's first 16-bit field is its length, so end is just past the node and its last unit is
    // the value's NUL.
    const std::size_t end = node + Get(bytes, node, 2);
    ASSERT_EQ(Get(bytes, end - 2, 2), 0u);
    // The NUL is overwritten with X. The read still stops at the node's end, and the following
    // node reads as before.
    Put(bytes, end - 2, 2, u'X');
    EXPECT_EQ(ReadVersionValue(bytes, u"FileVersion"), u"1.2X");
    EXPECT_EQ(ReadVersionValue(bytes, u"ProductName"), u"P");
}

TEST(VersionInfo, CutOffStructureGivesNothingWherever) {
    // The translation is written last, so every cut loses it.
    const auto bytes = SampleBytes();
    // Every length short of the whole structure, from 0 up to one byte less.
    for (std::size_t length = 0; length < bytes.size(); ++length) {
        SCOPED_TRACE(length);
        const Bytes cut(bytes.data(), length);
        EXPECT_EQ(ReadVersionValue(cut, u"FileVersion"), u"");
    }
    EXPECT_EQ(ReadVersionValue(bytes, u"FileVersion"), u"1.2.10.22");
}

TEST(VersionInfo, LyingLengthsAreConfinedToTheirParents) {
    struct Change {
        std::size_t field; // 0 wLength, 2 wValueLength, 4 wType
        std::uint16_t value;
    };
    struct Case {
        const char* what;
        std::u16string_view node; // key of the node to change
        std::vector<Change> changes;
        std::u16string_view expected;
    };
    const Case cases[] = {
        {"root length 0", u"VS_VERSION_INFO", {{0, 0}}, u""},
        {"root length shorter than a header", u"VS_VERSION_INFO", {{0, 5}}, u""},
        {"root length past the data", u"VS_VERSION_INFO", {{0, 0xFFFF}}, u"1.2.10.22"},
        {"root value past the data hides its children", u"VS_VERSION_INFO", {{2, 0xFFFF}}, u""},
        {"string table of length 0 ends the walk", u"080403a8", {{0, 0}}, u""},
        {"string table shorter than its first key", u"080403a8", {{0, 40}}, u""},
        {"first string of length 0 ends the walk", u"CompanyName", {{0, 0}}, u""},
        {"first string's key without a NUL inside it", u"CompanyName", {{0, 10}}, u""},
        {"string length past its table", u"FileVersion", {{0, 0xFFF0}}, u"1.2.10.22"},
        {"string value length 0 is empty text", u"FileVersion", {{2, 0}}, u""},
        {"string value length counted in bytes", u"FileVersion", {{2, 20}}, u"1.2.10.22"},
        {"translation of 2 bytes", u"Translation", {{2, 2}}, u""},
        {"translation of 0 bytes", u"Translation", {{2, 0}}, u""},
        {"translation node cut before its value", u"Translation", {{0, 30}}, u""},
        {"translation as text of 2 units, 4 bytes", u"Translation", {{2, 2}, {4, 1}}, u"1.2.10.22"},
        {"translation as text of 1 unit, 2 bytes", u"Translation", {{2, 1}, {4, 1}}, u""},
    };
    // Each case overwrites 16-bit header fields of one node in a fresh copy. The expected
    // FileVersion is empty when the walk stops, and the full value when a lying length is held to
    // its parent.
    const auto original = SampleBytes();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto bytes = original;
        const std::size_t node = NodeOffset(bytes, c.node);
        for (const auto& change : c.changes) {
            Put(bytes, node + change.field, 2, change.value);
        }
        EXPECT_EQ(ReadVersionValue(bytes, u"FileVersion"), c.expected);
    }
}

TEST(VersionInfo, ArbitraryBytesAreNoStructure) {
    // An empty buffer; a bare 6-byte header; a header claiming 0xFFFF bytes with type 1 and the
    // key "A"; and 4096 bytes of 0 or of 0xFF.
    const ByteVector cases[] = {
        {},
        {0x06, 0x00, 0x00, 0x00, 0x00, 0x00},
        {0xFF, 0xFF, 0x00, 0x00, 0x01, 0x00, 'A', 0x00},
        ByteVector(4096, 0),
        ByteVector(4096, 0xFF),
    };
    for (const auto& bytes : cases) {
        SCOPED_TRACE(bytes.size());
        // None of these yields a translation, so no value can be looked up either.
        EXPECT_FALSE(FirstTranslation(bytes));
        EXPECT_EQ(ReadVersionValue(bytes, u"FileVersion"), u"");
    }
}
