// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/Files.h"

#include "platform/Text.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace KorvelSoft {
namespace {

// This overload is local to this file; it builds the text as what, the quoted path, then the
// system's words for error.
bool Fail(Failure* failure, FailureKind kind, const char* what, const std::string& path,
          int error) {
    if (failure != nullptr) {
        *failure = {kind,
                    Utf8ToUtf16(std::string(what) + " \"" + path + "\": " + std::strerror(error))};
    }
    return false;
}

// For "/a/b" it gives "/a"; for "/a" or "a" it gives an empty string, which MakeFolders takes as
// the end of the climb.
std::string Parent(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos || slash == 0 ? std::string() : path.substr(0, slash);
}

} // namespace

bool MakeFolders(const std::string& folder) {
    if (folder.empty()) {
        return true;
    }
    struct stat info {};
    // A path that is already there only answers whether it is a folder; its mode is left as it is.
    if (::stat(folder.c_str(), &info) == 0) {
        return S_ISDIR(info.st_mode);
    }
    if (!MakeFolders(Parent(folder))) {
        return false;
    }
    // EEXIST counts as success: the folder appeared after the stat.
    return ::mkdir(folder.c_str(), 0700) == 0 || errno == EEXIST;
}

bool WriteAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t wrote = ::write(fd, bytes.data(), bytes.size());
        if (wrote < 0 && errno == EINTR) {
            continue;
        }
        // A write of zero bytes is taken as a failure, so the loop cannot spin forever.
        if (wrote <= 0) {
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(wrote));
    }
    return true;
}

int CreateTemporaryFile(int folderFd, const std::string& prefix, mode_t mode, std::string& name) {
    // Created with mode, which the system narrows by the umask itself: reading the umask would
    // mean setting it, for every thread of the process at once.
    std::random_device random;
    // Up to 100 names are tried; only a clash (EEXIST) leads to another name, and any other error
    // returns -1 at once with errno kept.
    for (int attempt = 0; attempt < 100; ++attempt) {
        name = prefix + ".";
        for (int i = 0; i < 6; ++i) {
            // Each of the six characters is one of 36 digits and lowercase letters, so prefix
            // "Config/a.json" may give "Config/a.json.k3x9q0".
            name += "0123456789abcdefghijklmnopqrstuvwxyz"[random() % 36];
        }
        const int fd = ::openat(folderFd, name.c_str(),
                                O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        if (fd >= 0 || errno != EEXIST) {
            return fd;
        }
    }
    return -1;
}

bool WriteFileAtomically(const std::string& path, std::string_view bytes, mode_t mode,
                         Failure* failure) {
    std::string temporary;
    // The prefix is path itself, so the temporary file lands in the same folder as path and the
    // rename stays within one filesystem.
    const int fd = CreateTemporaryFile(AT_FDCWD, path, mode, temporary);
    if (fd < 0) {
        return Fail(failure, FailureKind::Unwritable, "Cannot create file", temporary, errno);
    }
    bool written = WriteAll(fd, bytes) && ::fsync(fd) == 0;
    // errno is taken right after the write and the fsync, before close can change it; a failing
    // close replaces it only when writing had succeeded.
    int error = errno;
    if (::close(fd) != 0 && written) {
        written = false;
        error = errno;
    }
    // When written is still true here, the rename is what failed, so its errno is used; the
    // temporary file is removed in either case.
    if (!written || ::rename(temporary.c_str(), path.c_str()) != 0) {
        if (written) {
            error = errno;
        }
        ::unlink(temporary.c_str());
        return Fail(failure, FailureKind::Unwritable,
                    written ? "Cannot replace file" : "Cannot write file", path, error);
    }
    const std::size_t slash = path.find_last_of('/');
    // For "Config/a.json" this gives "Config/", and for a bare name it gives "."; flushing the
    // folder is best effort and never changes the result.
    const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
    if (const int folderFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        folderFd >= 0) {
        ::fsync(folderFd);
        ::close(folderFd);
    }
    return true;
}

std::optional<std::string> ReadRegularFile(const std::string& path, std::size_t maxBytes,
                                           Failure* failure) {
    // O_NONBLOCK: opening a pipe or a device must not wait; the type is checked on the open
    // file, so nothing can be swapped in between.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        const int error = errno;
        // ENOTDIR (a part of the path is not a folder) is counted as NotFound, like ENOENT.
        Fail(failure,
             error == ENOENT || error == ENOTDIR ? FailureKind::NotFound : FailureKind::Unreadable,
             "Cannot open file", path, error);
        return std::nullopt;
    }
    struct stat info {};
    std::optional<std::string> bytes;
    if (::fstat(fd, &info) != 0) {
        Fail(failure, FailureKind::Unreadable, "Cannot read file", path, errno);
    } else if (!S_ISREG(info.st_mode)) {
        Fail(failure, FailureKind::NotRegularFile, "Not a regular file", path, EINVAL);
    } else if (static_cast<std::uint64_t>(info.st_size) > maxBytes) {
        Fail(failure, FailureKind::TooLarge, "File too large", path, EFBIG);
    } else {
        bytes.emplace();
        char buffer[65536];
        for (;;) {
            const ssize_t got = ::read(fd, buffer, sizeof buffer);
            if (got < 0 && errno == EINTR) {
                continue;
            }
            // With maxBytes 100, a file of exactly 100 bytes passes, since its last read returns
            // 0; a 101st byte fails as TooLarge.
            if (got < 0 || bytes->size() + static_cast<std::size_t>(got) > maxBytes) {
                if (got < 0) {
                    Fail(failure, FailureKind::Unreadable, "Cannot read file", path, errno);
                } else {
                    Fail(failure, FailureKind::TooLarge, "File too large", path, EFBIG);
                }
                // A partial read is dropped, so the caller gets either the whole file or none.
                bytes.reset();
                break;
            }
            if (got == 0) {
                break;
            }
            bytes->append(buffer, static_cast<std::size_t>(got));
        }
    }
    ::close(fd);
    return bytes;
}

