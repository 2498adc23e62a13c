// SPDX-License-Identifier: GPL-3.0-or-later
// Shared by the update check and updater tests: the signed fixtures the build makes (Windows
// executables with Authenticode, native ones with the native signature), and whole-file reading
// and writing.
#pragma once

#include "FileBytes.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace UpdateTest {

using FileBytes::ByteVector;
using FileBytes::ReadBytes;
using FileBytes::WriteBytes;

inline constexpr const char* Publisher = KORVEL_SIGNED_PUBLISHER;

// Windows executables signed with Authenticode.
inline std::filesystem::path Signed(const std::string& name) {
    return std::filesystem::path(KORVEL_SIGNED_FIXTURES) / name;
}

// Native executables with the native signature, and the files to sign more of them.
inline std::filesystem::path Native(const std::string& name) {
    return std::filesystem::path(KORVEL_NATIVE_FIXTURES) / name;
}

// A text file's lines, without their line breaks.
inline std::vector<std::string> Lines(const std::filesystem::path& path) {
    std::vector<std::string> lines;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

inline std::string ReadText(const std::filesystem::path& path) {
    const ByteVector bytes = ReadBytes(path);
    return std::string(bytes.begin(), bytes.end());
}

// The contents of a file another process writes (whole, through a renamed temporary file),
// once it is there; empty text when it does not come within 20 seconds.
inline std::string WaitForFile(const std::filesystem::path& path) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!std::filesystem::exists(path) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return std::filesystem::exists(path) ? ReadText(path) : std::string();
}

// An argument vector as the fake program records it: each argument followed by a NUL.
inline std::string Recorded(const std::vector<std::string>& arguments) {
    std::string text;
    for (const std::string& argument : arguments) {
        text += argument;
        text += '\0';
    }
    return text;
}

} // namespace UpdateTest

#define KORVEL_NEED_NATIVE_FIXTURES()                                                              \
    do {                                                                                           \
        if (!KORVEL_HAVE_NATIVE_FIXTURES) {                                                        \
            GTEST_SKIP() << "no native fixtures (openssl)";                                        \
        }                                                                                          \
    } while (false)

// Skips a test that needs the signed fixtures when the build could not make them.
#define KORVEL_NEED_SIGNED_FIXTURES()                                                              \
    do {                                                                                           \
        if (!KORVEL_HAVE_SIGNED_FIXTURES) {                                                        \
            GTEST_SKIP() << "no signed fixtures (MinGW-w64 binutils, openssl, osslsigncode)";      \
        }                                                                                          \
    } while (false)
