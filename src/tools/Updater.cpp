// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/Updater.h"

#include "platform/Files.h"
#include "platform/Process.h"
#include "platform/Text.h"
#include "update/NativeSignature.h"
#include "update/Updateexe.h"
#include "update/VersionInfo.h"

#include <pugixml.hpp>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace KorvelSoft::Update {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// What the updater reports: one line, so that any text from outside (an address, a version)
// is kept on it.
std::string OneLine(std::string text) {
    for (char& c : text) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
            c = ' ';
        }
    }
    return text;
}

// Appends "YYYY-MM-DD hh:mm:ss text" and a line break to the log file, creating its folder.
void Log(const std::string& file, const std::string& text) {
    std::error_code ignored;
    const fs::path path(file);
    if (path.has_parent_path()) {
        fs::create_directories(path.parent_path(), ignored);
    }
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    char stamp[32] = "";
    if (localtime_r(&now, &local) != nullptr) {
        std::strftime(stamp, sizeof(stamp), "%Y-%m-%d %H:%M:%S ", &local);
    }
    const std::string line = stamp + OneLine(text) + "\n";
    const int fd = open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY, 0644);
    if (fd < 0) {
        return;
    }
    // One write of the whole line, so lines of two updaters never interleave.
    while (write(fd, line.data(), line.size()) < 0 && errno == EINTR) {
    }
    close(fd);
}

std::optional<int> ParseId(const std::string& text) {
    int value = 0;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    if (text.empty() || error != std::errc() || stop != end) {
        return std::nullopt;
    }
    return value;
}

// ANSI code page text to UTF-8; none when it does not convert.
std::optional<std::string> FromAnsi(const std::string& text) {
    const std::u16string wide = AnsiToUtf16(text);
    if (wide.empty() && !text.empty()) {
        return std::nullopt;
    }
    return Utf16ToUtf8(wide);
}

// How a folder takes a new file.
enum class FolderAccess { Writable, NotWritable, Failed };

// Tries what the replacement will do: create a file in the folder. The player's permission is
// what counts (a package's folder belongs to root), so it is tried rather than read off the
// folder's mode bits.
FolderAccess ProbeFolder(const std::string& folder) {
    std::string probe = folder + "/.korvel-update-probe-XXXXXX";
    const int fd = mkostemp(probe.data(), O_CLOEXEC);
    if (fd < 0) {
        return errno == EACCES || errno == EPERM || errno == EROFS ? FolderAccess::NotWritable
                                                                   : FolderAccess::Failed;
    }
    close(fd);
    unlink(probe.c_str());
    return FolderAccess::Writable;
}

// The desktop notice, when notify-send is installed (the freedesktop notification service's
// command). Arguments go to it as they are, never through a shell, and after "--", so that a
// title beginning with "-" is no option.
void Notify(const std::string& title, const std::string& body) {
    // Not installed: the log line is the notice.
    RunProgram({"notify-send", "--app-name=korvel-update", "--", title, body});
}

// The start of a small file (a marker, the trust anchors), at most limit bytes; empty text
// when it cannot be read.
std::string ReadSmallFile(const std::string& path, std::size_t limit) {
    std::string text;
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        return text;
    }
    char buffer[4096];
    while (text.size() < limit) {
        const ssize_t got = read(fd, buffer, std::min(sizeof(buffer), limit - text.size()));
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            break;
        }
        text.append(buffer, static_cast<std::size_t>(got));
    }
    close(fd);
    return text;
}

std::string SystemError(const std::string& what) {
    return what + ": " + std::strerror(errno);
}

