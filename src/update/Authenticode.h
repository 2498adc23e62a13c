// SPDX-License-Identifier: GPL-3.0-or-later
// Checking the code signature of a Windows executable (Authenticode) before it is started: the
// PKCS#7 signature in the file's certificate table, the hash of the image it signs, the chain of
// the signer's certificate to our trust anchors, and the signer's code-signing usage and name.
// Every function here takes outside bytes, checks every offset and length against them, and
// answers false or none for anything it does not accept; none of them raises. What was refused
// goes to failure, when given: BadData for bytes that are malformed or cut off (the trust
// anchors' text too), BadSignature for a signature that is missing, refused (SHA-1), does not
// verify, or is not our publisher's under our trust anchors, TooLarge for a structure beyond
// what OpenSSL takes, Unexpected for memory exhaustion. The texts are short English phrases,
// for logs and for people.
#pragma once

#include "platform/Failure.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace KorvelSoft::Update {

using Bytes = std::span<const std::uint8_t>;

// Where the signature of a PE file sits and what it covers.
struct PeSignatureLayout {
    // The parts of the file the image hash covers, in file order: everything but the header's
    // checksum field, the certificate-table entry of the data directory, and the certificate
    // table itself.
    std::vector<Bytes> hashed;
    // The DER of the PKCS#7 SignedData of the first (only) certificate-table entry, followed by
    // the entry's zero padding, if any.
    Bytes signature;
};

// Finds the signature of a PE image (PE32 or PE32+). Accepted only when the certificate table
// ends the file, starts on an 8-byte boundary after the headers it leaves out, and holds one
// entry of revision 2.0 and type PKCS#7 SignedData whose length, rounded up to 8, fills it.
// None otherwise, with failure saying what was wrong (BadSignature when the image is not signed).
std::optional<PeSignatureLayout> LocatePeSignature(Bytes file, Failure* failure = nullptr);

// The parts of the signed content (SpcIndirectDataContent) the check needs.
struct IndirectData {
    Bytes inner;     // the content without its SEQUENCE tag and length: what the signature covers
    Bytes digestOid; // the DER contents of the digest algorithm's object identifier
    Bytes digest;    // the image hash the signer signed
    bool peImage = false; // the content names PE image data (SPC_PE_IMAGE_DATAOBJ)
};

// Reads a DER-encoded SpcIndirectDataContent. None when it is not one.
std::optional<IndirectData> ParseIndirectData(Bytes der);

// The whole check over a file in memory: the signature located, the image hash recomputed with
// the algorithm the signed digest names (SHA-256, SHA-384 or SHA-512; SHA-1 is refused, for the
// image hash and the signer's digest alike) and compared, the
// PKCS#7 signature verified with its certificate chained to one of the PEM certificates of
// trustAnchorsPem, and its single signer's certificate carrying the code-signing extended key
// usage and exactly one subject common name, equal to publisher (UTF-8). Nothing is read from
// unauthenticated attributes. True only when all of it holds. signer, when given, receives the
// subject of the certificate the signature names as its signer (empty when it names none), for
// display; it is trusted only when the check passes.
bool VerifyAuthenticodeImage(Bytes file, std::string_view publisher,
                             std::string_view trustAnchorsPem, Failure* failure = nullptr,
                             std::string* signer = nullptr);

// VerifyAuthenticodeImage over the regular file at path, with the trust anchors read from the
// PEM file at trustAnchorsPath. False when either file cannot be read, with the kind of the file
// failure (NotFound, NotRegularFile, TooLarge, Unreadable as ReadRegularFile reports it).
bool VerifyAuthenticode(const std::string& path, const std::string& publisher,
                        const std::string& trustAnchorsPath, Failure* failure = nullptr);

} // namespace KorvelSoft::Update
