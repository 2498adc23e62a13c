// The program: the application object, the main window, the start-up login, the message loop.
#include "app/MainForm.h"
#include "app/ProgramHooks.h"
#include "app/QtMessageSink.h"
#include "ui/Startup.h"

#include <QApplication>
#include <QPointer>

#include <exception>

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    QtMessageSink messages;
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
