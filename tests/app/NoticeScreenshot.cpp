// SPDX-License-Identifier: GPL-3.0-or-later
// Draws the window's "通知设置" after its test button sent a notice through a channel of each
// kind to the sandbox (served in-process on 127.0.0.1) and saves it as a PNG:
// app_notice_screenshot <dialog.png>. Runs on the platform QT_QPA_PLATFORM names (xcb under
// xvfb-run for the README's picture), offscreen when none is set.
#include "app/NoticeSettings.h"

#include "support/InProcessSandbox.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>

using namespace Qt::Literals::StringLiterals;

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <dialog.png>\n", argv[0]);
        return 2;
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication application(argc, argv);
    QTemporaryDir folder;
    qputenv("XDG_CONFIG_HOME", (folder.path() + u"/xdg"_s).toUtf8());
    InProcessSandbox sandbox;
    const QString base = QString::fromStdString(sandbox.Settings().gameServer) + u"/notify/"_s;

    TNoticeSettings dialog((folder.path() + u"/Config/notify.json"_s).toStdString());
    const auto add = [&](const QString& kind, const QStringList& secrets, int level,
                         const QString& accounts) {
        dialog.Kind->setCurrentText(kind);
        dialog.Server->setText(kind == u"webhook"_s ? QString() : base + kind);
        dialog.Level->setCurrentIndex(level);
        dialog.Accounts->setText(accounts);
        for (int i = 0; i < secrets.size(); ++i) {
            dialog.Secrets[static_cast<std::size_t>(i)]->setText(secrets[i]);
        }
        dialog.AddButton->click();
    };
    add(u"pushplus"_s, {u"a1b2c3d4e5f6a7b8"_s}, 0, {});
    add(u"wecom"_s, {u"693a91f6-7aoc-4bc4"_s}, 1, u"10001"_s);
    add(u"bark"_s, {u"invalid"_s}, 0, u"10002"_s);
    add(u"ntfy"_s, {u"korvel-alerts-7f3a"_s}, 2, {});
    add(u"webhook"_s, {base + u"webhook/home"_s}, 1, {});
    dialog.Kind->setCurrentText(u"telegram"_s);
    dialog.show();
    if (!QTest::qWaitForWindowExposed(&dialog)) {
        std::fprintf(stderr, "the dialog was not shown\n");
        return 1;
    }
    dialog.TestButton->click();
    if (!QTest::qWaitFor([&] { return dialog.TestButton->isEnabled(); }, 20000)) {
        std::fprintf(stderr, "the test notices did not come back\n");
        return 1;
    }
    QApplication::processEvents();
    if (!dialog.grab().save(QString::fromLocal8Bit(argv[1]), "PNG")) {
        std::fprintf(stderr, "cannot write %s\n", argv[1]);
        return 1;
    }
    std::fputs(qPrintable(dialog.Answers->toPlainText() + u"\n"_s), stdout);
    return 0;
}
