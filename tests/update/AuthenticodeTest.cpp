// SPDX-License-Identifier: GPL-3.0-or-later
// The updater's code signature, checked on real signed files: a small Windows program signed by
// the fixture script with throwaway certificate authorities, and copies of it changed here.
#include "update/Authenticode.h"

#include "CheckFixtures.h"
#include "platform/Text.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <numeric>

using namespace KorvelSoft::Update;
using namespace UpdateTest;
using KorvelSoft::Failure;
using KorvelSoft::FailureKind;
using KorvelSoft::Utf16ToUtf8;

namespace {

// Assembles a little-endian 32-bit value by taking byte 3 first and shifting each lower byte in,
// so bytes 78 56 34 12 give 0x12345678; bytes.at throws instead of reading past the end.
std::uint32_t Get32(const ByteVector& bytes, std::size_t offset) {
    std::uint32_t value = 0;
    for (int i = 3; i >= 0; --i) {
        value = (value << 8) | bytes.at(offset + static_cast<std::size_t>(i));
    }
    return value;
}

// Writes the value low byte first, the reverse of Get32, so a value read, changed and put back
// keeps its byte order.
void Put32(ByteVector& bytes, std::size_t offset, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        bytes.at(offset + static_cast<std::size_t>(i)) =
            static_cast<std::uint8_t>(value >> (8 * i));
    }
}

// Offsets in the fixtures, which are PE32+ images.
std::size_t OptionalHeader(const ByteVector& bytes) {
    // Per the PE format, the dword at 0x3C gives the offset of the PE signature, and the 4-byte
    // signature plus the 20-byte file header put the optional header 24 bytes on.
    return Get32(bytes, 0x3C) + 24;
}
std::size_t ChecksumField(const ByteVector& bytes) {
    // In a PE32+ optional header the CheckSum field sits 64 bytes in.
    return OptionalHeader(bytes) + 64;
}
std::size_t CertificateEntry(const ByteVector& bytes) {
    // The data directories of a PE32+ optional header start at 112, each is 8 bytes (offset,
    // size), and the certificate table is entry 4.
    return OptionalHeader(bytes) + 112 + 4 * 8;
}

std::size_t Find(const ByteVector& bytes, const std::string& text) {
    // Takes the first occurrence of the text; a missing text records a test failure without
    // stopping the test.
    const auto at = std::search(bytes.begin(), bytes.end(), text.begin(), text.end());
    EXPECT_NE(at, bytes.end()) << "no " << text << " in the fixture";
    return static_cast<std::size_t>(at - bytes.begin());
}

// Grows the certificate table by extra bytes at the end of the file; the table entry and, when
// asked, the certificate's own length count them.
void GrowTable(ByteVector& bytes, std::size_t extra, std::uint8_t fill, bool growLength) {
    // For the certificate table the directory's first dword is a file offset, not a virtual
    // address, so it indexes the bytes directly.
    const std::size_t entry = CertificateEntry(bytes);
    const std::uint32_t table = Get32(bytes, entry);
    bytes.insert(bytes.end(), extra, fill);
    // The directory's size dword sits 4 bytes after its offset dword; raising it by extra makes
    // the table claim the appended bytes.
    Put32(bytes, entry + 4, Get32(bytes, entry + 4) + static_cast<std::uint32_t>(extra));
    if (growLength) {
        // The certificate entry's first dword is its own length; raising it too makes the padding
        // part of the signature entry rather than left over in the table.
        Put32(bytes, table, Get32(bytes, table) + static_cast<std::uint32_t>(extra));
    }
}

// One row of the table test: the fixture to read, an optional edit made to its bytes, the
// publisher to demand, and the outcome expected.
struct Case {
    const char* name;
    const char* file;
    // An empty std::function is tested with if (c.change), so null rows use the file unchanged.
    std::function<void(ByteVector&)> change; // none: the file as signed
    std::string publisher;
    // Matched with find, so an empty string here accepts any refusal text, as long as it is not
    // empty.
    const char* refusal; // part of the reason given; nullptr: accepted
    FailureKind kind;    // the refusal's kind; None: accepted
};

} // namespace

