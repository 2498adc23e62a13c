// SPDX-License-Identifier: GPL-3.0-or-later
#include "update/SealedFile.h"

#include "platform/Files.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace KorvelSoft::Update {
namespace {

// Closes a descriptor when it goes out of scope, unless it was handed on.
class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) {
            close(fd_);
        }
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }
    int release() { return std::exchange(fd_, -1); }

private:
    int fd_;
};

// Copies everything readable from in to out; false on an error or when there is more than
// maxBytes (the file may grow while it is read, so its size at the start is no bound).
bool CopyAll(int in, int out, std::uint64_t maxBytes, std::uint64_t& copied, Failure* failure) {
    char buffer[1 << 16];
    copied = 0;
    for (;;) {
        const ssize_t got = read(in, buffer, sizeof(buffer));
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            return Fail(failure, FailureKind::Unreadable, u"the file cannot be read");
        }
        if (got == 0) {
            return true;
        }
        copied += static_cast<std::uint64_t>(got);
        if (copied > maxBytes) {
            return Fail(failure, FailureKind::TooLarge, u"the file is too large");
        }
        if (!WriteAll(out, std::string_view(buffer, static_cast<std::size_t>(got)))) {
            return Fail(failure, FailureKind::Unexpected, u"the copy cannot be written");
        }
    }
}

} // namespace

std::optional<SealedFile> SealedFile::Copy(const std::string& path, std::uint64_t maxBytes,
                                           Failure* failure) {
    // Non-blocking, so that a named pipe at the path cannot stall the caller.
    const Descriptor in(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    struct stat info {};
    if (in.get() < 0 || fstat(in.get(), &info) != 0 || !S_ISREG(info.st_mode)) {
        Fail(failure, FailureKind::Unreadable, u"the file cannot be read");
        return std::nullopt;
    }
    Descriptor copy(memfd_create("korvel-sealed", MFD_CLOEXEC | MFD_ALLOW_SEALING));
    if (copy.get() < 0) {
        Fail(failure, FailureKind::Unexpected, u"no memory file for the copy");
        return std::nullopt;
    }
    std::uint64_t size = 0;
    if (!CopyAll(in.get(), copy.get(), maxBytes, size, failure)) {
        return std::nullopt;
    }
    if (size == 0) {
        Fail(failure, FailureKind::BadData, u"the file is empty");
        return std::nullopt;
    }
    // From here on nobody, this process included, can change the copy.
    if (fcntl(copy.get(), F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL) !=
        0) {
        Fail(failure, FailureKind::Unexpected, u"the copy cannot be sealed");
        return std::nullopt;
    }
    void* map = mmap(nullptr, static_cast<std::size_t>(size), PROT_READ, MAP_SHARED, copy.get(), 0);
    if (map == MAP_FAILED) {
        Fail(failure, FailureKind::Unexpected, u"the copy cannot be mapped");
        return std::nullopt;
    }
    return SealedFile(copy.release(), map, static_cast<std::size_t>(size));
}

SealedFile::SealedFile(SealedFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), map_(std::exchange(other.map_, nullptr)),
      size_(std::exchange(other.size_, 0)) {}

SealedFile& SealedFile::operator=(SealedFile&& other) noexcept {
    if (this != &other) {
        Release();
        fd_ = std::exchange(other.fd_, -1);
        map_ = std::exchange(other.map_, nullptr);
        size_ = std::exchange(other.size_, 0);
    }
    return *this;
}

SealedFile::~SealedFile() {
    Release();
}

void SealedFile::Release() noexcept {
    if (map_ != nullptr) {
        munmap(map_, size_);
        map_ = nullptr;
    }
    if (fd_ >= 0) {
        close(fd_);
        fd_ = -1;
    }
    size_ = 0;
}

std::span<const std::uint8_t> SealedFile::Bytes() const {
    return {static_cast<const std::uint8_t*>(map_), size_};
}

std::string SealedFile::ExecPath() const {
    // The descriptor is close-on-exec: a started process still has it while the system opens
    // the program at this path, and loses it once the program runs.
    return "/proc/self/fd/" + std::to_string(fd_);
}

} // namespace KorvelSoft::Update
