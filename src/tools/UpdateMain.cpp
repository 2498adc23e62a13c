// korvel-update: the updater that the program's update check starts (tools/Updater.h).
//
//   korvel-update PRODUCT-ID GROUP-ID CURRENT LATEST PRODUCT-NAME PROGRAM-FILE CATALOGUE
//
// The update check runs it as Config/AutoUpdate.exe, which is then the first of the eight
// fields (argv[0]). It works in the current folder, the program's, where it writes
// Logs/update.log.
#include "tools/Updater.h"

int main(int argc, char** argv) {
    KorvelSoft::Update::UpdaterEnvironment env;
    env.settings = KorvelSoft::Settings::FromBuild();
    return KorvelSoft::Update::RunUpdater({argv, argv + argc}, env);
}
