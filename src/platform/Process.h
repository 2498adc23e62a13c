// Starting another program: an executable and its argument vector handed to the system as they
// are, never to a shell, so no argument text can become a command of its own.
#pragma once

#include <string>
#include <vector>

namespace KorvelSoft {

// Starts the executable at path (relative paths are taken from the current directory, the
// search path is not used) with arguments as its argument vector, arguments[0] included, and
// the program's environment. Does not wait for it: a thread of its own collects the process
// when it ends, so no zombie is left behind. True when the process was created. Never throws.
bool StartProcess(const std::string& path, const std::vector<std::string>& arguments) noexcept;

} // namespace KorvelSoft
