// SPDX-License-Identifier: GPL-3.0-or-later
// Draws the main window of 10001 after the menu's daily round against the sandbox, with the
// menu "操作" open over it, and saves it as a PNG file:
//   e2e_daily_screenshot <window.png>
// Runs on the offscreen platform unless another one is set.
#include "E2eWorld.h"
#include "ui/FormFont.h"

#include <QFileInfo>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>

#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <window.png>\n", argv[0]);
        return 2;
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication application(argc, argv);
    application.setFont(FormFont());
    const QString file = QFileInfo(QString::fromLocal8Bit(argv[1])).absoluteFilePath();
    E2e::World world;
    TMainDialog* window = world.OpenWindow();
    E2e::LoginRun run;
    world.QueueLogin({QStringLiteral("10001"), QStringLiteral("abc123"), false, {}}, run);
    window->StartupLogin();
    if (!run.finished || !run.failure.isEmpty()) {
        std::fprintf(stderr, "the login failed: %s\n", qPrintable(run.failure));
        return 1;
    }
    window->Daily->trigger();
    QApplication::processEvents();

    // The open menu is a window of its own: drawn onto the main window where it opens.
    QMenu* menu = window->menuBar()->findChild<QMenu*>(QStringLiteral("N1"));
    if (menu == nullptr) {
        std::fprintf(stderr, "no menu\n");
        return 1;
    }
    const QRect item = window->menuBar()->actionGeometry(menu->menuAction());
    const QPoint at = window->menuBar()->mapTo(window, item.bottomLeft());
    window->menuBar()->setActiveAction(menu->menuAction());
    menu->setActiveAction(window->Daily);
    QApplication::processEvents();
    QPixmap full = window->grab();
    QPainter painter(&full);
    painter.drawPixmap(at, menu->grab());
    painter.end();
    if (!full.save(file, "PNG")) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(file));
        return 1;
    }
    return 0;
}
