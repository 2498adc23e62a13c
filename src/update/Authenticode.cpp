// SPDX-License-Identifier: GPL-3.0-or-later
// Authenticode on OpenSSL. The PE layout and the signed content are read by our own
// bounds-checked code; the PKCS#7 structure, the signature and the certificate chain are
// OpenSSL's. Facts about OpenSSL 3.0 this relies on: PKCS7_verify accepts an Authenticode
// signature only when it is given the signed content without its SEQUENCE tag and length (that
// is what the signer hashed) and with flags 0; and 3.0 has no code-signing purpose, so the
// store's purpose is "any" and the code-signing usage is checked on the signer separately.
#include "update/Authenticode.h"

#include "platform/Files.h"
#include "platform/Text.h"
#include "update/ByteView.h"
#include "update/PeHeaders.h"
#include "update/SignerCheck.h"

#include <openssl/bio.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/pem.h>
#include <openssl/pkcs7.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <array>
#include <climits>
#include <memory>

namespace KorvelSoft::Update {
namespace {

using Version::Detail::ByteView;

constexpr std::uint32_t SecurityDirectory = 4;
constexpr std::uint16_t CertificateRevision2 = 0x0200;
constexpr std::uint16_t CertificateTypePkcs7 = 0x0002;

// The DER contents of the object identifiers the check knows.
constexpr std::array<std::uint8_t, 10> SpcIndirectDataOid = {0x2B, 0x06, 0x01, 0x04, 0x01,
                                                             0x82, 0x37, 0x02, 0x01, 0x04};
constexpr std::array<std::uint8_t, 10> SpcPeImageDataOid = {0x2B, 0x06, 0x01, 0x04, 0x01,
                                                            0x82, 0x37, 0x02, 0x01, 0x0F};
constexpr std::array<std::uint8_t, 9> Sha256Oid = {0x60, 0x86, 0x48, 0x01, 0x65,
                                                   0x03, 0x04, 0x02, 0x01};
constexpr std::array<std::uint8_t, 9> Sha384Oid = {0x60, 0x86, 0x48, 0x01, 0x65,
                                                   0x03, 0x04, 0x02, 0x02};
constexpr std::array<std::uint8_t, 9> Sha512Oid = {0x60, 0x86, 0x48, 0x01, 0x65,
                                                   0x03, 0x04, 0x02, 0x03};

// Larger files are not updaters we would start.
constexpr std::size_t MaxFileSize = std::size_t{256} << 20;

using Detail::BioPtr;
using Detail::Deleter;
using Detail::Fail;
using Detail::FailOnException;
using Detail::StorePtr;
using Pkcs7Ptr = std::unique_ptr<PKCS7, Deleter<PKCS7, PKCS7_free>>;
using DigestCtxPtr = std::unique_ptr<EVP_MD_CTX, Deleter<EVP_MD_CTX, EVP_MD_CTX_free>>;
struct CertStackDeleter {
    // The stack of PKCS7_get0_signers: the certificates belong to the PKCS7, the stack to us.
    void operator()(STACK_OF(X509) * stack) const { sk_X509_free(stack); }
};
using CertStackPtr = std::unique_ptr<STACK_OF(X509), CertStackDeleter>;

template <std::size_t N>
bool Same(Bytes bytes, const std::array<std::uint8_t, N>& expected) {
    return bytes.size() == N && std::equal(bytes.begin(), bytes.end(), expected.begin());
}

// One DER element: its tag, its contents, and everything from its tag to its end.
struct DerElement {
    std::uint8_t tag = 0;
    Bytes contents;
};

// Reads the DER element at the start of rest and moves rest past it. Single-byte tags and
// definite lengths of up to four bytes only: nothing Authenticode writes needs more.
std::optional<DerElement> ReadDer(Bytes& rest) {
    if (rest.size() < 2 || (rest[0] & 0x1F) == 0x1F) {
        return std::nullopt;
    }
    DerElement element;
    element.tag = rest[0];
    std::uint64_t length = rest[1];
    std::size_t header = 2;
    if (length & 0x80) {
        const std::size_t count = length & 0x7F;
        if (count == 0 || count > 4 || rest.size() < 2 + count) {
            return std::nullopt;
        }
        length = 0;
        for (std::size_t i = 0; i < count; ++i) {
            length = (length << 8) | rest[2 + i];
        }
        header += count;
    }
    if (length > rest.size() - header) {
        return std::nullopt;
    }
    element.contents = rest.subspan(header, static_cast<std::size_t>(length));
    rest = rest.subspan(header + static_cast<std::size_t>(length));
    return element;
}

std::optional<DerElement> ReadDer(Bytes& rest, std::uint8_t tag) {
    auto element = ReadDer(rest);
    if (!element || element->tag != tag) {
        return std::nullopt;
    }
    return element;
}

constexpr std::uint8_t DerSequence = 0x30;
constexpr std::uint8_t DerOid = 0x06;
constexpr std::uint8_t DerOctetString = 0x04;

// The image hash algorithms accepted. SHA-1 is not among them: collisions can be made for it,
// so a signature over a SHA-1 hash no longer pins the image. The signer's digest algorithm must
// be the image hash's (checked in Verify), so it is held to the same list.
const EVP_MD* DigestOf(Bytes oid) {
    if (Same(oid, Sha256Oid)) {
        return EVP_sha256();
    }
    if (Same(oid, Sha384Oid)) {
        return EVP_sha384();
    }
    if (Same(oid, Sha512Oid)) {
        return EVP_sha512();
    }
    return nullptr;
}

// True when the algorithm identifier names the object identifier whose DER contents are oid.
bool IsAlgorithm(const X509_ALGOR* algorithm, Bytes oid) {
    if (algorithm == nullptr) {
        return false;
    }
    const ASN1_OBJECT* object = nullptr;
    X509_ALGOR_get0(&object, nullptr, nullptr, algorithm);
    return object != nullptr && OBJ_length(object) == oid.size() &&
           std::equal(oid.begin(), oid.end(), OBJ_get0_data(object));
}

bool Verify(Bytes file, std::string_view publisher, std::string_view trustAnchorsPem,
            Failure* failure, std::string* signerName) {
    const auto layout = LocatePeSignature(file, failure);
    if (!layout) {
        return false;
    }

    // The PKCS#7 SignedData, followed by nothing but the zero padding of the table entry.
    if (layout->signature.size() > LONG_MAX) {
        return Fail(failure, FailureKind::TooLarge, "the signature is too large");
    }
    const unsigned char* cursor = layout->signature.data();
    Pkcs7Ptr p7(d2i_PKCS7(nullptr, &cursor, static_cast<long>(layout->signature.size())));
    if (!p7) {
        return Fail(failure, FailureKind::BadData, "the signature is not a PKCS#7 structure");
    }
    const auto used = static_cast<std::size_t>(cursor - layout->signature.data());
    const Bytes padding = layout->signature.subspan(used);
    if (padding.size() >= 8 ||
        std::any_of(padding.begin(), padding.end(), [](std::uint8_t b) { return b != 0; })) {
        return Fail(failure, FailureKind::BadData,
                    "bytes follow the signature in the certificate table");
    }
    if (!PKCS7_type_is_signed(p7.get()) || p7->d.sign == nullptr ||
        p7->d.sign->contents == nullptr) {
        return Fail(failure, FailureKind::BadData, "the signature is not PKCS#7 signed data");
    }
    // The signer the signature names, for the caller to show; not trusted before the checks.
    if (signerName != nullptr) {
        CertStackPtr named(PKCS7_get0_signers(p7.get(), nullptr, 0));
        if (named && sk_X509_num(named.get()) == 1) {
            *signerName = Detail::SubjectLine(sk_X509_value(named.get(), 0));
        }
        ERR_clear_error();
    }
    const PKCS7* content = p7->d.sign->contents;
    const ASN1_OBJECT* contentType = content->type;
    if (contentType == nullptr || OBJ_length(contentType) == 0 ||
        !Same(Bytes(OBJ_get0_data(contentType), OBJ_length(contentType)), SpcIndirectDataOid)) {
        return Fail(failure, FailureKind::BadData,
                    "the signed content is not Authenticode indirect data");
    }
    const ASN1_TYPE* other = content->d.other;
    if (other == nullptr || other->type != V_ASN1_SEQUENCE || other->value.sequence == nullptr) {
        return Fail(failure, FailureKind::BadData, "the signed content is missing");
    }
    const ASN1_STRING* sequence = other->value.sequence;
    const Bytes contentDer(ASN1_STRING_get0_data(sequence),
                           static_cast<std::size_t>(std::max(0, ASN1_STRING_length(sequence))));
    const auto indirect = ParseIndirectData(contentDer);
    if (!indirect) {
        return Fail(failure, FailureKind::BadData, "the signed content is malformed");
    }
    if (!indirect->peImage) {
        return Fail(failure, FailureKind::BadSignature,
                    "the signed content does not describe a PE image");
    }

    // The image hash, with the algorithm the signer named.
    const EVP_MD* md = DigestOf(indirect->digestOid);
    if (md == nullptr) {
        return Fail(failure, FailureKind::BadSignature, "the image hash algorithm is not accepted");
    }
    DigestCtxPtr ctx(EVP_MD_CTX_new());
    if (!ctx || EVP_DigestInit_ex(ctx.get(), md, nullptr) != 1) {
        return Fail(failure, FailureKind::Unexpected, "the image hash cannot be computed");
    }
    for (const Bytes part : layout->hashed) {
        if (EVP_DigestUpdate(ctx.get(), part.data(), part.size()) != 1) {
            return Fail(failure, FailureKind::Unexpected, "the image hash cannot be computed");
        }
    }
    unsigned char hash[EVP_MAX_MD_SIZE];
    unsigned int hashLength = 0;
    if (EVP_DigestFinal_ex(ctx.get(), hash, &hashLength) != 1) {
        return Fail(failure, FailureKind::Unexpected, "the image hash cannot be computed");
    }
    if (indirect->digest.size() != hashLength ||
        CRYPTO_memcmp(indirect->digest.data(), hash, hashLength) != 0) {
        return Fail(failure, FailureKind::BadSignature,
                    "the image hash does not match the signed hash");
    }

    // The signature over the content, and the signer's chain to the anchors. Authenticode has
    // one signer and one digest algorithm, the one of the signed hash. Holding to that also
    // keeps PKCS7_verify off a path where OpenSSL 3.0 leaks its copy of the content (a digest
    // algorithm it cannot set up).
    STACK_OF(PKCS7_SIGNER_INFO)* signerInfos = PKCS7_get_signer_info(p7.get());
    if (sk_PKCS7_SIGNER_INFO_num(signerInfos) != 1) {
        return Fail(failure, FailureKind::BadSignature,
                    "the signature does not have exactly one signer");
    }
    const PKCS7_SIGNER_INFO* signerInfo = sk_PKCS7_SIGNER_INFO_value(signerInfos, 0);
    if (sk_X509_ALGOR_num(p7->d.sign->md_algs) != 1 ||
        !IsAlgorithm(sk_X509_ALGOR_value(p7->d.sign->md_algs, 0), indirect->digestOid) ||
        signerInfo == nullptr || !IsAlgorithm(signerInfo->digest_alg, indirect->digestOid)) {
        return Fail(failure, FailureKind::BadSignature,
                    "the signature's digest algorithms differ from the signed hash's");
    }
    StorePtr store = Detail::TrustStore(trustAnchorsPem);
    if (!store) {
        return Fail(failure, FailureKind::BadData, "no trust anchors");
    }
    if (indirect->inner.size() > INT_MAX) {
        return Fail(failure, FailureKind::TooLarge, "the signed content is too large");
    }
    BioPtr signedBytes(
        BIO_new_mem_buf(indirect->inner.data(), static_cast<int>(indirect->inner.size())));
    if (!signedBytes) {
        return Fail(failure, FailureKind::Unexpected, "out of memory");
    }
    if (PKCS7_verify(p7.get(), nullptr, store.get(), signedBytes.get(), nullptr, 0) != 1) {
        return Fail(failure, FailureKind::BadSignature,
                    "the signature does not verify: " + Detail::LastOpenSslError());
    }

    // The signer: code signing, and our publisher's name.
    const CertStackPtr signers(PKCS7_get0_signers(p7.get(), nullptr, 0));
    if (auto refusal = Detail::OnlySignerRefusal(signers.get(), publisher)) {
        return Fail(failure, FailureKind::BadSignature, *refusal);
    }
    ERR_clear_error();
    return true;
}

} // namespace

std::optional<PeSignatureLayout> LocatePeSignature(Bytes file, Failure* failure) {
    const ByteView view(file);
    const auto fail = [failure](FailureKind kind,
                                const char16_t* text) -> std::optional<PeSignatureLayout> {
        KorvelSoft::Fail(failure, kind, text);
        return std::nullopt;
    };
    const auto headers = Version::Detail::ReadPeHeaders(view, failure);
    if (!headers) {
        return std::nullopt;
    }
    const std::uint64_t checksum = headers->Checksum();
    // An optional header too short for the entry leaves no place for a signature; an entry cut
    // off by the end of the file is a damaged file.
    const auto entry = headers->Directory(SecurityDirectory);
    if (!entry) {
        return fail(FailureKind::BadSignature, u"the image has no certificate table entry");
    }
    const std::uint64_t certificateEntry = *entry;
    const auto tableOffset = view.U32(certificateEntry);
    const auto tableSize = view.U32(certificateEntry + 4);
    if (!tableOffset || !tableSize) {
        return fail(FailureKind::BadData, u"the image has no certificate table entry");
    }
    if (*tableOffset == 0 || *tableSize == 0) {
        return fail(FailureKind::BadSignature, u"the file is not signed");
    }
    // Whatever lies after the table would be covered by neither the hash nor the signature.
    if (std::uint64_t{*tableOffset} + *tableSize != file.size()) {
        return fail(FailureKind::BadData, u"the certificate table does not end the file");
    }
    if (*tableOffset % 8 != 0 || *tableOffset < certificateEntry + 8) {
        return fail(FailureKind::BadData, u"the certificate table is misplaced");
    }
    const auto length = view.U32(*tableOffset);
    const auto revision = view.U16(std::uint64_t{*tableOffset} + 4);
    const auto type = view.U16(std::uint64_t{*tableOffset} + 6);
    if (!length || !revision || !type || *length < 8 ||
        ((std::uint64_t{*length} + 7) & ~std::uint64_t{7}) != *tableSize) {
        return fail(FailureKind::BadData, u"the certificate table holds other than one signature");
    }
    if (*revision != CertificateRevision2 || *type != CertificateTypePkcs7) {
        return fail(FailureKind::BadData, u"the certificate is not a PKCS#7 signature");
    }

    PeSignatureLayout layout;
    layout.hashed = {*view.Slice(0, checksum),
                     *view.Slice(checksum + 4, certificateEntry - checksum - 4),
                     *view.Slice(certificateEntry + 8, *tableOffset - certificateEntry - 8)};
    layout.signature = *view.Slice(std::uint64_t{*tableOffset} + 8, *tableSize - 8);
    return layout;
}

std::optional<IndirectData> ParseIndirectData(Bytes der) {
    // SpcIndirectDataContent ::= SEQUENCE { data SpcAttributeTypeAndOptionalValue,
    //                                       messageDigest DigestInfo }
    Bytes rest = der;
    const auto outer = ReadDer(rest, DerSequence);
    if (!outer || !rest.empty()) {
        return std::nullopt;
    }
    IndirectData result;
    result.inner = outer->contents;
    Bytes fields = outer->contents;
    const auto data = ReadDer(fields, DerSequence);
    const auto digestInfo = ReadDer(fields, DerSequence);
    if (!data || !digestInfo || !fields.empty()) {
        return std::nullopt;
    }
    // SpcAttributeTypeAndOptionalValue ::= SEQUENCE { type OBJECT IDENTIFIER, value ANY OPTIONAL }
    Bytes dataFields = data->contents;
    const auto dataType = ReadDer(dataFields, DerOid);
    if (!dataType) {
        return std::nullopt;
    }
    result.peImage = Same(dataType->contents, SpcPeImageDataOid);
    // DigestInfo ::= SEQUENCE { digestAlgorithm AlgorithmIdentifier, digest OCTET STRING }
    Bytes digestFields = digestInfo->contents;
    const auto algorithm = ReadDer(digestFields, DerSequence);
    const auto digest = ReadDer(digestFields, DerOctetString);
    if (!algorithm || !digest || !digestFields.empty()) {
        return std::nullopt;
    }
    Bytes algorithmFields = algorithm->contents;
    const auto oid = ReadDer(algorithmFields, DerOid);
    if (!oid) {
        return std::nullopt;
    }
    result.digestOid = oid->contents;
    result.digest = digest->contents;
    return result;
}

bool VerifyAuthenticodeImage(Bytes file, std::string_view publisher,
                             std::string_view trustAnchorsPem, Failure* failure,
                             std::string* signer) {
    try {
        return Verify(file, publisher, trustAnchorsPem, failure, signer);
    } catch (...) {
        // Only memory exhaustion can get here; an unverified file is simply not started.
        return FailOnException(failure);
    }
}

bool VerifyAuthenticode(const std::string& path, const std::string& publisher,
                        const std::string& trustAnchorsPath, Failure* failure) {
    try {
        // The kind is the file's failure (NotFound, NotRegularFile, TooLarge, Unreadable); the
        // text says which of the two files it was.
        Failure unread;
        const auto file = ReadRegularFile(path, MaxFileSize, &unread);
        if (!file) {
            return Fail(failure, unread.kind, "the file cannot be read");
        }
        const auto anchors = ReadRegularFile(trustAnchorsPath, MaxFileSize, &unread);
        if (!anchors) {
            return Fail(failure, unread.kind, "the trust anchors cannot be read");
        }
        const Bytes bytes(reinterpret_cast<const std::uint8_t*>(file->data()), file->size());
        return Verify(bytes, publisher, *anchors, failure, nullptr);
    } catch (...) {
        return FailOnException(failure);
    }
}

} // namespace KorvelSoft::Update
