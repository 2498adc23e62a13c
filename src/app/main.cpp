// SPDX-License-Identifier: GPL-3.0-or-later
// The program: the application object, the main window, the start-up login, the message loop.
#include "app/MainForm.h"
#include "app/ProgramHooks.h"
#include "app/QtMessageSink.h"
#include "korvel/BuildSettings.h"
#include "platform/DataFolder.h"
#include "platform/Process.h"
#include "platform/Text.h"
#include "ui/Startup.h"
#include "update/Updateexe.h"

#include <QApplication>
#include <QPointer>

#include <cstdio>
#include <cstring>
#include <exception>

namespace {

constexpr const char* Usage =
    "usage: korvel [--data-folder] [Qt options]\n"
    "\n"
    "Opens the assistant's window. Saved accounts are kept in Config/main.xml below the\n"
    "current folder.\n"
    "\n"
    "  --data-folder  work in the player's data folder, $XDG_DATA_HOME/korvel\n"
    "                 (~/.local/share/korvel), created when missing; the desktop menu's\n"
    "                 entry and the daily timer use it, so they share the saved accounts\n"
    "  --help         show this text\n"
    "  --version      show the program's version\n";

// The FileVersion of the running executable's own version resource, which is what the update
// check compares; the build's version when the resource cannot be read.
std::string VersionOfThisProgram() {
    const std::u16string version = GetVersionInfoValue(u"/proc/self/exe", u"FileVersion");
    return version.empty() ? std::string(KorvelSoft::Build::ProgramVersion)
                           : KorvelSoft::Utf16ToUtf8(version);
}

} // namespace

int main(int argc, char* argv[]) {
    // The process holds password hashes and sessions: no core dump may keep them. It stays
    // dumpable for the user's own processes, because the updater it starts reads which program
    // to replace from /proc/<its parent>/exe, which a process that is not dumpable keeps from
    // them.
    KorvelSoft::ForbidCoreDumps();
    bool dataFolder = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0) {
            std::fputs(Usage, stdout);
            return 0;
        }
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("korvel %s\n", VersionOfThisProgram().c_str());
            return 0;
        }
        if (std::strcmp(argv[i], "--data-folder") == 0) {
            dataFolder = true;
        }
    }
    KorvelSoft::Failure folderFailure;
    const bool inFolder = !dataFolder || KorvelSoft::EnterUserDataFolder(folderFailure);

    QApplication application(argc, argv);
    QtMessageSink messages;
    if (!inFolder) {
        messages.Show({u"错误", folderFailure.text, KorvelSoft::MessageIcon::Error, nullptr});
        return 1;
    }
    const KorvelSoft::Settings settings = KorvelSoft::Settings::FromBuild();
    QPointer<TMainDialog> window;
    try {
        SetUpApplication(application);

        window = new TMainDialog(settings, messages, ProgramHooks(settings, messages));
        window->show();
        window->StartupLogin();
        // Closing the window frees it, which ends the loop.
        application.exec();
    } catch (...) {
        ShowException(messages, std::current_exception());
    }
    delete window.data();
    return 0;
}
