// SPDX-License-Identifier: GPL-3.0-or-later
// Files read and written whole: the account file, the updater, the trust anchors, the sandbox's
// state. A failure is reported as a Failure whose text holds the path and the system's reason.
#pragma once

#include "platform/Failure.h"

#include <cstddef>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>

namespace KorvelSoft {

// Creates the folder and any missing parents, each folder made here for the user alone (0700).
// True when the folder is there afterwards; false when it, or a parent, is something else or
// cannot be made.
bool MakeFolders(const std::string& folder);

// Writes every byte to the open file, going on after interrupted writes; false on an error.
bool WriteAll(int fd, std::string_view bytes);

// Creates a new file named prefix, a dot and six random characters, in the folder open as
// folderFd (AT_FDCWD: prefix is a path from the current folder), with mode less the umask; never
// over an existing file or through a link. Its open descriptor, with name set to its name; -1
// (errno set) when it cannot be made.
int CreateTemporaryFile(int folderFd, const std::string& prefix, mode_t mode, std::string& name);

// Writes bytes to path whole or not at all: a temporary file beside it (permissions mode, less
// the umask), flushed to the disk, renamed over path; then the folder is flushed so that the
// rename lasts too. False, with path untouched and no temporary file left, on any failure
// (Unwritable).
bool WriteFileAtomically(const std::string& path, std::string_view bytes, mode_t mode = 0600,
                         Failure* failure = nullptr);

// The whole of the regular file at path, at most maxBytes long. None for a file that is not
// there (NotFound), is not a regular file (NotRegularFile: a folder, a device, a pipe), is longer
// (TooLarge), or cannot be read (Unreadable).
std::optional<std::string> ReadRegularFile(const std::string& path, std::size_t maxBytes,
                                           Failure* failure = nullptr);

// Moves a file that could not be read out of the way of the next save, so that what it holds is
// not lost: it is renamed to "<path>.unreadable-YYYYMMDD-HHMMSS" with the given local time, never
// over an existing file. The new path, or none with failure holding the reason (the file then
// stays where it is): NotFound when there is no file at path, Unwritable when it cannot be
// renamed, Unexpected when the time cannot be written.
std::optional<std::string> MoveFileAside(const std::string& path, const std::tm& localTime,
                                         Failure& failure);

// An exclusive lock (flock) on the file at lockPath, made when missing (mode 0600), held for the
// life of the object; the constructor waits for another holder to let go.
class FileLock {
public:
    explicit FileLock(const std::string& lockPath);
    ~FileLock();
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

    bool Held() const { return fd_ >= 0; }
    // Why it could not be taken (an errno value); 0 when held.
    int Error() const { return error_; }

private:
    int fd_ = -1;
    int error_ = 0;
};

} // namespace KorvelSoft
