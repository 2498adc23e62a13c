// SPDX-License-Identifier: GPL-3.0-or-later
// The native code signature, checked on real signed files: a small program of ours signed by
// scripts/sign-updater.sh under throwaway certificate authorities, and copies of it signed
// otherwise or damaged (tests/update/fixtures/make-native-fixtures.sh).
#include "update/NativeSignature.h"

#include "CheckFixtures.h"
#include "platform/Text.h"

#include <gtest/gtest.h>

using namespace KorvelSoft::Update;
using namespace UpdateTest;
using KorvelSoft::Failure;
using KorvelSoft::FailureKind;
using KorvelSoft::Utf16ToUtf8;

TEST(NativeSignature, OnlyAnIntactProgramSignedByThePublisherUnderTheAnchorsPasses) {
    KORVEL_NEED_NATIVE_FIXTURES();
    using enum FailureKind;
    const std::string anchors = ReadText(Native("anchors.pem"));
    struct Case {
        const char* file;
        std::string publisher;
        const char* refusal; // part of the reason given; nullptr: accepted
        FailureKind kind;    // the refusal's kind; None: accepted
        std::string signer;  // the signer named, "" for none
    };
    const std::string publisher = Publisher;
    const std::string ours = "CN=" + publisher + ",O=Korvel Test";
    const Case cases[] = {
        {"good", publisher, nullptr, None, ours},
        {"wrong-machine", publisher, nullptr, None, ours}, // signed; whether it runs is no matter
        {"other-publisher", publisher, "not the trusted publisher", BadSignature,
         "CN=Someone Else,O=Korvel Test"},
        {"other-ca", publisher, "does not verify", BadSignature,
         "CN=" + publisher + ",O=Elsewhere"},
        {"no-codesign", publisher, "not for code signing", BadSignature, ours},
        {"sha1", publisher, "digest algorithm is not accepted", BadSignature, ours},
        {"embedded", publisher, "carries content of its own", BadSignature, ""},
        {"two-signers", publisher, "exactly one signer", BadSignature, ""},
        {"flipped", publisher, "does not verify", BadSignature, ours},
        {"appended", publisher, "does not end with a signature trailer", BadSignature, ""},
        {"truncated", publisher, "not a CMS structure", BadData, ""},
        {"outside", publisher, "points outside the file", BadData, ""},
        {"good", "korvel test publisher", "not the trusted publisher", BadSignature, ours},
        {"good", publisher + " ", "not the trusted publisher", BadSignature, ours},
        {"good", "", "not the trusted publisher", BadSignature, ours},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " for \"" + c.publisher + "\"");
        const ByteVector bytes = ReadBytes(Native(c.file));
        Failure failure;
        std::string signer;
        const bool accepted = VerifyNativeSignature(bytes, c.publisher, anchors, &failure, &signer);
        const std::string why = Utf16ToUtf8(failure.text);
        EXPECT_EQ(failure.kind, c.kind) << why;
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
    Failure failure;
    EXPECT_FALSE(VerifyNativeSignature(good, Publisher, "", &failure));
    EXPECT_EQ(failure.kind, FailureKind::BadData);
    EXPECT_EQ(failure.text, u"no trust anchors");
    // The chain the signature carries is no anchor of its own.
    EXPECT_FALSE(
        VerifyNativeSignature(good, Publisher, ReadText(Native("other-anchors.pem")), &failure));
    EXPECT_EQ(failure.kind, FailureKind::BadSignature);
    EXPECT_NE(Utf16ToUtf8(failure.text).find("does not verify"), std::string::npos);
    failure = {};
    EXPECT_TRUE(VerifyNativeSignature(
        good, Publisher, ReadText(Native("other-anchors.pem")) + ReadText(Native("anchors.pem")),
        &failure));
    EXPECT_FALSE(failure) << Utf16ToUtf8(failure.text);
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
    using enum FailureKind;
    struct Case {
        std::size_t offset; // within the block
        std::uint8_t value;
        const char* refusal;
        FailureKind kind;
    };
    const Case cases[] = {
        {0, 1, "not that of a PKCS#7 signature", BadData},                // algo
        {1, 1, "not that of a PKCS#7 signature", BadData},                // hash
        {2, 1, "not that of a PKCS#7 signature", BadData},                // id type: X.509 key id
        {3, 4, "not that of a PKCS#7 signature", BadData},                // signer name length
        {4, 4, "not that of a PKCS#7 signature", BadData},                // key id length
        {7, 1, "not that of a PKCS#7 signature", BadData},                // padding
        {8, 0x80, "points outside the file", BadData},                    // the length's high byte
        {27, 'x', "does not end with a signature trailer", BadSignature}, // the magic text
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.offset);
        ByteVector changed = good;
        changed[info + c.offset] = c.value;
        Failure failure;
        EXPECT_FALSE(LocateNativeSignature(changed, &failure));
        EXPECT_EQ(failure.kind, c.kind);
        EXPECT_NE(Utf16ToUtf8(failure.text).find(c.refusal), std::string::npos);
    }

    // A signature length of zero, and one that leaves nothing to sign.
    for (const auto& [length, refusal] :
         {std::pair<std::size_t, const char16_t*>{0, u"the signature is empty"},
          {info, u"nothing is signed"}}) {
        ByteVector changed = good;
        for (int i = 0; i < 4; ++i) {
            changed[info + 8 + static_cast<std::size_t>(i)] =
                static_cast<std::uint8_t>(length >> (24 - 8 * i));
        }
        Failure failure;
        EXPECT_FALSE(LocateNativeSignature(changed, &failure));
        EXPECT_EQ(failure.kind, BadData);
        EXPECT_EQ(failure.text, refusal);
    }
    const ByteVector magicOnly(NativeSignatureMagic.begin(), NativeSignatureMagic.end());
    EXPECT_FALSE(LocateNativeSignature(magicOnly));
}

TEST(NativeSignature, TheUpdaterCheckTakesEachKindOfExecutableByItsOwnSignature) {
    KORVEL_NEED_NATIVE_FIXTURES();
    const std::string anchors = ReadText(Native("anchors.pem"));
    Failure failure;
    EXPECT_TRUE(VerifyCodeSignature(ReadBytes(Native("good")), Publisher, anchors, &failure))
        << Utf16ToUtf8(failure.text);
    // A native signature after a Windows executable is no Authenticode signature.
    ByteVector windows = ReadBytes(Native("good"));
    windows[0] = 'M';
    windows[1] = 'Z';
    EXPECT_FALSE(VerifyCodeSignature(windows, Publisher, anchors, &failure));
    EXPECT_EQ(failure.kind, FailureKind::BadData);
    EXPECT_EQ(failure.text, u"not a PE file");
    // Neither kind: a script with a signature appended is not started.
    ByteVector script = ReadBytes(Native("good"));
    script[0] = '#';
    script[1] = '!';
    EXPECT_FALSE(VerifyCodeSignature(script, Publisher, anchors, &failure));
    EXPECT_EQ(failure.kind, FailureKind::BadData);
    EXPECT_EQ(failure.text, u"not an executable of a known kind");
}
