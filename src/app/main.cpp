// The program: the application object, the main window, the start-up login, the message loop.
#include "app/MainForm.h"
#include "app/ProgramVersion.h"
#include "app/QtMessageSink.h"
#include "app/Startup.h"
#include "login/QQLogin.h"
#include "update/Updateexe.h"

#include <QApplication>
#include <QCoreApplication>
#include <QPointer>
#include <QString>

#include <exception>

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    QtMessageSink messages;
    const KorvelSoft::Settings settings = KorvelSoft::Settings::FromBuild();
    QPointer<TMainDialog> window;
    try {
        application.setApplicationDisplayName(
            QString::fromStdU16String(std::u16string(ApplicationTitle)));
        application.setFont(FormFont());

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
        window = new TMainDialog(settings, messages, std::move(hooks));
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
