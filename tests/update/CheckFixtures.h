// Shared by the update check tests: the signed updater fixtures the build makes, and whole-file
// reading and writing.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <string>
#include <vector>

namespace UpdateTest {

using ByteVector = std::vector<std::uint8_t>;

inline constexpr const char* Publisher = KORVEL_SIGNED_PUBLISHER;

inline std::filesystem::path Signed(const std::string& name) {
    return std::filesystem::path(KORVEL_SIGNED_FIXTURES) / name;
}

inline ByteVector ReadBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    EXPECT_TRUE(in) << "cannot open " << path;
    return ByteVector(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline std::string ReadText(const std::filesystem::path& path) {
    const ByteVector bytes = ReadBytes(path);
    return std::string(bytes.begin(), bytes.end());
}

inline void WriteBytes(const std::filesystem::path& path, const ByteVector& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    ASSERT_TRUE(out) << "cannot write " << path;
}

} // namespace UpdateTest

// Skips a test that needs the signed fixtures when the build could not make them.
#define KORVEL_NEED_SIGNED_FIXTURES()                                                              \
    do {                                                                                           \
        if (!KORVEL_HAVE_SIGNED_FIXTURES) {                                                        \
            GTEST_SKIP() << "no signed fixtures (MinGW-w64 binutils, openssl, osslsigncode)";      \
        }                                                                                          \
    } while (false)
