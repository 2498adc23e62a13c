// SPDX-License-Identifier: GPL-3.0-or-later
// The player's data folder, where the programs keep Config/ and Logs/ when they are started
// from the desktop menu or the system's timer: "$XDG_DATA_HOME/korvel", or
// "~/.local/share/korvel" when XDG_DATA_HOME is unset or not an absolute path. Started from a
// terminal without asking for it, the programs use the current folder instead.
#pragma once

#include "platform/Failure.h"

#include <optional>
#include <string>

namespace KorvelSoft {

// The folder's path, from XDG_DATA_HOME or HOME; none when neither gives an absolute path.
std::optional<std::string> UserDataFolder();

// Creates the folder when it is missing (and its missing parents, each for the user alone, as
// the XDG base directory rules ask) and makes it the current folder. False, with failure holding
// why, when it cannot.
bool EnterUserDataFolder(Failure& failure);

} // namespace KorvelSoft
