// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/Protect.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

using KorvelSoft::Base64Decode;
using KorvelSoft::Base64Encode;
using KorvelSoft::DataProtector;

namespace {

// A 32-character plain text, so its ciphertext is 32 bytes long.
constexpr const char* Hash = "FFEF6D39507DA4FFE0023D4AAD9CED80";

// A temporary folder standing in for the user's configuration folder.
class ProtectTest : public ::testing::Test {
protected:
    // SetUp is used so that ASSERT_NE can end the test before the body runs with a folder that was
    // never made.
    void SetUp() override {
        char pattern[] = "/tmp/korvel-protect-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        root_ = pattern;
        // Neither config nor korvel exists yet; the protector is expected to create both when it
        // first writes a key.
        keyPath_ = root_ + "/config/korvel/account.key";
    }
    void TearDown() override { std::filesystem::remove_all(root_); }

    std::string root_;
    std::string keyPath_;
};

// Binary mode returns the bytes exactly as they are stored.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

} // namespace

TEST_F(ProtectTest, ProtectedValueUnprotectsToThePlainTextAndNeverShowsIt) {
    DataProtector protector(keyPath_);
    const std::optional<std::string> first = protector.Protect(Hash);
    const std::optional<std::string> second = protector.Protect(Hash);
    ASSERT_TRUE(first && second);
    // Nonce, 32 bytes of ciphertext and the tag: 60 bytes, 80 characters of base64.
    EXPECT_EQ(first->size(), 80u);
    EXPECT_EQ(first->find(Hash), std::string::npos);
    // The same plain text gives different values because each value carries its own nonce.
    EXPECT_NE(*first, *second); // a fresh nonce each time
    EXPECT_EQ(protector.Unprotect(*first), Hash);

    // Another protector of the same user reads the same key from the file.
    DataProtector later(keyPath_);
    EXPECT_EQ(later.Unprotect(*second), Hash);
}

TEST_F(ProtectTest, ReadsAValueSealedByAnIndependentAesGcm) {
    // Sealed with Python's "cryptography" package: key bytes 0xA5 ^ i, nonce bytes 0 to 11,
    // associated data "korvel account PSD v1"; nonce, ciphertext and tag in base64.
    DataProtector::Key key{};
    for (std::size_t i = 0; i < key.size(); ++i) {
        key[i] = static_cast<std::uint8_t>(0xA5 ^ i);
    }
    // WithKey makes a protector from a key held in memory, with no key file involved.
    EXPECT_EQ(
        DataProtector::WithKey(key).Unprotect(
            "AAECAwQFBgcICQoLYIYYFdZomKGQ/VIsunjylLmKIaCv2lYgyT3LaRApL01lKQWyWG+YgVvmcw1NFvs+"),
        Hash);
}

TEST_F(ProtectTest, KeyFileIsCreatedPrivateOnFirstProtectOnly) {
    DataProtector reader(keyPath_);
    // Sixty bytes is a well-formed length, but there is no key, so Unprotect fails and must not
    // create one.
    EXPECT_FALSE(reader.Unprotect(Base64Encode(std::string(60, 'x'))));
    EXPECT_FALSE(std::filesystem::exists(keyPath_)); // reading never creates a key

    DataProtector protector(keyPath_);
    ASSERT_TRUE(protector.Protect(Hash));
    struct stat key {};
    struct stat folder {};
    ASSERT_EQ(::stat(keyPath_.c_str(), &key), 0);
    ASSERT_EQ(::stat((root_ + "/config/korvel").c_str(), &folder), 0);
    EXPECT_EQ(key.st_mode & 0777, 0600u);
    EXPECT_EQ(folder.st_mode & 0777, 0700u);
    // A 32-byte key, the size AES-256 uses.
    EXPECT_EQ(key.st_size, 32);
    // Nothing but the key is left in the folder.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(root_ + "/config/korvel"),
                            std::filesystem::directory_iterator()),
              1);
}

TEST_F(ProtectTest, AnythingButAnUnchangedValueOfThisKeyFailsToUnprotect) {
    DataProtector protector(keyPath_);
    const std::string value = protector.Protect(Hash).value();

    std::string flipped = value;
    // Character 20 encodes bits of byte 15, which is past the 12-byte nonce and inside the
    // ciphertext; the swap between 'A' and 'B' guarantees the character really changes.
    flipped[20] = flipped[20] == 'A' ? 'B' : 'A';
    DataProtector::Key otherKey{};
    otherKey[0] = 1;

    // 76 characters decode to 57 bytes, "AAAA" adds three zero bytes, and 27 bytes is one short of
    // the 28 that nonce and tag need together.
    const std::string cases[] = {
        flipped,                            // changed ciphertext
        value.substr(0, 76),                // cut short
        value + "AAAA",                     // longer
        Base64Encode(std::string(27, 'x')), // shorter than nonce and tag
        "not base64 at all!",
        "",
    };
    for (const std::string& text : cases) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(protector.Unprotect(text));
    }
    EXPECT_FALSE(DataProtector::WithKey(otherKey).Unprotect(value));
}

