// SPDX-License-Identifier: GPL-3.0-or-later
// The native code signature, checked on real signed files: a small program of ours signed by
// scripts/sign-updater.sh under throwaway certificate authorities, and copies of it signed
// otherwise or damaged (tests/update/fixtures/make-native-fixtures.sh).
#include "update/NativeSignature.h"

#include "CheckFixtures.h"

#include <gtest/gtest.h>

using namespace KorvelSoft::Update;
using namespace UpdateTest;

TEST(NativeSignature, OnlyAnIntactProgramSignedByThePublisherUnderTheAnchorsPasses) {
    KORVEL_NEED_NATIVE_FIXTURES();
    const std::string anchors = ReadText(Native("anchors.pem"));
    struct Case {
        const char* file;
        std::string publisher;
        const char* refusal; // part of the reason given; nullptr: accepted
        std::string signer;  // the signer named, "" for none
    };
    const std::string publisher = Publisher;
    const std::string ours = "CN=" + publisher + ",O=Korvel Test";
    const Case cases[] = {
        {"good", publisher, nullptr, ours},
        {"wrong-machine", publisher, nullptr, ours}, // signed; whether it runs is no matter
        {"other-publisher", publisher, "not the trusted publisher",
         "CN=Someone Else,O=Korvel Test"},
        {"other-ca", publisher, "does not verify", "CN=" + publisher + ",O=Elsewhere"},
        {"no-codesign", publisher, "not for code signing", ours},
        {"sha1", publisher, "digest algorithm is not accepted", ours},
        {"embedded", publisher, "carries content of its own", ""},
        {"two-signers", publisher, "exactly one signer", ""},
        {"flipped", publisher, "does not verify", ours},
        {"appended", publisher, "does not end with a signature trailer", ""},
        {"truncated", publisher, "not a CMS structure", ""},
        {"outside", publisher, "points outside the file", ""},
        {"good", "korvel test publisher", "not the trusted publisher", ours},
        {"good", publisher + " ", "not the trusted publisher", ours},
        {"good", "", "not the trusted publisher", ours},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " for \"" + c.publisher + "\"");
        const ByteVector bytes = ReadBytes(Native(c.file));
        std::string why;
        std::string signer;
        const bool accepted = VerifyNativeSignature(bytes, c.publisher, anchors, &why, &signer);
        if (c.refusal == nullptr) {
            EXPECT_TRUE(accepted) << why;
        } else {
            EXPECT_FALSE(accepted);
            EXPECT_NE(why.find(c.refusal), std::string::npos) << why;
        }
        EXPECT_EQ(signer, c.signer);
    }
}

TEST(NativeSignature, AGoodSignatureFailsUnderOtherAnchors) {
    KORVEL_NEED_NATIVE_FIXTURES();
    const ByteVector good = ReadBytes(Native("good"));
    std::string why;
    EXPECT_FALSE(VerifyNativeSignature(good, Publisher, "", &why));
    EXPECT_EQ(why, "no trust anchors");
    // The chain the signature carries is no anchor of its own.
    EXPECT_FALSE(
        VerifyNativeSignature(good, Publisher, ReadText(Native("other-anchors.pem")), &why));
    EXPECT_NE(why.find("does not verify"), std::string::npos) << why;
    EXPECT_TRUE(VerifyNativeSignature(
        good, Publisher, ReadText(Native("other-anchors.pem")) + ReadText(Native("anchors.pem")),
        &why))
        << why;
}

TEST(NativeSignature, TheTrailerSplitsTheFileIntoProgramAndSignature) {
    KORVEL_NEED_NATIVE_FIXTURES();
    const ByteVector program = ReadBytes(KORVEL_FAKE_UPDATER);
    const ByteVector good = ReadBytes(Native("good"));
    const auto layout = LocateNativeSignature(good);
    ASSERT_TRUE(layout);
    EXPECT_EQ(ByteVector(layout->content.begin(), layout->content.end()), program);
    EXPECT_EQ(layout->signature.data(), good.data() + program.size());
    EXPECT_EQ(layout->signature.size() + program.size() + 40, good.size());
    EXPECT_EQ(layout->signature.front(), 0x30); // a DER SEQUENCE

    // The 12-byte block before the magic text: only a PKCS#7 signature's is accepted.
    const std::size_t info = good.size() - 40;
    struct Case {
        std::size_t offset; // within the block
        std::uint8_t value;
        const char* refusal;
    };
    const Case cases[] = {
        {0, 1, "not that of a PKCS#7 signature"},           // algo
        {1, 1, "not that of a PKCS#7 signature"},           // hash
        {2, 1, "not that of a PKCS#7 signature"},           // id type: X.509 key id
        {3, 4, "not that of a PKCS#7 signature"},           // signer name length
        {4, 4, "not that of a PKCS#7 signature"},           // key id length
        {7, 1, "not that of a PKCS#7 signature"},           // padding
        {8, 0x80, "points outside the file"},               // the length's high byte
        {27, 'x', "does not end with a signature trailer"}, // the magic text
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.offset);
        ByteVector changed = good;
        changed[info + c.offset] = c.value;
        std::string why;
        EXPECT_FALSE(LocateNativeSignature(changed, &why));
        EXPECT_NE(why.find(c.refusal), std::string::npos) << why;
    }

    // A signature length of zero, and one that leaves nothing to sign.
    for (const auto& [length, refusal] :
         {std::pair<std::size_t, const char*>{0, "the signature is empty"},
          {info, "nothing is signed"}}) {
        ByteVector changed = good;
        for (int i = 0; i < 4; ++i) {
            changed[info + 8 + static_cast<std::size_t>(i)] =
                static_cast<std::uint8_t>(length >> (24 - 8 * i));
        }
        std::string why;
        EXPECT_FALSE(LocateNativeSignature(changed, &why));
        EXPECT_EQ(why, refusal);
    }
    const ByteVector magicOnly(NativeSignatureMagic.begin(), NativeSignatureMagic.end());
    EXPECT_FALSE(LocateNativeSignature(magicOnly));
}

TEST(NativeSignature, TheUpdaterCheckTakesEachKindOfExecutableByItsOwnSignature) {
    KORVEL_NEED_NATIVE_FIXTURES();
    const std::string anchors = ReadText(Native("anchors.pem"));
    std::string why;
    EXPECT_TRUE(VerifyCodeSignature(ReadBytes(Native("good")), Publisher, anchors, &why)) << why;
    // A native signature after a Windows executable is no Authenticode signature.
    ByteVector windows = ReadBytes(Native("good"));
    windows[0] = 'M';
    windows[1] = 'Z';
    EXPECT_FALSE(VerifyCodeSignature(windows, Publisher, anchors, &why));
    EXPECT_EQ(why, "not a PE file");
    // Neither kind: a script with a signature appended is not started.
    ByteVector script = ReadBytes(Native("good"));
    script[0] = '#';
    script[1] = '!';
    EXPECT_FALSE(VerifyCodeSignature(script, Publisher, anchors, &why));
    EXPECT_EQ(why, "not an executable of a known kind");
}
