// SPDX-License-Identifier: GPL-3.0-or-later
// Draws the login dialog's "扫码登陆" tab with the sandbox's code scanned and waiting for the
// phone's confirmation, and its "导入Cookie" tab, and saves the pictures:
//   login_tabs_shot QR.png COOKIE.png
// (on the offscreen platform unless another one is set).
#include "LoginFixture.h"

#include "support/InProcessSandbox.h"
#include "ui/FormFont.h"

#include <QApplication>
#include <QTabWidget>

#include <cstdio>

namespace {

bool Save(QWidget* dialog, const QString& file) {
    QApplication::processEvents();
    if (!dialog->grab().save(file, "PNG")) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(file));
        return false;
    }
    return true;
}

bool ShowsState(TQQLogin& dialog, const QString& state) {
    if (QTest::qWaitFor([&] { return Label6(&dialog)->text() == state; }, 20000)) {
        return true;
    }
    std::fprintf(stderr, "the QR tab says %s\n", qPrintable(Label6(&dialog)->text()));
    return false;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: login_tabs_shot QR.png COOKIE.png\n");
        return 2;
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication application(argc, argv);
    application.setFont(FormFont());
    const QString qrFile = QFileInfo(QString::fromLocal8Bit(argv[1])).absoluteFilePath();
    const QString cookieFile = QFileInfo(QString::fromLocal8Bit(argv[2])).absoluteFilePath();
    // The account file and its key go to a folder of their own.
    QTemporaryDir folder;
    QDir::setCurrent(folder.path());
    qputenv("XDG_CONFIG_HOME", (folder.path() + QStringLiteral("/xdg")).toUtf8());

    InProcessSandbox sandbox;
    LoginTesting::StubHost host;
    KorvelSoft::RecordingMessageSink messages;
    KorvelSoft::Settings settings = sandbox.Settings();
    settings.helpPageAddress.clear();

    bool saved = false;
    {
        TQQLogin dialog(host, settings, messages, nullptr, false);
        dialog.show();
        PageControl1(&dialog)->setCurrentWidget(TabSheet3(&dialog));
        if (ShowsState(dialog, QStringLiteral("请用手机QQ扫描二维码")) &&
            sandbox.Post("/sandbox/qr?do=scan&uin=10001") == 200 &&
            ShowsState(dialog, QStringLiteral("已扫描，请在手机上确认")) && Save(&dialog, qrFile)) {
            PageControl1(&dialog)->setCurrentWidget(TabSheet4(&dialog));
            Memo1(&dialog)->setFocus();
            saved = Save(&dialog, cookieFile);
        }
    }
    // The stopped poll's worker ends before the sandbox goes.
    while (LoginController::RunningWorkers() > 0) {
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return saved ? 0 : 1;
}
