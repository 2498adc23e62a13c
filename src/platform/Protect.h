// SPDX-License-Identifier: GPL-3.0-or-later
// Per-user protection of small secrets kept in files (the remembered password hashes of the
// account file): AES-256-GCM under a random key of the user's own, kept in the user's
// configuration folder with mode 0600. A protected value is text (base64), so it fits an XML
// attribute; it cannot be read without the key, and a changed value fails to unprotect.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace KorvelSoft {

class DataProtector {
public:
    static constexpr std::size_t KeySize = 32;
    using Key = std::array<std::uint8_t, KeySize>;

    // The key file of the current user: "$XDG_CONFIG_HOME/korvel/account.key" when that variable
    // holds an absolute path, else "$HOME/.config/korvel/account.key" (the home folder from the
    // password database when HOME is unset). Empty when neither can be found.
    static std::string DefaultKeyPath();

    // Uses the key file at keyPath: read on first use, created (32 random bytes, mode 0600, its
    // folder 0700) by the first Protect when it does not exist yet.
    explicit DataProtector(std::string keyPath = DefaultKeyPath());
    // Uses the given key and no file (for tools that must not touch the user's key).
    static DataProtector WithKey(const Key& key);

    ~DataProtector();
    DataProtector(const DataProtector&) = delete;
    DataProtector& operator=(const DataProtector&) = delete;
    DataProtector(DataProtector&& other) noexcept;
    DataProtector& operator=(DataProtector&&) = delete;

    // base64(nonce 12 bytes || ciphertext || tag 16 bytes); a fresh nonce each time, so two
    // protections of one value differ. None when the key can be neither read nor created.
    // binding, when not empty, is bound into the tag beside the plain bytes (it is not stored):
    // what the value belongs to, such as its account and attribute, so that a value moved to
    // another place does not unprotect there. An empty binding is the form values had before
    // bindings.
    std::optional<std::string> Protect(std::string_view plain, std::string_view binding = {});

    // The plain bytes of a value Protect made with this key and this binding. None for anything
    // else: not base64, too short, changed, made under another key or with another binding, or
    // no key file.
    std::optional<std::string> Unprotect(std::string_view text, std::string_view binding = {});

private:
    bool LoadKey(bool create);

    std::string keyPath_;
    Key key_{};
    bool haveKey_ = false;
};

// Base64 with padding (RFC 4648), and its strict inverse: none for any other text.
std::string Base64Encode(std::string_view bytes);
std::optional<std::string> Base64Decode(std::string_view text);

} // namespace KorvelSoft
