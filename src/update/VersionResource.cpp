// SPDX-License-Identifier: GPL-3.0-or-later
// GetVersionInfoValue over a file on disk: the file is read into memory whole and handed to the
// byte readers. Reading rather than mapping it means another process that shortens the file at
// the same moment cannot bring the program down with a bus error.
#include "update/Updateexe.h"
#include "update/VersionInfo.h"

#include "platform/Text.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace KorvelSoft::Version {
namespace {

// Larger files are not executables we need to read.
constexpr std::uint64_t MaxFileSize = 256u << 20;

// The whole contents of the regular file at path; none for anything else (a missing file, a
// directory, a device, a pipe, an empty or oversized file, a read error). The descriptor is
// opened non-blocking so that a named pipe given as the path cannot stall the caller.
std::optional<std::vector<std::uint8_t>> ReadWholeFile(const std::string& path) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        return std::nullopt;
    }
    std::optional<std::vector<std::uint8_t>> result;
    struct stat info {};
    if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0 &&
        static_cast<std::uint64_t>(info.st_size) <= MaxFileSize) {
        std::vector<std::uint8_t> bytes(static_cast<std::size_t>(info.st_size));
        std::size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t got = read(fd, bytes.data() + done, bytes.size() - done);
            if (got < 0 && errno == EINTR) {
                continue;
            }
            if (got <= 0) {
                break; // an error, or the file became shorter: use what was read
            }
            done += static_cast<std::size_t>(got);
        }
        bytes.resize(done);
        result = std::move(bytes);
    }
    close(fd);
    return result;
}

} // namespace

std::optional<Bytes> FindVersionResource(Bytes file) {
    if (file.size() >= 2 && file[0] == 'M' && file[1] == 'Z') {
        return FindPeVersionResource(file);
    }
    return FindElfSection(file, ElfSectionName);
}

} // namespace KorvelSoft::Version

std::u16string GetVersionInfoValue(std::u16string_view path, std::u16string_view key) noexcept {
    using namespace KorvelSoft::Version;
    try {
        const std::string name = KorvelSoft::Utf16ToUtf8(path);
        if (name.empty() || name.find('\0') != std::string::npos) {
            return {};
        }
        const auto file = ReadWholeFile(name);
        if (!file) {
            return {};
        }
        const auto block = FindVersionResource(*file);
        if (!block) {
            return {};
        }
        return ReadVersionValue(*block, key);
    } catch (...) {
        // Only memory exhaustion can get here; the caller is promised text, never an error.
        return {};
    }
}
