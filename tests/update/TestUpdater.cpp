// SPDX-License-Identifier: GPL-3.0-or-later
// korvel-update as the tests build it: the same updater, with the trust anchors and publisher
// of the native fixtures instead of the program's settings, and a shorter watch of the new
// program's start.
#include "tools/Updater.h"

int main(int argc, char** argv) {
    KorvelSoft::Update::UpdaterEnvironment env;
    env.settings.updaterPublisher = KORVEL_NATIVE_PUBLISHER;
    env.settings.updaterTrustAnchors = KORVEL_NATIVE_ANCHORS;
    env.startWatchMs = 500;
    return KorvelSoft::Update::RunUpdater({argv, argv + argc}, env);
}
