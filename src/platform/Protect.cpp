// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/Protect.h"

#include "platform/Files.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace KorvelSoft {
namespace {

// Twelve bytes is the IV length EVP_aes_256_gcm uses by default, so Protect and Unprotect pass the
// nonce straight to the init call without setting an IV length first.
constexpr std::size_t NonceSize = 12;
// The full 16-byte GCM tag; together with the nonce it makes 28 bytes, the shortest decoded value
// Unprotect accepts (it holds an empty plain text).
constexpr std::size_t TagSize = 16;
// Bound into every tag, so a value made for another purpose with the same key does not pass.
constexpr std::string_view Purpose = "korvel account PSD v1";

// What is bound into a value's tag: the purpose, then, when there is one, a NUL byte and the
// binding (the purpose holds no NUL, so no two purpose-and-binding pairs give the same bytes).
std::string AssociatedData(std::string_view binding) {
    // For example, binding "acc|pw" gives the 21 purpose bytes, a NUL and "acc|pw"; an empty
    // binding gives the purpose alone, which is what values made without a binding were bound to.
    std::string data(Purpose);
    if (!binding.empty()) {
        data += '\0';
        data += binding;
    }
    return data;
}

// Frees the cipher context on every return path of Protect and Unprotect, including the early
// returns when a step of the chain fails.
struct CipherContextFree {
    void operator()(EVP_CIPHER_CTX* context) const { EVP_CIPHER_CTX_free(context); }
};
using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, CipherContextFree>;

// A file descriptor closed on every way out.
class Descriptor {
public:
    // Takes ownership of fd; a negative value, as a failed open or mkstemp returns, is kept but
    // never closed.
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

// Loops because read may return fewer bytes than asked; an interrupted read is retried, and an
// error or end of file before size bytes (got == 0) gives false.
bool ReadAll(int fd, std::uint8_t* data, std::size_t size) {
    while (size > 0) {
        const ssize_t got = ::read(fd, data, size);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            return false;
        }
        data += got;
        size -= static_cast<std::size_t>(got);
    }
    return true;
}

// Reads a key file of exactly KeySize bytes. False when there is none or it is anything else.
bool ReadKeyFile(const std::string& path, DataProtector::Key& key) {
    // O_NOFOLLOW refuses a symbolic link as the key file and O_CLOEXEC keeps the descriptor out of
    // started programs; fstat checks the file actually opened, and its size must be exactly 32, so
    // a truncated or longer file is not read.
    const Descriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    struct stat info {};
    if (fd.get() < 0 || ::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode) ||
        info.st_size != static_cast<off_t>(DataProtector::KeySize)) {
        return false;
    }
    return ReadAll(fd.get(), key.data(), key.size());
}

// Writes a new random key to a private temporary file and links it into place, so that a key
// file is either absent or whole, and two programs creating it at once end up with one key.
bool CreateKeyFile(const std::string& path, DataProtector::Key& key) {
    // The folders and the random key come first, so a failure here leaves no file behind.
    if (!MakeFolders(std::filesystem::path(path).parent_path().string()) ||
        RAND_bytes(key.data(), static_cast<int>(key.size())) != 1) {
        return false;
    }
    // mkstemp replaces the six X's in place with a unique suffix; the temporary sits beside the
    // key path, in the same folder, so the hard link below can be made.
    std::string temporary = path + ".XXXXXX";
    bool linked = false;
    {
        // The inner scope closes the descriptor before the temporary name is removed.
        const Descriptor fd(::mkstemp(temporary.data())); // mode 0600
        if (fd.get() < 0) {
            return false;
        }
        // The key is flushed to disk before it gets its real name, and link, unlike rename, fails
        // with EEXIST instead of replacing a key file that already exists.
        linked = WriteAll(fd.get(), std::string_view(reinterpret_cast<const char*>(key.data()),
                                                     key.size())) &&
                 ::fsync(fd.get()) == 0 && ::link(temporary.c_str(), path.c_str()) == 0;
    }
    // Saved before unlink, which may change errno; after a successful link the key file keeps its
    // contents under its own name.
    const int linkError = errno;
    ::unlink(temporary.c_str());
    if (linked) {
        return true;
    }
    // Someone else made the key meanwhile: use theirs.
    return linkError == EEXIST && ReadKeyFile(path, key);
}

} // namespace

