// SPDX-License-Identifier: GPL-3.0-or-later
// Starting another program: an executable and its argument vector handed to the system as they
// are, never to a shell, so no argument text can become a command of its own.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace KorvelSoft {

// Starts the executable at path (relative paths are taken from the current directory, the
// search path is not used) with arguments as its argument vector, arguments[0] included, and
// the program's environment. Does not wait for it: a thread of its own collects the process
// when it ends, so no zombie is left behind. True when the process was created. Never throws.
bool StartProcess(const std::string& path, const std::vector<std::string>& arguments) noexcept;

// Runs a program found on the search path (a name without "/") or at a path, with arguments as
// its argument vector (arguments[0] is the program's name), never through a shell, and waits
// for it. Its exit status (128 + the signal for one ended by a signal); none when it could not
// be started, e.g. because it is not installed. Never throws.
std::optional<int> RunProgram(const std::vector<std::string>& arguments) noexcept;

// For the programs that hold a password hash or a session, first thing in their main.
// Makes this process leave no core dump, whatever ends it: the system writes none above the
// size limit of 0 set here, and the programs it starts begin with that limit too (they may
// raise it up to the unchanged hard limit).
void ForbidCoreDumps() noexcept;
// Makes this process not dumpable: no core dump at all, and no other process of the user may
// attach to it or read its memory or its entries in /proc (such as /proc/PID/exe). Not for a
// program whose children read those entries of their parent.
void MakeUndumpable() noexcept;

} // namespace KorvelSoft