TEST(Authenticode, OnlyAnIntactImageSignedByThePublisherUnderTheAnchorsPasses) {
    KORVEL_NEED_SIGNED_FIXTURES();
    using enum FailureKind;
    // The PEM text of the test authorities that every accepted row must chain to.
    const std::string anchors = ReadText(Signed("anchors.pem"));
    const std::string publisher = Publisher;
    const Case cases[] = {
        {"SHA-256", "good-sha256.exe", nullptr, publisher, nullptr, None},
        // The header checksum is outside the hash: a loader recomputes it, signing changes it.
        {"checksum changed", "good-sha256.exe",
         [](ByteVector& b) { Put32(b, ChecksumField(b), Get32(b, ChecksumField(b)) ^ 0x5A5A); },
         publisher, nullptr, None},

        {"unsigned", "unsigned.exe", nullptr, publisher, "not signed", BadSignature},
        // Signed and intact, but over a SHA-1 image hash with a SHA-1 signer digest.
        {"SHA-1", "good-sha1.exe", nullptr, publisher, "hash algorithm is not accepted",
         BadSignature},
        {"a code byte flipped", "good-sha256.exe",
         [](ByteVector& b) { b[Find(b, "KORVEL-UPDATER-CODE")] ^= 0x01; }, publisher, "image hash",
         BadSignature},
        {"the version resource changed", "good-sha256.exe",
         [](ByteVector& b) { b[Find(b, std::string("1\0.\0000\0.\0000\0.\0002", 13)) + 12] = '9'; },
         publisher, "image hash", BadSignature},
        {"a header field changed", "good-sha256.exe",
         [](ByteVector& b) { b[OptionalHeader(b) + 16] ^= 0x01; }, publisher, "image hash",
         BadSignature},
        {"bytes appended after the signature", "good-sha256.exe",
         [](ByteVector& b) {
             // Eight bytes past the signature mean the certificate table no longer reaches the end
             // of the file.
             b.insert(b.end(), {'M', 'Z', 0, 0, 0, 0, 0, 0});
         },
         publisher, "does not end the file", BadData},
        {"bytes appended inside the table", "good-sha256.exe",
         [](ByteVector& b) { GrowTable(b, 16, 0xCC, false); }, publisher, "other than one",
         BadData},
        {"bytes appended inside the signature entry", "good-sha256.exe",
         [](ByteVector& b) { GrowTable(b, 16, 0x00, true); }, publisher, "follow the signature",
         BadData},
        {"the last byte cut off", "good-sha256.exe", [](ByteVector& b) { b.pop_back(); }, publisher,
         "does not end the file", BadData},
        {"the table moved", "good-sha256.exe",
         [](ByteVector& b) { Put32(b, CertificateEntry(b), Get32(b, CertificateEntry(b)) - 8); },
         publisher, "does not end the file", BadData},
        {"the signature's bytes damaged", "good-sha256.exe",
         [](ByteVector& b) { b[Get32(b, CertificateEntry(b)) + 8 + 40] ^= 0xFF; }, publisher, "",
         BadData},
        {"another digest algorithm listed", "good-sha256.exe",
         [](ByteVector& b) {
             const ByteVector sha256 = {0x60, 0x86, 0x48, 0x01, 0x65, 0x03, 0x04, 0x02, 0x01};
             // The table's file offset; the search starts there, so only the copy inside the
             // signature is changed, not any earlier byte run in the image.
             const auto table = static_cast<std::ptrdiff_t>(Get32(b, CertificateEntry(b)));
             const auto at = std::search(b.begin() + table, b.end(), sha256.begin(), sha256.end());
             ASSERT_NE(at, b.end());
             at[8] = 0x7F; // 2.16.840.1.101.3.4.2.127, no algorithm at all
         },
         publisher, "digest algorithms", BadSignature},
        {"a signer of another root", "other-ca.exe", nullptr, publisher, "does not verify",
         BadSignature},
        {"a signer of another name", "other-publisher.exe", nullptr, publisher, "publisher",
         BadSignature},
        {"a signer without code-signing usage", "no-codesign.exe", nullptr, publisher,
         "code signing", BadSignature},
        {"the publisher in other case", "good-sha256.exe", nullptr, "korvel test publisher",
         "publisher", BadSignature},
        {"the publisher with a trailing blank", "good-sha256.exe", nullptr, publisher + " ",
         "publisher", BadSignature},
        {"an empty publisher", "good-sha256.exe", nullptr, "", "publisher", BadSignature},
        {"not a PE file", "anchors.pem", nullptr, publisher, "not a PE file", BadData},
    };
    // Each row reads its fixture afresh, so one row's edit never leaks into the next.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ByteVector bytes = ReadBytes(Signed(c.file));
        if (c.change) {
            c.change(bytes);
        }
        // A default Failure stands for no failure; the kind is compared on accepted rows too,
        // where it has to stay None.
        Failure failure;
        const bool accepted = VerifyAuthenticodeImage(bytes, c.publisher, anchors, &failure);
        const std::string why = Utf16ToUtf8(failure.text);
        EXPECT_EQ(failure.kind, c.kind) << why;
        if (c.refusal == nullptr) {
            EXPECT_TRUE(accepted) << why;
        } else {
            EXPECT_FALSE(accepted);
            // The refusal must name the expected reason, not just fail, so a row fails if the
            // image is refused for some other cause.
            EXPECT_NE(why.find(c.refusal), std::string::npos) << why;
            EXPECT_FALSE(why.empty());
        }
    }
}

