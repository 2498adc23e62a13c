// SPDX-License-Identifier: GPL-3.0-or-later
// What both updater signature formats (Authenticode, and the native one) check the same way:
// the trust anchors as an OpenSSL store, the signer's certificate (code-signing usage, our
// publisher's name), and the signer's name for display. Internal to the update library; the
// OpenSSL types stay out of its public headers.
#pragma once

#include "platform/Failure.h"

#include <openssl/bio.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace KorvelSoft::Update::Detail {

// A check's refusal: fills *failure with kind and the UTF-8 text, and clears the thread's
// OpenSSL error queue, so that nothing of the check is left there. False.
bool Fail(Failure* failure, FailureKind kind, std::string_view text);
// The same for the exception being handled; call it only inside a catch block.
bool FailOnException(Failure* failure);

template <class T, void (*Free)(T*)>
struct Deleter {
    void operator()(T* p) const { Free(p); }
};
using StorePtr = std::unique_ptr<X509_STORE, Deleter<X509_STORE, X509_STORE_free>>;
using X509Ptr = std::unique_ptr<X509, Deleter<X509, X509_free>>;
struct BioDeleter {
    void operator()(BIO* bio) const { BIO_free(bio); }
};
using BioPtr = std::unique_ptr<BIO, BioDeleter>;

// The certificates of a PEM text as a trust store; none when it holds no certificate. The
// store's purpose is "any": OpenSSL 3.0 has no code-signing purpose, so the signer's usage is
// checked by SignerRefusal instead.
StorePtr TrustStore(std::string_view pem);

// Why the signer's certificate is not our publisher's code-signing certificate: it lacks the
// code-signing extended key usage, or its subject does not hold exactly one common name equal
// to publisher (UTF-8). None when it is.
std::optional<std::string> SignerRefusal(X509* signer, std::string_view publisher);

// Why the signers of a signature that verified are not exactly one, our publisher's
// code-signing certificate (SignerRefusal); none when they are. signers may be null.
std::optional<std::string> OnlySignerRefusal(STACK_OF(X509) * signers, std::string_view publisher);

// The certificate's subject as one line of UTF-8 (RFC 2253 order, "CN=...,O=..."), for people.
std::string SubjectLine(X509* cert);

// The last OpenSSL error of this thread as text, "unknown error" when there is none.
std::string LastOpenSslError();

} // namespace KorvelSoft::Update::Detail