// Only absolute values count: a relative XDG_CONFIG_HOME falls through to HOME, so
// XDG_CONFIG_HOME=/x gives "/x/korvel/account.key", and with it unset and HOME=/home/u the result
// is "/home/u/.config/korvel/account.key".
std::string DataProtector::DefaultKeyPath() {
    const char* configHome = std::getenv("XDG_CONFIG_HOME");
    if (configHome != nullptr && configHome[0] == '/') {
        return std::string(configHome) + "/korvel/account.key";
    }
    std::string home;
    if (const char* value = std::getenv("HOME"); value != nullptr && value[0] == '/') {
        home = value;
    } else if (const passwd* entry = ::getpwuid(::getuid());
               entry != nullptr && entry->pw_dir != nullptr && entry->pw_dir[0] == '/') {
        home = entry->pw_dir;
    } else {
        // An empty path makes every LoadKey fail, so Protect and Unprotect then return none.
        return {};
    }
    return home + "/.config/korvel/account.key";
}

// Only the path is kept; the key file is not opened until the first Protect or Unprotect.
DataProtector::DataProtector(std::string keyPath) : keyPath_(std::move(keyPath)) {}

// The empty path keeps LoadKey from ever touching a file, and haveKey_ makes it return at once.
DataProtector DataProtector::WithKey(const Key& key) {
    DataProtector protector{std::string()};
    protector.key_ = key;
    protector.haveKey_ = true;
    return protector;
}

// OPENSSL_cleanse is used because a plain overwrite of memory about to die may be optimised away.
DataProtector::~DataProtector() {
    OPENSSL_cleanse(key_.data(), key_.size());
}

// The key is copied, then wiped in the source, which is left without a key.
DataProtector::DataProtector(DataProtector&& other) noexcept
    : keyPath_(std::move(other.keyPath_)), key_(other.key_), haveKey_(other.haveKey_) {
    OPENSSL_cleanse(other.key_.data(), other.key_.size());
    other.haveKey_ = false;
}

// A success is cached; a failure is not, so a later call tries the file again.
bool DataProtector::LoadKey(bool create) {
    if (haveKey_) {
        return true;
    }
    if (keyPath_.empty()) {
        return false;
    }
    // Only Protect passes create: Unprotect never makes a key, since a new key could not open any
    // value made before.
    haveKey_ = ReadKeyFile(keyPath_, key_) || (create && CreateKeyFile(keyPath_, key_));
    return haveKey_;
}

std::optional<std::string> DataProtector::Protect(std::string_view plain,
                                                  std::string_view binding) {
    if (!LoadKey(true)) {
        return std::nullopt;
    }
    const std::string bound = AssociatedData(binding);
    // Layout nonce || ciphertext || tag; GCM ciphertext is as long as the plain text, so 20 plain
    // bytes make 48 bytes and 64 base64 characters.
    std::string sealed(NonceSize + plain.size() + TagSize, '\0');
    auto* out = reinterpret_cast<unsigned char*>(sealed.data());
    const CipherContext context(EVP_CIPHER_CTX_new());
    int length = 0;
    // The nonce is drawn straight into the first 12 output bytes and used as the IV; the first
    // update with a null output feeds the binding as associated data, and the final call writes no
    // bytes for GCM but must run before the tag can be read.
    if (RAND_bytes(out, NonceSize) != 1 || !context ||
        EVP_EncryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, key_.data(), out) != 1 ||
        EVP_EncryptUpdate(context.get(), nullptr, &length,
                          reinterpret_cast<const unsigned char*>(bound.data()),
                          static_cast<int>(bound.size())) != 1 ||
        EVP_EncryptUpdate(context.get(), out + NonceSize, &length,
                          reinterpret_cast<const unsigned char*>(plain.data()),
                          static_cast<int>(plain.size())) != 1 ||
        EVP_EncryptFinal_ex(context.get(), out + NonceSize + length, &length) != 1 ||
        EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_GET_TAG, TagSize,
                            out + NonceSize + plain.size()) != 1) {
        return std::nullopt;
    }
    return Base64Encode(sealed);
}