// Puts bytes in place of the program file at path, keeping the file that was there as
// path + ".old". The new file is written and synced beside the program first, the old one is
// linked to its ".old" name, and only then is the new one renamed over the program: at every
// moment the path names a whole program, the old or the new. None when it is done; otherwise
// what failed, with nothing changed.
std::optional<std::string> Replace(const std::string& path, std::span<const std::uint8_t> bytes) {
    struct stat old {};
    if (stat(path.c_str(), &old) != 0) {
        return SystemError("the program file cannot be read");
    }
    const fs::path program(path);
    const std::string folder = program.parent_path().string();
    const std::string name = program.filename().string();
    std::string temporary = folder + "/." + name + ".new-XXXXXX";
    const int fd = mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) {
        return SystemError("the new program cannot be written");
    }
    bool ok =
        WriteAll(fd, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size())) &&
        fchmod(fd, old.st_mode & 07777) == 0 && fsync(fd) == 0;
    ok = close(fd) == 0 && ok;
    if (!ok) {
        const std::string error = SystemError("the new program cannot be written");
        unlink(temporary.c_str());
        return error;
    }
    // The ".old" name is replaced in one step as well: a link under a name of our own first.
    const std::string kept = folder + "/." + name + ".old-" + std::to_string(getpid());
    unlink(kept.c_str());
    if (link(path.c_str(), kept.c_str()) != 0 ||
        rename(kept.c_str(), (path + ".old").c_str()) != 0) {
        const std::string error = SystemError("the old program cannot be kept");
        unlink(kept.c_str());
        unlink(temporary.c_str());
        return error;
    }
    if (rename(temporary.c_str(), path.c_str()) != 0) {
        const std::string error = SystemError("the program file cannot be replaced");
        unlink(temporary.c_str());
        unlink((path + ".old").c_str());
        return error;
    }
    const int directory = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (directory >= 0) {
        fsync(directory);
        close(directory);
    }
    return std::nullopt;
}

