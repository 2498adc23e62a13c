// SPDX-License-Identifier: GPL-3.0-or-later
// Shared by the version reader tests: the fixture files the build makes, files in a temporary
// folder, and reading and patching little- and big-endian fields of a copy of a file.
#pragma once

#include "FileBytes.h"
#include "platform/Text.h"

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

namespace VersionTest {

using FileBytes::ByteVector;
using FileBytes::ReadBytes;
using FileBytes::WriteBytes;

// Joins the name onto the folder that the KORVEL_FIXTURES macro names, where the build puts the
// fixture files.
inline std::filesystem::path Fixture(const std::string& name) {
    return std::filesystem::path(KORVEL_FIXTURES) / name;
}

// Passes the path's narrow string through Utf8ToUtf16, for the functions under test that take
// UTF-16 paths.
inline std::u16string Wide(const std::filesystem::path& path) {
    return KorvelSoft::Utf8ToUtf16(path.string());
}

// Assembles width bytes into one number, lowest byte first unless little is false: bytes 34 12 at
// the offset read as 0x1234 with width 2, or as 0x3412 big-endian. Bytes past the end fail the
// test and count as zero instead of being read.
inline std::uint64_t Get(const ByteVector& bytes, std::size_t offset, unsigned width,
                         bool little = true) {
    EXPECT_LE(offset + width, bytes.size());
    std::uint64_t value = 0;
    for (unsigned i = 0; i < width && offset + i < bytes.size(); ++i) {
        value |= std::uint64_t{bytes[offset + i]} << (little ? 8 * i : 8 * (width - 1 - i));
    }
    return value;
}

// The failed assertion returns before any byte is written; bits of value beyond width bytes are
// dropped, so 0x1234 with width 1 stores 34.
inline void Put(ByteVector& bytes, std::size_t offset, unsigned width, std::uint64_t value,
                bool little = true) {
    ASSERT_LE(offset + width, bytes.size());
    for (unsigned i = 0; i < width; ++i) {
        bytes[offset + i] =
            static_cast<std::uint8_t>(value >> (little ? 8 * i : 8 * (width - 1 - i)));
    }
}

// A fresh folder per test, removed afterwards.
class TempFolder : public ::testing::Test {
protected:
    // Each folder is named after the suite, the test and the process id, with '/' turned into '_'
    // so that a test name holding slashes makes one folder, not nested ones.
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string(info->test_suite_name()) + "-" + info->name();
        for (char& c : name) {
            c = c == '/' ? '_' : c;
        }
        folder_ = std::filesystem::path(::testing::TempDir()) /
                  ("korvel-version-" + std::to_string(getpid()) + "-" + name);
        std::filesystem::remove_all(folder_);
        std::filesystem::create_directories(folder_);
    }
    void TearDown() override { std::filesystem::remove_all(folder_); }

    std::filesystem::path File(const std::string& name) const { return folder_ / name; }

    std::filesystem::path Write(const std::string& name, const ByteVector& bytes) const {
        WriteBytes(File(name), bytes);
        return File(name);
    }

private:
    std::filesystem::path folder_;
};

} // namespace VersionTest