TEST_F(ProtectTest, AValueUnprotectsOnlyWithTheBindingItWasMadeWith) {
    DataProtector protector(keyPath_);
    // Each NUL binding is split into two literals so that \0 and the following 1 are not read as
    // one octal escape; the explicit length 9 (3 + 1 + 5) keeps the NUL and what follows it.
    const std::string bindings[] = {"",
                                    std::string("PSD\0"
                                                "10001",
                                                9),
                                    std::string("PSD\0"
                                                "10002",
                                                9),
                                    std::string("SES\0"
                                                "10001",
                                                9),
                                    "PSD"};
    for (const std::string& made : bindings) {
        const std::string value = protector.Protect(Hash, made).value();
        for (const std::string& asked : bindings) {
            SCOPED_TRACE("made with \"" + made + "\", asked with \"" + asked + "\"");
            // A value opens only when both bindings are equal in every byte, so "PSD" differs from
            // "PSD\0…" and "" differs from all the others.
            EXPECT_EQ(protector.Unprotect(value, asked).has_value(), made == asked);
        }
    }
}

TEST_F(ProtectTest, ReadsABoundValueSealedByAnIndependentAesGcm) {
    // As above, with the associated data "korvel account PSD v1", a NUL byte and the binding
    // "SES", NUL, "10001".
    DataProtector::Key key{};
    for (std::size_t i = 0; i < key.size(); ++i) {
        key[i] = static_cast<std::uint8_t>(0xA5 ^ i);
    }
    EXPECT_EQ(DataProtector::WithKey(key).Unprotect(
                  "AAECAwQFBgcICQoLSbA4PalIlqjk9kUJmC/RoY/ufvn58F8nzkLSRDAaYhTjA8YxpJmdtbr5ykico5Sa"
                  "YzrWgc+Ba1s0",
                  std::string("SES\0"
                              "10001",
                              9)),
              "openId=0A; accessToken=FF; newuin=10001; ");
}

// A five-byte key file is not a valid key: Protect fails rather than making a new key, and leaves
// the file exactly as it was.
TEST_F(ProtectTest, UnreadableKeyFileProtectsNothing) {
    std::filesystem::create_directories(root_ + "/config/korvel");
    std::ofstream(keyPath_) << "short"; // not a 32-byte key
    DataProtector protector(keyPath_);
    EXPECT_FALSE(protector.Protect(Hash));
    EXPECT_EQ(ReadFile(keyPath_), "short"); // and the file is left as it was
}

TEST(ProtectKeyPath, FollowsXdgConfigHomeThenHome) {
    // The pointers are used only as flags afterwards; the values are copied into strings because
    // setenv may replace what getenv returned.
    const char* savedXdg = std::getenv("XDG_CONFIG_HOME");
    const char* savedHome = std::getenv("HOME");
    const std::string xdg = savedXdg ? savedXdg : "";
    const std::string home = savedHome ? savedHome : "";

    ::setenv("HOME", "/home/someone", 1);
    ::setenv("XDG_CONFIG_HOME", "/cfg", 1);
    // An absolute XDG_CONFIG_HOME is used as given, with korvel/account.key added.
    EXPECT_EQ(DataProtector::DefaultKeyPath(), "/cfg/korvel/account.key");
    ::setenv("XDG_CONFIG_HOME", "relative/cfg", 1); // not absolute: ignored
    // A relative XDG_CONFIG_HOME counts as if it were unset, so .config under HOME is used.
    EXPECT_EQ(DataProtector::DefaultKeyPath(), "/home/someone/.config/korvel/account.key");
    ::unsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(DataProtector::DefaultKeyPath(), "/home/someone/.config/korvel/account.key");

    savedXdg ? ::setenv("XDG_CONFIG_HOME", xdg.c_str(), 1) : ::unsetenv("XDG_CONFIG_HOME");
    savedHome ? ::setenv("HOME", home.c_str(), 1) : ::unsetenv("HOME");
}

// Decoding is strict: padding is required and only at the end, no whitespace is allowed, and
// unused bits must be zero, so "Zh==" and "Zm9=" are refused while "Zg==" and "Zm8=" decode.
TEST(Base64, MatchesRfc4648AndRefusesEverythingElse) {
    const std::pair<std::string, std::string> vectors[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
        {std::string("\xff\xfe\x00", 3), "//4A"},
    };
    for (const auto& [plain, text] : vectors) {
        SCOPED_TRACE(text);
        EXPECT_EQ(Base64Encode(plain), text);
        EXPECT_EQ(Base64Decode(text), plain);
    }
    for (const char* bad :
         {"Zg=", "Zg", "Z===", "Zm9v\n", "Zg==Zg==", "Zh==", "Zm9=", "Zm 9", "=Zm9"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(Base64Decode(bad));
    }
}
