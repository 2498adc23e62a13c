// SPDX-License-Identifier: GPL-3.0-or-later
// Draws pictures against the sandbox and saves them as PNG files:
//   e2e_screenshots <window.png> <dialog.png> [<help.png>]
// the main window of 10001 after its gift, its experience, the large potion and a one-click fight,
// the login dialog opened from the menu for 10003 with the sandbox's captcha typed in, and the
// dialog's help tab showing the help page the sandbox serves. Runs on the offscreen platform
// unless another one is set.
#include "E2eWorld.h"
#include "ui/FormFont.h"

#include <QFileInfo>

#include <cstdio>

namespace {

bool Save(const QPixmap& picture, const QString& file) {
    if (picture.isNull() || !picture.save(file, "PNG")) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(file));
        return false;
    }
    return true;
}

bool LogIn(E2e::World& world, E2e::LoginScript script, bool fromMenu) {
    E2e::LoginRun run;
    world.QueueLogin(std::move(script), run);
    if (fromMenu) {
        world.window->Login->trigger();
    } else {
        world.window->StartupLogin();
    }
    if (!run.finished || !run.failure.isEmpty()) {
        std::fprintf(stderr, "the login failed: %s\n", qPrintable(run.failure));
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3 && argc != 4) {
        std::fprintf(stderr, "usage: %s <window.png> <dialog.png> [<help.png>]\n", argv[0]);
        return 2;
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication application(argc, argv);
    application.setFont(FormFont());
    // The world works in a folder of its own: the names given are read from here.
    const QString windowFile = QFileInfo(QString::fromLocal8Bit(argv[1])).absoluteFilePath();
    const QString dialogFile = QFileInfo(QString::fromLocal8Bit(argv[2])).absoluteFilePath();
    const QString helpFile =
        argc == 4 ? QFileInfo(QString::fromLocal8Bit(argv[3])).absoluteFilePath() : QString();
    E2e::World world;
    TMainDialog* window = world.OpenWindow();
    if (!LogIn(world, {QStringLiteral("10001"), QStringLiteral("abc123"), false, {}}, false)) {
        return 1;
    }
    window->Button2Click();
    window->Button3Click();
    window->Button4Click(); // the large potion: a full 80 stamina, eight fights
    window->Button1Click();
    QApplication::processEvents();
    if (!Save(window->grab(), windowFile)) {
        return 1;
    }

    QPixmap dialogPicture;
    E2e::LoginScript captcha{QStringLiteral("10003"), QStringLiteral("captcha1"), true,
                             [&dialogPicture](TQQLogin& dialog) {
                                 QApplication::processEvents();
                                 dialogPicture = dialog.grab();
                             }};
    if (!LogIn(world, std::move(captcha), true) || !Save(dialogPicture, dialogFile)) {
        return 1;
    }
    if (!helpFile.isEmpty()) {
        // The help tab of the menu's dialog, once the page has come.
        QPixmap helpPicture;
        QTimer::singleShot(0, [&helpPicture] {
            QPointer<TQQLogin> dialog = E2e::World::OpenDialog();
            if (!dialog) {
                return;
            }
            CheckBox2(dialog)->setChecked(false);
            PageControl1(dialog)->setCurrentWidget(TabSheet2(dialog));
            WebBrowser1(dialog)->setFocus();
            if (QTest::qWaitFor(
                    [&] { return !dialog || WebBrowser1(dialog)->toPlainText().size() > 100; },
                    E2e::Patience) &&
                dialog) {
                QApplication::processEvents();
                helpPicture = dialog->grab();
                dialog->reject();
            }
        });
        world.window->Login->trigger();
        if (!Save(helpPicture, helpFile)) {
            return 1;
        }
    }
    for (const KorvelSoft::MessageBox& box : world.messages.Shown()) {
        std::fprintf(stderr, "box: %s\n", qPrintable(E2e::Q(box.text)));
    }
    return 0;
}
