// SPDX-License-Identifier: GPL-3.0-or-later
// korvel-daily: the daily round of every saved account, without a window (see --help).
#include "daily/Program.h"
#include "platform/Process.h"
#include "platform/Translate.h"

#include <iostream>
#include <unistd.h>

int main(int argc, char** argv) {
    // The process holds password hashes and sessions: no core dump may keep them, and no other
    // process may read them from its memory.
    KorvelSoft::MakeUndumpable();
    KorvelSoft::SetUpTranslations();
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    KorvelSoft::Daily::Console console{std::cout, std::cerr, STDIN_FILENO};
    console.statusLine = isatty(STDOUT_FILENO) == 1 && isatty(STDERR_FILENO) == 1;
    return KorvelSoft::Daily::Main(arguments, KorvelSoft::Settings::FromBuild(), console);
}
