// SPDX-License-Identifier: GPL-3.0-or-later
#include "update/SignerCheck.h"

#include "platform/Text.h"

#include <openssl/err.h>
#include <openssl/objects.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include <climits>
#include <vector>

namespace KorvelSoft::Update::Detail {
namespace {

// The subject common names of a certificate as UTF-8; the caller wants exactly one.
std::vector<std::string> CommonNames(X509* cert) {
    std::vector<std::string> names;
    // Searching from -1 starts at the first entry; each later search starts after the last index
    // found, and -1 ends the loop.
    const X509_NAME* subject = X509_get_subject_name(cert);
    for (int index = X509_NAME_get_index_by_NID(subject, NID_commonName, -1); index >= 0;
         index = X509_NAME_get_index_by_NID(subject, NID_commonName, index)) {
        const ASN1_STRING* data = X509_NAME_ENTRY_get_data(X509_NAME_get_entry(subject, index));
        unsigned char* utf8 = nullptr;
        const int length = ASN1_STRING_to_UTF8(&utf8, data);
        if (length < 0) {
            // The placeholder keeps an unreadable name counted, so a subject with it and a
            // readable name still fails the exactly-one rule.
            names.emplace_back("\n(unreadable)");
            continue;
        }
        names.emplace_back(reinterpret_cast<const char*>(utf8), static_cast<std::size_t>(length));
        // The converted text is copied into the string first, so freeing the buffer here loses
        // nothing.
        OPENSSL_free(utf8);
    }
    return names;
}

} // namespace

bool Fail(Failure* failure, FailureKind kind, std::string_view text) {
    // The queue is cleared before the failure is recorded, so no OpenSSL error from the check
    // outlives it.
    ERR_clear_error();
    return KorvelSoft::Fail(failure, kind, Utf8ToUtf16(text));
}

bool FailOnException(Failure* failure) {
    ERR_clear_error();
    if (failure != nullptr) {
        *failure = CurrentExceptionFailure();
    }
    return false;
}

StorePtr TrustStore(std::string_view pem) {
    // BIO_new_mem_buf takes an int length, so a longer text cannot be passed and gets no store.
    if (pem.size() > INT_MAX) {
        return nullptr;
    }
    BioPtr bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
    StorePtr store(X509_STORE_new());
    if (!bio || !store) {
        return nullptr;
    }
    int count = 0;
    // Reading stops at the first block that is not a certificate; a certificate the store refuses
    // is not counted but does not stop the loop.
    while (X509Ptr cert{PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr)}) {
        if (X509_STORE_add_cert(store.get(), cert.get()) == 1) {
            ++count;
        }
    }
    ERR_clear_error(); // the end of the text reads as an error
    if (count == 0 || X509_STORE_set_purpose(store.get(), X509_PURPOSE_ANY) != 1) {
        return nullptr;
    }
    return store;
}

std::optional<std::string> SignerRefusal(X509* signer, std::string_view publisher) {
    // The flag test comes first because OpenSSL reports every usage bit as set when the extension
    // is absent, so the second test alone would pass such a certificate.
    if ((X509_get_extension_flags(signer) & EXFLAG_XKUSAGE) == 0 ||
        (X509_get_extended_key_usage(signer) & XKU_CODE_SIGN) == 0) {
        return "the signer's certificate is not for code signing";
    }
    const auto names = CommonNames(signer);
    // The comparison is byte for byte with no case folding, and both zero and several common names
    // are refused.
    if (names.size() != 1 || names.front() != publisher) {
        return "the signer is not the trusted publisher";
    }
    return std::nullopt;
}

std::optional<std::string> OnlySignerRefusal(STACK_OF(X509) * signers, std::string_view publisher) {
    // The null test comes first so that sk_X509_num never sees a null stack.
    if (signers == nullptr || sk_X509_num(signers) != 1) {
        return "the signer's certificate is missing";
    }
    return SignerRefusal(sk_X509_value(signers, 0), publisher);
}

std::string SubjectLine(X509* cert) {
    BioPtr bio(BIO_new(BIO_s_mem()));
    // RFC 2253 without escaping the bytes of multi-byte characters, so the line stays UTF-8.
    if (!bio || X509_NAME_print_ex(bio.get(), X509_get_subject_name(cert), 0,
                                   XN_FLAG_RFC2253 & ~ASN1_STRFLGS_ESC_MSB) < 0) {
        ERR_clear_error();
        return {};
    }
    const char* data = nullptr;
    // The data points into the BIO's buffer, so it is copied into the string before bio is freed
    // on return.
    const long length = BIO_get_mem_data(bio.get(), &data);
    return length > 0 ? std::string(data, static_cast<std::size_t>(length)) : std::string();
}

std::string LastOpenSslError() {
    // Peeking leaves the queue as it is, so a later Fail still finds the error there to clear.
    const unsigned long error = ERR_peek_last_error();
    char text[256] = "unknown error";
    if (error != 0) {
        ERR_error_string_n(error, text, sizeof(text));
    }
    return text;
}

} // namespace KorvelSoft::Update::Detail
