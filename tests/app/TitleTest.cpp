// SPDX-License-Identifier: GPL-3.0-or-later
// Window and message box titles on a real X server: exactly the caption the program sets, with
// nothing appended by the platform.
#include "ui/Startup.h"

#include <QApplication>
#include <QMessageBox>
#include <QTest>
#include <QWidget>

#include <cstdio>
#include <memory>
#include <string>

namespace {

// The window's _NET_WM_NAME as the X server holds it, read with xprop.
QString WindowName(WId id) {
    const std::string command = "xprop -id " + std::to_string(id) + " _NET_WM_NAME";
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    if (!pipe) {
        return QStringLiteral("<xprop did not start>");
    }
    std::string output;
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, pipe.get()) != nullptr) {
        output += buffer;
    }
    const auto first = output.find('"');
    const auto last = output.rfind('"');
    if (first == std::string::npos || last == first) {
        return QString::fromStdString("<no name: " + output + ">");
    }
    return QString::fromStdString(output.substr(first + 1, last - first - 1));
}

} // namespace

class TitleTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        QVERIFY2(QGuiApplication::platformName() == u"xcb", "runs on an X server (xvfb-run)");
        SetUpApplication(*qApp);
    }

    void CaptionsReadExactlyAsSet() {
        QWidget window;
        window.setWindowTitle(QStringLiteral("KorvelQ宠大乐斗辅助 - v1.0.0.0 https://bbs.example"));
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QTRY_COMPARE(WindowName(window.winId()), window.windowTitle());

        QMessageBox box(QMessageBox::Information, QStringLiteral("提示"), QStringLiteral("text"),
                        QMessageBox::Ok, &window);
        box.show();
        QVERIFY(QTest::qWaitForWindowExposed(&box));
        QTRY_COMPARE(WindowName(box.winId()), QStringLiteral("提示"));
    }
};

QTEST_MAIN(TitleTest)
#include "TitleTest.moc"
