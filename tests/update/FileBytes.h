// SPDX-License-Identifier: GPL-3.0-or-later
// Whole files read and written as bytes, for the update tests' fixtures.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <vector>

namespace FileBytes {

using ByteVector = std::vector<std::uint8_t>;

inline ByteVector ReadBytes(const std::filesystem::path& path) {
    // In one read: the programs are megabytes, and a byte at a time takes minutes in a
    // sanitizer build.
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    EXPECT_TRUE(in) << "cannot open " << path;
    ByteVector bytes(in ? static_cast<std::size_t>(in.tellg()) : 0);
    in.seekg(0);
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    EXPECT_TRUE(in) << "cannot read " << path;
    return bytes;
}

inline void WriteBytes(const std::filesystem::path& path, const ByteVector& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    ASSERT_TRUE(out) << "cannot write " << path;
}

} // namespace FileBytes
