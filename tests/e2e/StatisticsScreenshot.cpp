// SPDX-License-Identifier: GPL-3.0-or-later
// Draws the statistics dialog of 10001 with a month of the sandbox's rounds and today's round run
// from the menu, and saves it as a PNG file:
//   e2e_statistics_screenshot <dialog.png>
// Runs on the offscreen platform unless another one is set (xcb under xvfb-run for the README).
#include "E2eWorld.h"
#include "HistoryFill.h"
#include "app/Statistics.h"
#include "app/TaskSettings.h"
#include "ui/FormFont.h"

#include <QDateTime>
#include <QFileInfo>

#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <dialog.png>\n", argv[0]);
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
    std::string error;
    const int filled = KorvelSoft::Sandbox::FillHistory(
        KorvelSoft::Sandbox::LoadWorld(KorvelSoft::Sandbox::DefaultWorldFile()),
        KorvelSoft::History::HistoryPathFor(AccountFilePath()), QDateTime::currentSecsSinceEpoch(),
        TStatistics::Days, error);
    if (filled < 0) {
        std::fprintf(stderr, "the history could not be filled: %s\n", error.c_str());
        return 1;
    }
    E2e::LoginRun run;
    world.QueueLogin({QStringLiteral("10001"), QStringLiteral("abc123"), false, {}}, run);
    window->StartupLogin();
    if (!run.finished || !run.failure.isEmpty()) {
        std::fprintf(stderr, "the login failed: %s\n", qPrintable(run.failure));
        return 1;
    }
    window->Daily->trigger();
    window->Statistics->trigger();
    auto* dialog = window->findChild<TStatistics*>(QStringLiteral("Statistics"));
    if (dialog == nullptr) {
        std::fprintf(stderr, "no statistics dialog\n");
        return 1;
    }
    for (int i = 0; i < 10; ++i) {
        QApplication::processEvents();
    }
    if (!dialog->grab().save(file, "PNG")) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(file));
        return 1;
    }
    return 0;
}
