// SPDX-License-Identifier: GPL-3.0-or-later
// korvel-update: the updater that the program's update check starts (tools/Updater.h).
//
//   korvel-update PRODUCT-ID GROUP-ID CURRENT LATEST PRODUCT-NAME PROGRAM-FILE CATALOGUE
//
// The update check runs it as Config/AutoUpdate.exe, which is then the first of the eight
// fields (argv[0]). It works in the current folder, the program's, where it writes
// Logs/update.log.
#include "korvel/BuildSettings.h"
#include "tools/Updater.h"

#include <cstdio>
#include <cstring>

namespace {

constexpr const char* Help =
    "usage: korvel-update PRODUCT-ID GROUP-ID CURRENT LATEST PRODUCT-NAME PROGRAM-FILE "
    "CATALOGUE\n"
    "\n"
    "The updater the assistant's update check starts; it is not meant to be run by hand.\n"
    "It fetches the catalogue, downloads the new program, checks its signature and version,\n"
    "waits for the program that started it to end, replaces that program's file (keeping the\n"
    "old one until the new one has started) and starts the new version. Any failure leaves\n"
    "the program as it was and writes one line to Logs/update.log in the current folder.\n"
    "\n"
    "  --help     show this text\n"
    "  --version  show the updater's version\n";

} // namespace

int main(int argc, char** argv) {
    // Only as the sole argument: the eight fields of an update never are one of these.
    if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
        std::fputs(Help, stdout);
        return 0;
    }
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("korvel-update %.*s\n",
                    static_cast<int>(KorvelSoft::Build::ProgramVersion.size()),
                    KorvelSoft::Build::ProgramVersion.data());
        return 0;
    }
    KorvelSoft::Update::UpdaterEnvironment env;
    env.settings = KorvelSoft::Settings::FromBuild();
    return KorvelSoft::Update::RunUpdater({argv, argv + argc}, env);
}