TEST(Authenticode, AGoodSignatureFailsUnderOtherAnchors) {
    // Uses only the intact SHA-256 fixture, so a refusal here comes from the anchors alone.
    KORVEL_NEED_SIGNED_FIXTURES();
    const ByteVector good = ReadBytes(Signed("good-sha256.exe"));
    Failure failure;
    // Empty anchor text yields no certificates, which is refused as bad data before any signature
    // check.
    EXPECT_FALSE(VerifyAuthenticodeImage(good, Publisher, "", &failure));
    EXPECT_EQ(failure.kind, FailureKind::BadData);
    EXPECT_EQ(failure.text, u"no trust anchors");
    // Resets the failure so the next check cannot pass on text left from the previous call.
    failure = {};
    // Text that holds no PEM certificate ends the same way as an empty one.
    EXPECT_FALSE(VerifyAuthenticodeImage(good, Publisher, "not a certificate", &failure));
    EXPECT_EQ(failure.text, u"no trust anchors");
    // The chain the signature carries is no anchor of its own.
    EXPECT_FALSE(
        VerifyAuthenticodeImage(good, Publisher, ReadText(Signed("other-anchors.pem")), &failure));
    // With real anchors of another authority the data is fine, so the kind becomes a signature
    // refusal.
    EXPECT_EQ(failure.kind, FailureKind::BadSignature);
    EXPECT_NE(Utf16ToUtf8(failure.text).find("does not verify"), std::string::npos);
    // Any one of several anchors will do.
    failure = {};
    // The PEM texts are concatenated; a chain to any one anchor in the set is enough.
    EXPECT_TRUE(VerifyAuthenticodeImage(
        good, Publisher, ReadText(Signed("other-anchors.pem")) + ReadText(Signed("anchors.pem")),
        &failure));
    // A Failure tests false when nothing was recorded.
    EXPECT_FALSE(failure) << Utf16ToUtf8(failure.text);
}

TEST(Authenticode, TheHashCoversAllButTheChecksumTheTableEntryAndTheTable) {
    KORVEL_NEED_SIGNED_FIXTURES();
    const ByteVector bytes = ReadBytes(Signed("good-sha1.exe"));
    // Splits the image into the ranges the image hash covers and the signature bytes, without
    // checking the signature.
    const auto layout = LocatePeSignature(bytes);
    ASSERT_TRUE(layout);
    // File offset of the certificate table, taken from its directory entry.
    const std::size_t table = Get32(bytes, CertificateEntry(bytes));
    ASSERT_EQ(layout->hashed.size(), 3u);
    // The first range runs from the start of the file up to the checksum field.
    EXPECT_EQ(layout->hashed[0].data(), bytes.data());
    EXPECT_EQ(layout->hashed[0].size(), ChecksumField(bytes));
    // The second starts just past the 4-byte checksum and runs to the certificate directory entry;
    // its end is not checked here.
    EXPECT_EQ(layout->hashed[1].data(), bytes.data() + ChecksumField(bytes) + 4);
    // The third skips the 8-byte directory entry and stops where the certificate table begins.
    EXPECT_EQ(layout->hashed[2].data(), bytes.data() + CertificateEntry(bytes) + 8);
    EXPECT_EQ(layout->hashed[2].data() + layout->hashed[2].size(), bytes.data() + table);
    // The signature starts 8 bytes into the table, past the entry's length, revision and type
    // fields, and runs to the end of the file.
    EXPECT_EQ(layout->signature.data(), bytes.data() + table + 8);
    EXPECT_EQ(layout->signature.data() + layout->signature.size(), bytes.data() + bytes.size());
    EXPECT_EQ(layout->signature.front(), 0x30); // a DER SEQUENCE

    // The signed content names the PE image and the algorithm the signer used.
    const ByteVector sha1 = {0x2B, 0x0E, 0x03, 0x02, 0x1A};
    // Searching from the table on finds the digest OID inside the signed content, not in the
    // image.
    const auto at = std::search(bytes.begin() + static_cast<std::ptrdiff_t>(table), bytes.end(),
                                sha1.begin(), sha1.end());
    EXPECT_NE(at, bytes.end());
}

