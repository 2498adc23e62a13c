// SPDX-License-Identifier: GPL-3.0-or-later
// Draws the login dialog as it looks with a captcha to fetch, against the local login service,
// and saves the picture: login_dialog_shot OUTPUT.png (run with QT_QPA_PLATFORM=offscreen).
#include "LoginFixture.h"

#include "ui/Widgets.h"

#include <QApplication>
#include <QElapsedTimer>

#include <cstdio>

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: login_dialog_shot OUTPUT.png\n");
        return 2;
    }
    const QString output = QFileInfo(QString::fromLocal8Bit(argv[1])).absoluteFilePath();
    QTemporaryDir folder;
    QDir::setCurrent(folder.path());
    qputenv("XDG_CONFIG_HOME", (folder.path() + QStringLiteral("/xdg")).toUtf8());

    LoginTesting::LoginService service;
    service.SetVerifyField("vc0123");
    LoginTesting::StubHost host;
    KorvelSoft::RecordingMessageSink messages;
    const KorvelSoft::Settings settings = service.Settings();
    {
        // One saved account with a remembered password, offered as the last login.
        AccountFile file{KorvelSoft::DataProtector()};
        QDir().mkpath(QStringLiteral("Config"));
        file.Remember(u"10001", LoginTesting::Abc123Hash);
        KorvelSoft::Failure failure;
        file.SaveFile("Config/main.xml", failure);
    }

    auto* dialog = new TQQLogin(host, settings, messages, nullptr, true);
    dialog->show();
    QElapsedTimer waited;
    waited.start();
    while ((Image1(dialog)->pixmap().isNull() || LoginController::RunningWorkers() > 0) &&
           waited.elapsed() < 10000) {
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    const bool saved = dialog->grab().save(output);
    delete dialog;
    while (LoginController::RunningWorkers() > 0) {
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return saved ? 0 : 1;
}
