#include "app/ProgramHooks.h"

#include "app/ProgramVersion.h"
#include "login/QQLogin.h"
#include "update/Updateexe.h"

#include <QCoreApplication>

TMainDialog::Hooks ProgramHooks(const KorvelSoft::Settings& settings,
                                KorvelSoft::MessageSink& messages) {
    TMainDialog::Hooks hooks;
    hooks.ProgramVersion = ProgramFileVersion;
    // The start-up login offers the account used last; the menu's login does not.
    hooks.StartupLogin = [&settings, &messages](TMainDialog& w) {
        RunLoginDialog(w, settings, messages, true);
    };
    hooks.Login = [&settings, &messages](TMainDialog& w) {
        RunLoginDialog(w, settings, messages, false);
    };
    // Once per start, before the window is shown: product 0, group 3, our own executable.
    hooks.UpdateCheck = [&settings] {
        KorvelSoft::Update::UpdateEnvironment environment;
        environment.settings = settings;
        CheckUpdate(0, 3, QCoreApplication::applicationFilePath().toStdU16String(),
                    settings.updateNoticeAddresses, environment);
    };
    return hooks;
}
