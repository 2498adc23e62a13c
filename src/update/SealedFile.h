// SPDX-License-Identifier: GPL-3.0-or-later
// A file's contents taken once and frozen, so that what is checked is what is run. The file is
// read through one descriptor into an anonymous memory file, which is then sealed against any
// write, growth or shrinking; the checks read that sealed copy, and the process start executes
// it. Replacing or rewriting the file on disk afterwards changes neither.
#pragma once

#include "platform/Failure.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace KorvelSoft::Update {

class SealedFile {
public:
    // Copies the regular file at path (at most maxBytes, and not empty). None when the file
    // cannot be read (Unreadable), is larger (TooLarge) or empty (BadData), or the copy cannot
    // be made and sealed (Unexpected); failure, when given, then says which.
    static std::optional<SealedFile> Copy(const std::string& path, std::uint64_t maxBytes,
                                          Failure* failure = nullptr);

    SealedFile(SealedFile&& other) noexcept;
    SealedFile& operator=(SealedFile&& other) noexcept;
    SealedFile(const SealedFile&) = delete;
    SealedFile& operator=(const SealedFile&) = delete;
    ~SealedFile();

    // The sealed contents, mapped read-only; valid while this object lives.
    std::span<const std::uint8_t> Bytes() const;

    // A path ("/proc/self/fd/N") that the system resolves to the sealed copy itself, in this
    // process and in a process it starts, until that process executes. Starting a program at
    // this path runs exactly Bytes(). Valid while this object lives.
    std::string ExecPath() const;

private:
    SealedFile(int fd, void* map, std::size_t size) : fd_(fd), map_(map), size_(size) {}
    void Release() noexcept;

    int fd_ = -1;
    void* map_ = nullptr;
    std::size_t size_ = 0;
};

} // namespace KorvelSoft::Update