std::optional<std::string> DataProtector::Unprotect(std::string_view text,
                                                    std::string_view binding) {
    // The length check comes before LoadKey, so malformed text never reads the key file.
    const std::optional<std::string> sealed = Base64Decode(text);
    if (!sealed || sealed->size() < NonceSize + TagSize || !LoadKey(false)) {
        return std::nullopt;
    }
    const auto* in = reinterpret_cast<const unsigned char*>(sealed->data());
    const std::size_t cipherSize = sealed->size() - NonceSize - TagSize;
    const std::string bound = AssociatedData(binding);
    std::string plain(cipherSize, '\0');
    unsigned char tag[TagSize];
    // The tag is the last 16 bytes, after the ciphertext.
    std::memcpy(tag, in + NonceSize + cipherSize, TagSize);
    const CipherContext context(EVP_CIPHER_CTX_new());
    int length = 0;
    // Plain bytes are written before the tag is checked; DecryptFinal fails when a byte was
    // changed or the key or binding differs.
    if (!context ||
        EVP_DecryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, key_.data(), in) != 1 ||
        EVP_DecryptUpdate(context.get(), nullptr, &length,
                          reinterpret_cast<const unsigned char*>(bound.data()),
                          static_cast<int>(bound.size())) != 1 ||
        EVP_DecryptUpdate(context.get(), reinterpret_cast<unsigned char*>(plain.data()), &length,
                          in + NonceSize, static_cast<int>(cipherSize)) != 1 ||
        EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_TAG, TagSize, tag) != 1 ||
        EVP_DecryptFinal_ex(context.get(), reinterpret_cast<unsigned char*>(plain.data()) + length,
                            &length) != 1) {
        // Wipes the plain bytes decrypted from a value that failed its tag check.
        OPENSSL_cleanse(plain.data(), plain.size());
        return std::nullopt;
    }
    return plain;
}

// Each 3 bytes become 4 characters, and a last group of 1 or 2 bytes is padded: "M" (0x4D) gives
// group 0x4D0000, digits 19 and 16, so "TQ==".
std::string Base64Encode(std::string_view bytes) {
    static constexpr char Alphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    // The exact output size: 4 characters for each started group of 3 bytes.
    out.reserve((bytes.size() + 2) / 3 * 4);
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        const std::size_t left = bytes.size() - i;
        std::uint32_t group = static_cast<std::uint8_t>(bytes[i]) << 16;
        if (left > 1) {
            group |= static_cast<std::uint8_t>(bytes[i + 1]) << 8;
        }
        if (left > 2) {
            group |= static_cast<std::uint8_t>(bytes[i + 2]);
        }
        out += Alphabet[(group >> 18) & 63];
        out += Alphabet[(group >> 12) & 63];
        out += left > 1 ? Alphabet[(group >> 6) & 63] : '=';
        out += left > 2 ? Alphabet[group & 63] : '=';
    }
    return out;
}

std::optional<std::string> Base64Decode(std::string_view text) {
    // Empty text passes and decodes to an empty string.
    if (text.size() % 4 != 0) {
        return std::nullopt;
    }
    // -1 for anything outside the alphabet, so whitespace, line breaks or a '=' anywhere but the
    // padding positions fail the decode.
    const auto value = [](char c) -> int {
        if (c >= 'A' && c <= 'Z') {
            return c - 'A';
        }
        if (c >= 'a' && c <= 'z') {
            return c - 'a' + 26;
        }
        if (c >= '0' && c <= '9') {
            return c - '0' + 52;
        }
        return c == '+' ? 62 : c == '/' ? 63 : -1;
    };
    std::string out;
    out.reserve(text.size() / 4 * 3);
    for (std::size_t i = 0; i < text.size(); i += 4) {
        const bool last = i + 4 == text.size();
        // Padding only at the very end: "xx==" or "xxx=".
        const int padding = last && text[i + 3] == '=' ? (text[i + 2] == '=' ? 2 : 1) : 0;
        std::uint32_t group = 0;
        for (int k = 0; k < 4; ++k) {
            // Padding positions count as zero digits instead of being looked up.
            const int digit = k >= 4 - padding ? 0 : value(text[i + static_cast<std::size_t>(k)]);
            if (digit < 0) {
                return std::nullopt;
            }
            group = (group << 6) | static_cast<std::uint32_t>(digit);
        }
        // The first byte always exists; one '=' drops the third byte, two drop the last two.
        out += static_cast<char>((group >> 16) & 0xFF);
        if (padding < 2) {
            out += static_cast<char>((group >> 8) & 0xFF);
        }
        if (padding < 1) {
            out += static_cast<char>(group & 0xFF);
        }
        // The bits a padded group leaves unused must be zero, so each value has one spelling.
        if ((padding == 2 && (group & 0xFFFF) != 0) || (padding == 1 && (group & 0xFF) != 0)) {
            // For example "TR==" sets bit 0x1000 of the group, so it is refused although "TQ=="
            // decodes to the same byte.
            return std::nullopt;
        }
    }
    return out;
}

} // namespace KorvelSoft
