// SPDX-License-Identifier: GPL-3.0-or-later
// The code signature of our native executables (the updater and the program on this platform):
// the executable, then a detached CMS (PKCS#7) signature in DER over everything before it, then
// the trailer that Linux's signed kernel modules use, so that the standard tools can make and
// read it:
//
//   content | signature (DER) | algo hash id_type signer_len key_id_len pad[3] | sig_len (32-bit
//   big-endian) | "~Module signature appended~\n"
//
// with id_type 2 (PKCS#7) and every other byte of the 12-byte block but sig_len zero.
// scripts/sign-updater.sh makes such a file. Every function here takes outside bytes, checks
// every offset and length against them, and answers false or none for anything it does not
// accept; none of them raises. What was refused goes to failure, when given, with the kinds of
// the Authenticode check (update/Authenticode.h): BadSignature for no trailer at all, a
// signature that is refused, does not verify or is not our publisher's, BadData for a damaged
// trailer or CMS structure.
#pragma once

#include "platform/Failure.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace KorvelSoft::Update {

using Bytes = std::span<const std::uint8_t>;

inline constexpr std::string_view NativeSignatureMagic = "~Module signature appended~\n";
// The 12-byte block before the magic text, and the whole trailer.
inline constexpr std::size_t NativeSignatureInfoSize = 12;
inline constexpr std::size_t NativeSignatureTrailerSize =
    NativeSignatureInfoSize + NativeSignatureMagic.size();

struct NativeSignatureLayout {
    Bytes content;   // what the signature covers: everything before it
    Bytes signature; // the DER of the CMS ContentInfo
};

// Splits a signed file at its trailer. None when the file does not end with the magic text,
// the block before it is not that of a PKCS#7 signature, the signature is empty or longer than
// what precedes the trailer, or nothing is left to sign; failure, when given, then says which.
std::optional<NativeSignatureLayout> LocateNativeSignature(Bytes file, Failure* failure = nullptr);

// The whole check over a file in memory: the trailer read, the CMS structure parsed from exactly
// the signature's bytes as detached SignedData with exactly one signer whose digest (and the
// digest its signature algorithm names, if any) is SHA-256, SHA-384 or SHA-512, the signature
// verified over the content with the signer's certificate chained to one of the PEM
// certificates of trustAnchorsPem, and that certificate carrying the code-signing extended key
// usage and exactly one subject common name, equal to publisher (UTF-8). True only when all of
// it holds. signer, when given, receives the subject of the certificate the signature names as
// its signer (empty when it names none), for display; it is trusted only when the check passes.
bool VerifyNativeSignature(Bytes file, std::string_view publisher, std::string_view trustAnchorsPem,
                           Failure* failure = nullptr, std::string* signer = nullptr);

// The updater's signature check on either kind of executable: a Windows executable ("MZ") by
// Authenticode, an ELF executable by the native signature above; any other file is refused
// (BadData).
bool VerifyCodeSignature(Bytes file, std::string_view publisher, std::string_view trustAnchorsPem,
                         Failure* failure = nullptr, std::string* signer = nullptr);

} // namespace KorvelSoft::Update
