// SPDX-License-Identifier: GPL-3.0-or-later
// The native signature on OpenSSL's CMS. The trailer is read by our own bounds-checked code;
// the CMS structure, the signature and the certificate chain are OpenSSL's. The chain is
// verified by CMS_verify under a store whose purpose is "any" (OpenSSL 3.0 has no code-signing
// purpose, and the store's purpose takes precedence over CMS_verify's S/MIME default), and the
// code-signing usage is checked on the signer afterwards.
#include "update/NativeSignature.h"

#include "platform/Text.h"
#include "update/Authenticode.h"
#include "update/SignerCheck.h"

#include <openssl/cms.h>
#include <openssl/err.h>
#include <openssl/objects.h>

#include <algorithm>
#include <climits>
#include <memory>

namespace KorvelSoft::Update {
namespace {

using Detail::Deleter;
using Detail::Fail;
using Detail::FailOnException;
using Detail::StorePtr;
using CmsPtr = std::unique_ptr<CMS_ContentInfo, Deleter<CMS_ContentInfo, CMS_ContentInfo_free>>;
struct BioChainDeleter {
    void operator()(BIO* bio) const { BIO_free_all(bio); }
};
using BioChainPtr = std::unique_ptr<BIO, BioChainDeleter>;
struct CertStackDeleter {
    // The stack of CMS_get0_signers: the certificates belong to the CMS structure, the stack
    // to us.
    void operator()(STACK_OF(X509) * stack) const { sk_X509_free(stack); }
};
using CertStackPtr = std::unique_ptr<STACK_OF(X509), CertStackDeleter>;

constexpr std::uint8_t IdTypePkcs7 = 2; // PKEY_ID_PKCS7 of the kernel's module signatures

// SHA-1 and weaker are refused: collisions can be made for SHA-1, so a signature over its
// digest no longer pins the content.
bool IsAcceptedDigest(int nid) {
    return nid == NID_sha256 || nid == NID_sha384 || nid == NID_sha512;
}

int NidOf(const X509_ALGOR* algorithm) {
    if (algorithm == nullptr) {
        return NID_undef;
    }
    const ASN1_OBJECT* object = nullptr;
    X509_ALGOR_get0(&object, nullptr, nullptr, algorithm);
    return object == nullptr ? NID_undef : OBJ_obj2nid(object);
}

bool Verify(Bytes file, std::string_view publisher, std::string_view trustAnchorsPem,
            Failure* failure, std::string* signerName) {
    const auto layout = LocateNativeSignature(file, failure);
    if (!layout) {
        return false;
    }
    if (layout->signature.size() > LONG_MAX || layout->content.size() > INT_MAX) {
        return Fail(failure, FailureKind::TooLarge, "the file is too large");
    }

    // Exactly the signature's bytes are one CMS structure.
    const unsigned char* cursor = layout->signature.data();
    CmsPtr cms(d2i_CMS_ContentInfo(nullptr, &cursor, static_cast<long>(layout->signature.size())));
    if (!cms) {
        return Fail(failure, FailureKind::BadData, "the signature is not a CMS structure");
    }
    if (cursor != layout->signature.data() + layout->signature.size()) {
        return Fail(failure, FailureKind::BadData,
                    "bytes follow the CMS structure in the signature");
    }
    if (OBJ_obj2nid(CMS_get0_type(cms.get())) != NID_pkcs7_signed) {
        return Fail(failure, FailureKind::BadData, "the signature is not CMS signed data");
    }
    // Detached: the content is the file, never something the signature carries.
    ASN1_OCTET_STRING** carried = CMS_get0_content(cms.get());
    if (carried == nullptr || *carried != nullptr) {
        return Fail(failure, FailureKind::BadSignature, "the signature carries content of its own");
    }
    STACK_OF(CMS_SignerInfo)* signerInfos = CMS_get0_SignerInfos(cms.get());
    if (sk_CMS_SignerInfo_num(signerInfos) != 1) {
        return Fail(failure, FailureKind::BadSignature,
                    "the signature does not have exactly one signer");
    }
    CMS_SignerInfo* signerInfo = sk_CMS_SignerInfo_value(signerInfos, 0);

    // The signer the signature names, for the caller to show; not trusted before the checks.
    CMS_set1_signers_certs(cms.get(), nullptr, 0);
    X509* named = nullptr;
    X509_ALGOR* digestAlgorithm = nullptr;
    X509_ALGOR* signatureAlgorithm = nullptr;
    CMS_SignerInfo_get0_algs(signerInfo, nullptr, &named, &digestAlgorithm, &signatureAlgorithm);
    if (signerName != nullptr && named != nullptr) {
        *signerName = Detail::SubjectLine(named);
    }
    ERR_clear_error();

    const int digest = NidOf(digestAlgorithm);
    if (!IsAcceptedDigest(digest)) {
        return Fail(failure, FailureKind::BadSignature,
                    "the signer's digest algorithm is not accepted");
    }
    // A signature algorithm such as sha1WithRSAEncryption names a digest of its own; a bare key
    // algorithm (rsaEncryption, id-ecPublicKey) names none.
    int signatureDigest = NID_undef;
    int keyAlgorithm = NID_undef;
    if (OBJ_find_sigid_algs(NidOf(signatureAlgorithm), &signatureDigest, &keyAlgorithm) == 1 &&
        signatureDigest != NID_undef && signatureDigest != digest) {
        return Fail(failure, FailureKind::BadSignature,
                    "the signature algorithm names another digest than the signer's");
    }

    StorePtr store = Detail::TrustStore(trustAnchorsPem);
    if (!store) {
        return Fail(failure, FailureKind::BadData, "no trust anchors");
    }
    // The content goes to CMS_verify through a buffering filter, not as a memory BIO: OpenSSL
    // 3.0 copies a memory BIO into one of its own and leaks that copy when the signature names
    // a digest algorithm it cannot set up (the fuzzer found it).
    BioChainPtr content(BIO_new(BIO_f_buffer()));
    BIO* memory = BIO_new_mem_buf(layout->content.data(), static_cast<int>(layout->content.size()));
    if (!content || memory == nullptr) {
        BIO_free(memory);
        return Fail(failure, FailureKind::Unexpected, "out of memory");
    }
    BIO_push(content.get(), memory); // the chain owns it now
    if (CMS_verify(cms.get(), nullptr, store.get(), content.get(), nullptr, CMS_BINARY) != 1) {
        return Fail(failure, FailureKind::BadSignature,
                    "the signature does not verify: " + Detail::LastOpenSslError());
    }

    const CertStackPtr signers(CMS_get0_signers(cms.get()));
    if (auto refusal = Detail::OnlySignerRefusal(signers.get(), publisher)) {
        return Fail(failure, FailureKind::BadSignature, *refusal);
    }
    ERR_clear_error();
    return true;
}

} // namespace

std::optional<NativeSignatureLayout> LocateNativeSignature(Bytes file, Failure* failure) {
    const auto fail = [failure](FailureKind kind,
                                const char16_t* text) -> std::optional<NativeSignatureLayout> {
        KorvelSoft::Fail(failure, kind, text);
        return std::nullopt;
    };
    if (file.size() < NativeSignatureTrailerSize ||
        !std::equal(NativeSignatureMagic.begin(), NativeSignatureMagic.end(),
                    file.end() - static_cast<std::ptrdiff_t>(NativeSignatureMagic.size()))) {
        return fail(FailureKind::BadSignature, u"the file does not end with a signature trailer");
    }
    const Bytes info =
        file.subspan(file.size() - NativeSignatureTrailerSize, NativeSignatureInfoSize);
    // algo, hash, id_type, signer_len, key_id_len, three bytes of padding, then sig_len.
    const bool pkcs7 = info[0] == 0 && info[1] == 0 && info[2] == IdTypePkcs7 && info[3] == 0 &&
                       info[4] == 0 && info[5] == 0 && info[6] == 0 && info[7] == 0;
    if (!pkcs7) {
        return fail(FailureKind::BadData,
                    u"the signature trailer is not that of a PKCS#7 signature");
    }
    const std::uint64_t length = (std::uint64_t{info[8]} << 24) | (std::uint64_t{info[9]} << 16) |
                                 (std::uint64_t{info[10]} << 8) | info[11];
    const std::uint64_t before = file.size() - NativeSignatureTrailerSize;
    if (length == 0) {
        return fail(FailureKind::BadData, u"the signature is empty");
    }
    if (length > before) {
        return fail(FailureKind::BadData, u"the signature length points outside the file");
    }
    if (length == before) {
        return fail(FailureKind::BadData, u"nothing is signed");
    }
    NativeSignatureLayout layout;
    layout.content = file.first(static_cast<std::size_t>(before - length));
    layout.signature = file.subspan(layout.content.size(), static_cast<std::size_t>(length));
    return layout;
}

bool VerifyNativeSignature(Bytes file, std::string_view publisher, std::string_view trustAnchorsPem,
                           Failure* failure, std::string* signer) {
    try {
        return Verify(file, publisher, trustAnchorsPem, failure, signer);
    } catch (...) {
        // Only memory exhaustion can get here; an unverified file is simply not started.
        return FailOnException(failure);
    }
}

bool VerifyCodeSignature(Bytes file, std::string_view publisher, std::string_view trustAnchorsPem,
                         Failure* failure, std::string* signer) {
    if (file.size() >= 2 && file[0] == 'M' && file[1] == 'Z') {
        return VerifyAuthenticodeImage(file, publisher, trustAnchorsPem, failure, signer);
    }
    if (file.size() >= 4 && file[0] == 0x7F && file[1] == 'E' && file[2] == 'L' && file[3] == 'F') {
        return VerifyNativeSignature(file, publisher, trustAnchorsPem, failure, signer);
    }
    return Fail(failure, FailureKind::BadData, "not an executable of a known kind");
}

} // namespace KorvelSoft::Update