// Starts the program at path with no arguments but its name (the program takes none) and
// watches it for watchMs. Its process; none when it could not be started, or ended within that
// time, whatever its status.
std::optional<pid_t> StartAndWatch(const std::string& path, long watchMs) {
    std::string name = path;
    char* argv[] = {name.data(), nullptr};
    pid_t pid = -1;
    if (posix_spawn(&pid, path.c_str(), nullptr, nullptr, argv, environ) != 0) {
        return std::nullopt;
    }
    const auto deadline = Clock::now() + std::chrono::milliseconds(watchMs);
    for (;;) {
        int status = 0;
        const pid_t ended = waitpid(pid, &status, WNOHANG);
        if (ended == pid) {
            // A program that ends this soon, whatever its status, did not start: ours runs
            // until the player closes it.
            return std::nullopt;
        }
        if (ended < 0 && errno != EINTR) {
            return pid; // not ours to watch any more; it was started
        }
        if (Clock::now() >= deadline) {
            return pid; // still running: started; it goes on after we end
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

// A value of the version resource of the file at path, as UTF-8.
std::string VersionValue(const std::string& path, std::u16string_view key) {
    return Utf16ToUtf8(GetVersionInfoValue(Utf8ToUtf16(path), key));
}

// A text from a version resource or the command line as the log shows it.
std::string Shown(const std::string& text) {
    return text.empty() ? "(none)" : "\"" + text + "\"";
}

// Why the program's folder is not one to replace a program in: another user owns it, or others
// may write it. None when it is the user's own.
std::optional<std::string> CheckFolderOwner(const std::string& folder) {
    struct stat info {};
    if (stat(folder.c_str(), &info) != 0) {
        return SystemError("the folder " + folder + " cannot be read");
    }
    if (info.st_uid != geteuid()) {
        return "the folder " + folder + " belongs to another user";
    }
    if ((info.st_mode & S_IWOTH) != 0) {
        return "the folder " + folder + " can be written by others";
    }
    return std::nullopt;
}

// Removes what an updater that ended mid-way left in the program's folder: the new program's
// temporary file, the old program's temporary link and the probe of the folder. The program
// and its ".old" copy stay.
void RemoveTemporaries(const std::string& folder, const std::string& name) {
    const auto ours = [&name](std::string_view entry) {
        const auto suffixed = [&entry](std::string_view prefix, std::size_t length, bool digits) {
            if (!entry.starts_with(prefix) ||
                (length != 0 && entry.size() != prefix.size() + length) ||
                entry.size() == prefix.size()) {
                return false;
            }
            return !digits ||
                   std::all_of(entry.begin() + static_cast<std::ptrdiff_t>(prefix.size()),
                               entry.end(), [](char c) { return c >= '0' && c <= '9'; });
        };
        return suffixed("." + name + ".new-", 6, false) ||
               suffixed("." + name + ".old-", 0, true) ||
               suffixed(".korvel-update-probe-", 6, false);
    };
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        const std::string entry = it->path().filename().string();
        if (ours(entry) && it->symlink_status(error).type() == fs::file_type::regular) {
            unlink(it->path().c_str());
        }
    }
}

void WaitForParentToEnd(const RunningProgram& program) {
    // When the parent ends, this process is handed to another one.
    while (getppid() == program.pid) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

class Update {
public:
    explicit Update(const UpdaterEnvironment& env) : env_(env) {}

    int Run(const std::vector<std::string>& arguments) {
        const auto request = ParseUpdaterCommandLine(arguments);
        if (!request) {
            return Fail("the command line is not the update check's eight fields");
        }
        request_ = *request;
        if (request_.latestVersion.empty()) {
            return Fail("no version of the program was announced");
        }
        const auto program = env_.findProgram ? env_.findProgram() : ParentProgram();
        if (!program) {
            return Fail("the program that started the updater cannot be found");
        }
        // Only the program named on the command line is ever replaced, not whatever else
        // (a shell, say) started the updater.
        const fs::path programPath(program->path);
        if (programPath.filename().string() != request_.programFileName) {
            return Fail("the updater was started by " + program->path + ", not by " +
                        request_.programFileName);
        }
        // The file is the program the command line describes, and the announced version is
        // newer than it.
        installed_.version = VersionValue(program->path, u"FileVersion");
        installed_.productName = VersionValue(program->path, u"ProductName");
        installed_.originalFilename = VersionValue(program->path, u"OriginalFilename");
        if (installed_.version.empty() || installed_.version != request_.currentVersion) {
            return Fail(program->path + " is version " + Shown(installed_.version) +
                        ", not the current " + Shown(request_.currentVersion));
        }
        if (auto refusal = CheckNewer()) {
            return Fail(*refusal);
        }
        const std::string folder = programPath.parent_path().string();
        switch (ProbeFolder(folder)) {
        case FolderAccess::Writable:
            break;
        case FolderAccess::NotWritable:
            return TellThroughPackage(folder);
        case FolderAccess::Failed:
            return Fail(SystemError("the folder " + folder + " cannot be written"));
        }
        // Another user who can write the folder could swap the program under us.
        if (auto refusal = CheckFolderOwner(folder)) {
            return Fail(*refusal);
        }
        RemoveTemporaries(folder, programPath.filename().string());

        const auto catalogue =
            FetchWithRetries(request_.catalogueAddress, env_.settings, env_.connectTimeoutMs,
                             env_.catalogueTimeoutMs, env_.maxCatalogueBytes);
        if (!catalogue) {
            return Fail("the catalogue " + request_.catalogueAddress + " cannot be fetched");
        }
        const std::string source =
            ProgramSourceOfCatalogue(*catalogue, request_.productId, request_.groupId);
        if (source.empty()) {
            return Fail("the catalogue names no program for product " +
                        std::to_string(request_.productId) + ", group " +
                        std::to_string(request_.groupId));
        }
        const auto download = FetchWithRetries(source, env_.settings, env_.connectTimeoutMs,
                                               env_.downloadTimeoutMs, env_.maxProgramBytes);
        if (!download) {
            return Fail("the new program cannot be downloaded from " + source);
        }
        const std::span<const std::uint8_t> bytes(
            reinterpret_cast<const std::uint8_t*>(download->data()), download->size());
        if (auto refusal = CheckProgram(bytes)) {
            return Fail(*refusal);
        }

        if (env_.waitForEnd) {
            env_.waitForEnd(*program);
        } else {
            WaitForParentToEnd(*program);
        }
        if (auto error = Replace(program->path, bytes)) {
            return Fail(*error);
        }
        const std::string kept = program->path + ".old";
        const auto started = StartAndWatch(program->path, env_.startWatchMs);
        if (!started) {
            // Back to the old program, which ran before.
            if (rename(kept.c_str(), program->path.c_str()) != 0) {
                return Fail(SystemError("the new program does not start, and the old one "
                                        "cannot be put back from " +
                                        kept));
            }
            return Fail("the new program does not start; the old one is back");
        }
        unlink(kept.c_str());
        Log(env_.logFile,
            "updated " + program->path + " from " +
                (request_.currentVersion.empty() ? "no version" : request_.currentVersion) +
                " to " + request_.latestVersion + " and started it (process " +
                std::to_string(*started) + ")");
        return 0;
    }

private:
    int Fail(const std::string& why) {
        const std::string to =
            request_.latestVersion.empty() ? std::string() : " to " + request_.latestVersion;
        Log(env_.logFile, "update" + to + " failed, the program is unchanged: " + why);
        return 1;
    }

    // Why the downloaded program is not installed; none when it is what was announced, signed
    // by our publisher.
    std::optional<std::string> CheckProgram(std::span<const std::uint8_t> bytes) const {
        if (bytes.size() < 4 || bytes[0] != 0x7F || bytes[1] != 'E' || bytes[2] != 'L' ||
            bytes[3] != 'F') {
            return "the new program is not an executable of this system";
        }
        // The trust anchors: a PEM file of a few certificates.
        const std::string anchors = ReadSmallFile(env_.settings.updaterTrustAnchors, 1 << 20);
        Failure refused;
        if (!VerifyNativeSignature(bytes, env_.settings.updaterPublisher, anchors, &refused)) {
            return "the new program's signature is refused: " + Utf16ToUtf8(refused.text);
        }
        const auto layout = LocateNativeSignature(bytes);
        const auto block = layout ? Version::FindVersionResource(layout->content) : std::nullopt;
        const std::string version =
            block ? Utf16ToUtf8(Version::ReadVersionValue(*block, u"FileVersion")) : std::string();
        if (version != request_.latestVersion) {
            return "the new program is version " + (version.empty() ? "(none)" : version) +
                   ", not the announced " + request_.latestVersion;
        }
        // The same product as the installed file: a file signed by us that is another of our
        // programs (the updater itself, say) never takes the program's place.
        const std::string product = Utf16ToUtf8(Version::ReadVersionValue(*block, u"ProductName"));
        const std::string original =
            Utf16ToUtf8(Version::ReadVersionValue(*block, u"OriginalFilename"));
        if (product.empty() || product != installed_.productName || original.empty() ||
            original != installed_.originalFilename) {
            return "the new program is " + Shown(product) + " " + Shown(original) +
                   ", another product than the installed " + Shown(installed_.productName) + " " +
                   Shown(installed_.originalFilename);
        }
        return std::nullopt;
    }

    // Why the announced version is not installed over the current one; none when it is newer.
    std::optional<std::string> CheckNewer() const {
        try {
            if (VersionOrder(Utf8ToUtf16(request_.latestVersion),
                             Utf8ToUtf16(request_.currentVersion)) > 0) {
                return std::nullopt;
            }
        } catch (const EConvertError&) {
            return "the version " + request_.latestVersion + " or " + request_.currentVersion +
                   " is not a version number";
        }
        return "the announced version " + request_.latestVersion +
               " is not newer than the current " + request_.currentVersion;
    }

    // The program's folder is not the player's to write (a package install): nothing is
    // replaced, and the player is told once for each announced version.
    int TellThroughPackage(const std::string& folder) {
        if (ReadSmallFile(env_.packageNoticeFile, 256) == request_.latestVersion) {
            return 0;
        }
        const std::string product =
            request_.productName.empty() ? request_.programFileName : request_.productName;
        Notify(product, "新版本 " + request_.latestVersion + " 已发布，请通过软件包更新。");
        Log(env_.logFile, product + " " + request_.latestVersion +
                              " is available through the package; nothing was replaced, the "
                              "folder " +
                              folder + " is not writable");
        std::error_code ignored;
        const fs::path marker(env_.packageNoticeFile);
        if (marker.has_parent_path()) {
            fs::create_directories(marker.parent_path(), ignored);
        }
        const int fd = open(env_.packageNoticeFile.c_str(),
                            O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOCTTY, 0644);
        if (fd >= 0) {
            WriteAll(fd, request_.latestVersion);
            close(fd);
        }
        return 0;
    }

    // The version resource of the program to replace, read before anything is fetched.
    struct Installed {
        std::string version;
        std::string productName;
        std::string originalFilename;
    };

    const UpdaterEnvironment& env_;
    UpdaterRequest request_;
    Installed installed_;
};

} // namespace

std::optional<UpdaterRequest> ParseUpdaterCommandLine(const std::vector<std::string>& arguments) {
    if (arguments.size() != 8) {
        return std::nullopt;
    }
    UpdaterRequest request;
    request.updaterFile = arguments[0];
    const auto product = ParseId(arguments[1]);
    const auto group = ParseId(arguments[2]);
    const auto productName = FromAnsi(arguments[5]);
    const auto programFileName = FromAnsi(arguments[6]);
    if (!product || !group || !productName || !programFileName) {
        return std::nullopt;
    }
    request.productId = *product;
    request.groupId = *group;
    request.currentVersion = arguments[3];
    request.latestVersion = arguments[4];
    request.productName = *productName;
    request.programFileName = *programFileName;
    request.catalogueAddress = arguments[7];
    return request;
}

std::string ProgramSourceOfCatalogue(std::string_view xml, int productId, int groupId) {
    try {
        pugi::xml_document document;
        if (!document.load_buffer(xml.data(), xml.size(),
                                  pugi::parse_default | pugi::parse_declaration)) {
            return {};
        }
        // The second top-level node: the root element after the XML declaration.
        const pugi::xml_node root = document.first_child().next_sibling();
        if (!root) {
            return {};
        }
        // The ids are numbers, so the path cannot be changed by them.
        const std::string path = "Product[@Id='" + std::to_string(productId) +
                                 "']/Groups/Group[@Id='" + std::to_string(groupId) + "']/Update";
        return root.select_node(path.c_str()).node().attribute("Source").value();
    } catch (...) {
        return {};
    }
}

std::optional<RunningProgram> ParentProgram() {
    RunningProgram program;
    program.pid = getppid();
    const std::string link = "/proc/" + std::to_string(program.pid) + "/exe";
    char target[PATH_MAX];
    const ssize_t length = readlink(link.c_str(), target, sizeof(target) - 1);
    if (length <= 0) {
        return std::nullopt;
    }
    program.path.assign(target, static_cast<std::size_t>(length));
    // A file replaced or removed since the program started is shown with this suffix.
    struct stat info {};
    if (program.path.ends_with(" (deleted)") || program.path.front() != '/' ||
        stat(program.path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
        return std::nullopt;
    }
    return program;
}

int RunUpdater(const std::vector<std::string>& arguments, const UpdaterEnvironment& env) noexcept {
    try {
        return Update(env).Run(arguments);
    } catch (...) {
        // Only memory exhaustion can get here.
        try {
            Log(env.logFile, "update failed, the program is unchanged: out of memory");
        } catch (...) {
        }
        return 1;
    }
}

} // namespace KorvelSoft::Update