TEST(Authenticode, FilesThatCannotBeReadAreRefused) {
    KORVEL_NEED_SIGNED_FIXTURES();
    // The path wrapper reads both files itself before the same check as the byte-level function.
    const std::string good = Signed("good-sha256.exe").string();
    const std::string anchors = Signed("anchors.pem").string();
    Failure failure;
    EXPECT_TRUE(VerifyAuthenticode(good, Publisher, anchors, &failure))
        << Utf16ToUtf8(failure.text);
    // Failure is not reset between calls; each refusal overwrites both kind and text.
    EXPECT_FALSE(VerifyAuthenticode(good + ".missing", Publisher, anchors, &failure));
    EXPECT_EQ(failure.kind, FailureKind::NotFound);
    EXPECT_EQ(failure.text, u"the file cannot be read");
    // The fixture directory exists but is not a regular file, which gets its own kind with the
    // same text.
    EXPECT_FALSE(VerifyAuthenticode(KORVEL_SIGNED_FIXTURES, Publisher, anchors, &failure));
    EXPECT_EQ(failure.kind, FailureKind::NotRegularFile);
    EXPECT_EQ(failure.text, u"the file cannot be read");
    // A missing anchors file is reported apart from a missing image, by its text.
    EXPECT_FALSE(VerifyAuthenticode(good, Publisher, anchors + ".missing", &failure));
    EXPECT_EQ(failure.kind, FailureKind::NotFound);
    EXPECT_EQ(failure.text, u"the trust anchors cannot be read");
}

TEST(IndirectData, ReadsTheDigestAndRefusesMalformedContent) {
    // SEQUENCE { SEQUENCE { OID 1.3.6.1.4.1.311.2.1.15, NULL },
    //            SEQUENCE { SEQUENCE { OID sha1, NULL }, OCTET STRING (2 bytes) } }
    const ByteVector fixed = {0x30, 0x21, 0x30, 0x0E, 0x06, 0x0A, 0x2B, 0x06, 0x01,
                              0x04, 0x01, 0x82, 0x37, 0x02, 0x01, 0x0F, 0x05, 0x00,
                              0x30, 0x0F, 0x30, 0x09, 0x06, 0x05, 0x2B, 0x0E, 0x03,
                              0x02, 0x1A, 0x05, 0x00, 0x04, 0x02, 0xAB, 0xCD};
    // The parser takes the whole SpcIndirectDataContent and returns views into the given bytes.
    const auto data = ParseIndirectData(fixed);
    ASSERT_TRUE(data);
    EXPECT_TRUE(data->peImage);
    // The inner view skips the outer SEQUENCE's 2-byte header, tag 0x30 and length 0x21 (33),
    // which with the header is all 35 bytes.
    EXPECT_EQ(data->inner.data(), fixed.data() + 2);
    EXPECT_EQ(data->inner.size(), fixed.size() - 2);
    EXPECT_EQ(ByteVector(data->digestOid.begin(), data->digestOid.end()),
              (ByteVector{0x2B, 0x0E, 0x03, 0x02, 0x1A}));
    EXPECT_EQ(ByteVector(data->digest.begin(), data->digest.end()), (ByteVector{0xAB, 0xCD}));

    // Every proper prefix, the empty one included, must be refused, so no length is trusted beyond
    // the bytes present.
    for (std::size_t cut = 0; cut < fixed.size(); ++cut) {
        SCOPED_TRACE(cut);
        ByteVector shorter(fixed.begin(), fixed.begin() + static_cast<std::ptrdiff_t>(cut));
        EXPECT_FALSE(ParseIndirectData(shorter));
    }
    ByteVector trailing = fixed;
    // One byte past the outer SEQUENCE is refused as well; the content must fill the input
    // exactly.
    trailing.push_back(0);
    EXPECT_FALSE(ParseIndirectData(trailing));
    ByteVector otherType = fixed;
    // Byte 15 is the last byte of the type OID, after 2+2 bytes of SEQUENCE headers, 2 of OID
    // header and 9 OID bytes.
    otherType[15] = 0x0E; // another SPC data type
    // An unknown data type still parses; only the peImage flag records it, leaving the refusal to
    // the caller.
    ASSERT_TRUE(ParseIndirectData(otherType));
    EXPECT_FALSE(ParseIndirectData(otherType)->peImage);
}
