// SPDX-License-Identifier: GPL-3.0-or-later
// Feeds arbitrary command lines to korvel-daily's option reader, and arbitrary file names to the
// reader of its log files' dates: the arguments are the input split at NUL bytes, the file name
// the whole input. Neither may crash or raise; a date read back must be a real day.
#include "daily/DailyLog.h"
#include "daily/Program.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    std::vector<std::string> arguments;
    std::size_t start = 0;
    for (std::size_t nul = input.find('\0'); nul != std::string::npos;
         nul = input.find('\0', start)) {
        arguments.push_back(input.substr(start, nul - start));
        start = nul + 1;
    }
    arguments.push_back(input.substr(start));
    std::string error;
    const auto options = KorvelSoft::Daily::ParseArguments(arguments, error);
    if (options &&
        ((options->potions && (*options->potions < 0 || *options->potions > 99)) ||
         options->jobs < 1 || options->jobs > 8 || (options->tasks && options->tasks->none()))) {
        __builtin_trap();
    }
    if (!options && error.empty()) {
        __builtin_trap();
    }
    const auto day = KorvelSoft::DayOfLogName(input);
    if (day && *day < 0) {
        __builtin_trap();
    }
    return 0;
}
