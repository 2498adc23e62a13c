// SPDX-License-Identifier: GPL-3.0-or-later
// Stands in for the program in the tests of the whole update path, so that they need no window:
// it starts as the program does (the update check of its own executable, product 0, group 3),
// and stays until it is told to end, as a player's program would. The test builds it twice,
// with an older and a newer version. It takes no arguments, like the program; its settings
// come from the environment the test gives it, which the updater passes on to the new program:
//   KORVEL_TEST_NOTICE   the notice address
// and the trust anchors and publisher of the native fixtures are built in.
// It appends "<FileVersion> <pid>" as a line to "started.txt" in the current folder, runs the
// check, and then waits until a file "quit", or "quit-<FileVersion>" for this version alone, is
// there (at most a minute).
#include "update/Updateexe.h"

#include "platform/Text.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>
#include <unistd.h>

int main() {
    namespace fs = std::filesystem;
    const std::string self = fs::read_symlink("/proc/self/exe").string();
    const std::u16string path = KorvelSoft::Utf8ToUtf16(self);
    const std::string version = KorvelSoft::Utf16ToUtf8(GetVersionInfoValue(path, u"FileVersion"));
    std::ofstream("started.txt", std::ios::app) << version << ' ' << getpid() << '\n';

    KorvelSoft::Update::UpdateEnvironment env;
    env.settings.updaterPublisher = KORVEL_NATIVE_PUBLISHER;
    env.settings.updaterTrustAnchors = KORVEL_NATIVE_ANCHORS;
    const char* notice = std::getenv("KORVEL_TEST_NOTICE");
    CheckUpdate(0, 3, path, {notice != nullptr ? notice : ""}, env);

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (!fs::exists("quit") && !fs::exists("quit-" + version) &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return 0;
}