std::optional<std::string> MoveFileAside(const std::string& path, const std::tm& localTime,
                                         Failure& failure) {
    char stamp[32] = {};
    // strftime returns 0 when the text does not fit in the 32 bytes.
    if (std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &localTime) == 0) {
        failure = {FailureKind::Unexpected, u"the time cannot be written"};
        return std::nullopt;
    }
    const std::string aside = path + ".unreadable-" + stamp;
    // Never over another file: one moved aside earlier in the same second stays too.
    if (::renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, aside.c_str(), RENAME_NOREPLACE) != 0) {
        // The EEXIST that RENAME_NOREPLACE gives when the aside name is taken is counted as
        // Unwritable.
        const int error = errno;
        Fail(&failure, error == ENOENT ? FailureKind::NotFound : FailureKind::Unwritable,
             "Cannot rename file", path, error);
        return std::nullopt;
    }
    return aside;
}

FileLock::FileLock(const std::string& lockPath) {
    // O_NOFOLLOW refuses a symbolic link at lockPath; the descriptor stays open for as long as the
    // lock is held.
    fd_ = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY, 0600);
    if (fd_ < 0) {
        error_ = errno;
        return;
    }
    // Interrupted waits are retried; any other error closes the file and leaves fd_ at -1, so
    // Held() is false and Error() holds the reason.
    while (::flock(fd_, LOCK_EX) != 0) {
        if (errno != EINTR) {
            error_ = errno;
            ::close(fd_);
            fd_ = -1;
            return;
        }
    }
}

// Nothing is closed when the lock was never taken.
FileLock::~FileLock() {
    if (fd_ >= 0) {
        ::close(fd_); // releases the lock
    }
}

} // namespace KorvelSoft
