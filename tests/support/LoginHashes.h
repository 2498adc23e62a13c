// SPDX-License-Identifier: GPL-3.0-or-later
// The client's side of a QQ login, computed here with OpenSSL alone, independently of the
// program's and the sandbox's code: MD5, the stored hash of an ASCII password and the login's p
// parameter. The sandbox's tests and its fuzz target log in with these.
#pragma once

#include <openssl/evp.h>

#include <string>

namespace LoginHashes {

// MD5 in upper-case hex, or the raw 16 bytes.
inline std::string Md5(const std::string& bytes, bool hex = true) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_md5(), nullptr);
    if (!hex) {
        return std::string(reinterpret_cast<const char*>(digest), length);
    }
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned int i = 0; i < length; ++i) {
        out.push_back(digits[digest[i] >> 4]);
        out.push_back(digits[digest[i] & 15]);
    }
    return out;
}

// The client's stored hash of an ASCII password.
inline std::string StoredHash(const std::string& password) {
    return Md5(Md5(Md5(password, false), false));
}

// The login's p for a verify code, which counts in upper case.
inline std::string PasswordParameter(const std::string& password, std::string code) {
    for (char& c : code) {
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 32);
        }
    }
    return Md5(StoredHash(password) + code);
}

} // namespace LoginHashes
