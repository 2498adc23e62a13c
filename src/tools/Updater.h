// SPDX-License-Identifier: GPL-3.0-or-later
// The updater, korvel-update: started by the program's update check with the eight-field
// command line, it fetches the catalogue, downloads the new program, checks its native
// signature, its version and that it is the same product as the installed file (ProductName and
// OriginalFilename), waits for the program that started it to end, replaces that program's file
// and starts the new one. Only a newer version than the installed one is installed, and only in
// a folder that is the user's own. Whatever goes wrong, the installed program stays as it was
// and one line says why in the update log.
#pragma once

#include "platform/Settings.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace KorvelSoft::Update {

// The command line the update check gives the updater, its eight fields in order.
struct UpdaterRequest {
    std::string updaterFile; // the first field, the updater's own argv[0]
    int productId = 0;
    int groupId = 0;
    std::string currentVersion;
    std::string latestVersion;
    std::string productName;     // UTF-8 (the command line carries the ANSI code page)
    std::string programFileName; // UTF-8, the file name of the program, no folder
    std::string catalogueAddress;
};

// Reads the argument vector (argv[0] included). None unless it holds exactly the eight fields,
// with decimal product and group ids and texts that convert from the ANSI code page.
std::optional<UpdaterRequest> ParseUpdaterCommandLine(const std::vector<std::string>& arguments);

// The new program's download address in a catalogue: the "Source" attribute of
// "Product[@Id='<productId>']/Groups/Group[@Id='<groupId>']/Update" below the document's second
// top-level node (the root element after the XML declaration), as the update check reads the
// updater's. Empty when the document does not parse or the element or attribute is missing.
std::string ProgramSourceOfCatalogue(std::string_view xml, int productId, int groupId);

// A running program: its process and the path of the file it runs.
struct RunningProgram {
    pid_t pid = 0;
    std::string path;
};

// The program that started this process: the parent process and the file it runs
// (/proc/<pid>/exe). None when that cannot be read, or the file is no longer there.
std::optional<RunningProgram> ParentProgram();

struct UpdaterEnvironment {
    Settings settings; // updaterPublisher, updaterTrustAnchors

    long connectTimeoutMs = 10000;
    long catalogueTimeoutMs = 30000;  // the catalogue's attempts together
    long downloadTimeoutMs = 600000;  // the new program's attempts together
    long maxCatalogueBytes = 1 << 20; // a larger catalogue is a failed fetch
    long maxProgramBytes = 256L << 20;
    // How long the new program is watched after its start: ending within it, whatever its
    // status, counts as not started.
    long startWatchMs = 2000;

    // Relative to the current folder, which is the program's (the update check's) own.
    std::string logFile = "Logs/update.log";
    // The version the player was last told is available through the package.
    std::string packageNoticeFile = "Config/update-package-notice";

    // Finds the program to replace; empty: ParentProgram.
    std::function<std::optional<RunningProgram>()> findProgram;
    // Returns once that program has ended; empty: waits until this process's parent changes.
    std::function<void(const RunningProgram&)> waitForEnd;
};

// The whole update for the argument vector (argv[0] included). Returns the exit status: 0 when
// the new program was installed and started, or when the player was told to update through
// the package; 1 when anything failed, the program then left as it was. Never throws.
int RunUpdater(const std::vector<std::string>& arguments, const UpdaterEnvironment& env) noexcept;

} // namespace KorvelSoft::Update
