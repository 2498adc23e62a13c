// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/DataFolder.h"

#include "platform/Files.h"
#include "platform/Text.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace KorvelSoft {

namespace {

// Only a value starting with "/" counts, so a null pointer (the variable is unset) and any
// relative value are both refused.
bool IsAbsolute(const char* path) {
    return path != nullptr && path[0] == '/';
}

} // namespace

std::optional<std::string> UserDataFolder() {
    // XDG_DATA_HOME is tried before HOME; with XDG_DATA_HOME set to "/srv/d", the folder is
    // "/srv/d/korvel", whatever HOME holds.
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
    // The folder is made before chdir is tried; errno is read after whichever call failed, so the
    // text gives that call's reason.
    if (!MakeFolders(*folder) || ::chdir(folder->c_str()) != 0) {
        return Fail(
            &failure, FailureKind::Unwritable,
            Utf8ToUtf16("Cannot use the data folder " + *folder + ": " + std::strerror(errno)));
    }
    return true;
}

} // namespace KorvelSoft
