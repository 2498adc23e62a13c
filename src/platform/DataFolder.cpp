#include "platform/DataFolder.h"

#include "platform/Public.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace KorvelSoft {

namespace {

bool IsAbsolute(const char* path) {
    return path != nullptr && path[0] == '/';
}

// Makes every missing folder of path, the parents readable by others as mkdir -p would, the
// last one for the user alone: it holds the protected password hashes and the logs.
bool MakeFolders(const std::string& path) {
    for (std::size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
        const bool last = slash == std::string::npos;
        const std::string part = last ? path : path.substr(0, slash);
        if (::mkdir(part.c_str(), last ? 0700 : 0755) != 0 && errno != EEXIST) {
            return false;
        }
        if (last) {
            break;
        }
    }
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

} // namespace

std::optional<std::string> UserDataFolder() {
    if (const char* data = std::getenv("XDG_DATA_HOME"); IsAbsolute(data)) {
        return std::string(data) + "/korvel";
    }
    if (const char* home = std::getenv("HOME"); IsAbsolute(home)) {
        return std::string(home) + "/.local/share/korvel";
    }
    return std::nullopt;
}

bool EnterUserDataFolder(Failure& failure) {
    const std::optional<std::string> folder = UserDataFolder();
    if (!folder) {
        return Fail(
            &failure, FailureKind::NotFound,
            u"The data folder is unknown: neither XDG_DATA_HOME nor HOME is an absolute path");
    }
    if (!MakeFolders(*folder) || ::chdir(folder->c_str()) != 0) {
        return Fail(
            &failure, FailureKind::Unwritable,
            Utf8ToUtf16("Cannot use the data folder " + *folder + ": " + std::strerror(errno)));
    }
    return true;
}

} // namespace KorvelSoft
