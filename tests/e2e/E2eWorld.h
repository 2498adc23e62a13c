// SPDX-License-Identifier: GPL-3.0-or-later
// What the end-to-end tests and the screenshot tool share: the sandbox served in-process on
// 127.0.0.1, the program's window built as the program builds it (the update check, the
// start-up login and the menu's login through the real login dialog), and a driver that works
// the modal login dialog as a user would: the QQ number, the captcha when the sandbox asks for
// one, the password, the login button; or another way in, on a tab of its own.
#pragma once

#include "Server.h"
#include "Service.h"
#include "app/MainForm.h"
#include "app/ProgramHooks.h"
#include "app/ProgramVersion.h"
#include "app/VirtualList.h"
#include "login/QQLogin.h"
#include "platform/Messages.h"
#include "platform/Settings.h"
#include "support/ListRows.h"
#include "support/LoginControls.h"
#include "ui/LinkLabel.h"
#include "ui/Widgets.h"
#include "update/Updateexe.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest/QtTest>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

using namespace LoginControls;
using KorvelSoft::Login::LoginController;

namespace E2e {

// Long enough for a loaded two-core machine, or a sanitizer build, to answer.
inline constexpr int Patience = 60000;

inline QString Q(std::u16string_view text) {
    return QString::fromStdU16String(std::u16string(text));
}

// How to fill the login dialog that opens next.
struct LoginScript {
    QString qq;
    QString password;
    bool captcha = false;
    // Called with the dialog filled in, just before the login button is clicked.
    std::function<void(TQQLogin&)> beforeLogin;
    // Leaves "自动提交登陆" checked and only waits: the dialog is to log in by itself.
    bool byItself = false;
    // Another way in than the password: works the dialog and returns what went wrong, or
    // nothing once the login is under way; the driver then waits for the dialog to close.
    std::function<QString(TQQLogin&)> otherWay = nullptr;
};

// What the driver saw; failure is empty when the login went through and the dialog closed.
struct LoginRun {
    bool finished = false;
    QString failure;
    QString verifyCode; // the captcha typed, when there was one
};

class World {
public:
    World() : oldFolder_(QDir::currentPath()), server_(service_) {
        if (!folder_.isValid()) {
            throw std::runtime_error("no temporary folder");
        }
        // The dialog keeps the account file in the current folder; the key under the user's
        // configuration folder.
        QDir::setCurrent(folder_.path());
        qputenv("XDG_CONFIG_HOME", (folder_.path() + QStringLiteral("/xdg")).toUtf8());
        if (server_.Start("127.0.0.1", 0) < 0) {
            throw std::runtime_error("the sandbox cannot listen on 127.0.0.1");
        }
        const std::string base = server_.BaseUrl();
        settings = KorvelSoft::Settings::FromBuild().AtServer(base);
        settings.helpPageAddress = base + "/update/viduz.html";
        settings.updateNoticeAddresses = {base + "/update.html", base + "/update.txt"};
    }

    ~World() {
        delete window.data();
        // No worker may outlive the sandbox it talks to or the folder it writes in.
        if (!QTest::qWaitFor([] { return LoginController::RunningWorkers() == 0; }, Patience)) {
            qWarning("a login worker is still running");
        }
        server_.Stop();
        QDir::setCurrent(oldFolder_);
    }

    World(const World&) = delete;
    World& operator=(const World&) = delete;

    // Builds the window as the program does and shows it; the start-up login is left to the
    // caller, as the program runs it after showing the window.
    TMainDialog* OpenWindow() {
        window = new TMainDialog(settings, messages, ProgramHooks(settings, messages));
        window->show();
        if (!QTest::qWaitForWindowExposed(window)) {
            qWarning("the main window was not shown");
        }
        return window;
    }

    // Closes a window that has accounts logged in, answering yes when it asks whether to quit;
    // the question is then forgotten, so that the boxes seen later are the test's own.
    void CloseLoggedIn(TMainDialog& w) {
        messages.Answer(true);
        w.close();
        messages.Clear();
    }

    // An account's state as the sandbox holds it.
    QJsonObject State(int uin) {
        const KorvelSoft::Sandbox::HttpReply reply =
            service_.Handle({"GET", "/sandbox/state?uin=" + std::to_string(uin), ""});
        return QJsonDocument::fromJson(QByteArray::fromStdString(reply.body)).object();
    }

    // Sends a test switch of the sandbox ("/sandbox/qr?do=scan&uin=10001"); true when it took it.
    bool Post(const std::string& target) {
        return service_.Handle({"POST", target, ""}).status == 200;
    }

    // Switches the real game's quirks on for an account ("uin=10001&busy=2&expire=1"); true
    // when the sandbox took them.
    bool Quirk(const std::string& query) {
        return service_.Handle({"POST", "/sandbox/quirks?" + query, ""}).status == 200;
    }

    // Queues the driver of the next login dialog: it runs once the dialog's own loop does.
    // run.finished turns true when it is done, whatever the outcome; a dialog it could not
    // log in with is closed, so that the caller's wait ends.
    void QueueLogin(LoginScript script, LoginRun& run) {
        QTimer::singleShot(0, [this, script = std::move(script), &run] {
            run.failure = Drive(script, run);
            run.finished = true;
        });
    }

    KorvelSoft::Settings settings;
    KorvelSoft::RecordingMessageSink messages;
    QPointer<TMainDialog> window;

    // The login dialog on screen, or null.
    static TQQLogin* OpenDialog() {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            auto* dialog = qobject_cast<TQQLogin*>(widget);
            if (dialog != nullptr && dialog->isVisible()) {
                return dialog;
            }
        }
        return nullptr;
    }

private:
    QString Drive(const LoginScript& script, LoginRun& run) {
        QPointer<TQQLogin> dialog;
        if (!QTest::qWaitFor([&] { return (dialog = OpenDialog()) != nullptr; }, Patience)) {
            return QStringLiteral("no login dialog opened");
        }
        // The dialog is found as soon as it shows, before any check of it can end: with
        // "自动提交登陆" cleared now, only the script logs in.
        CheckBox2(dialog)->setChecked(script.byItself);
        const QString failure = script.byItself   ? WaitForItself(dialog)
                                : script.otherWay ? OtherWay(dialog, script)
                                                  : Fill(dialog, script, run);
        if (!failure.isEmpty() && dialog) {
            dialog->reject();
        }
        return failure;
    }

    // The dialog logged in by itself and closed; or a box said why not and the dialog is at
    // rest again (no worker running, the number checked anew), given a moment to do more.
    QString WaitForItself(QPointer<TQQLogin>& dialog) {
        const auto done = [&] {
            return !dialog || !dialog->isVisible() ||
                   (!messages.Shown().empty() && LoginController::RunningWorkers() == 0 &&
                    Label5(dialog)->text() == Q(LoginText::NoCaptcha));
        };
        if (!QTest::qWaitFor(done, Patience)) {
            return QStringLiteral("the dialog neither closed nor came to rest");
        }
        QTest::qWait(300);
        return dialog && dialog->isVisible() ? QStringLiteral("the dialog stayed open") : QString();
    }

    QString OtherWay(QPointer<TQQLogin>& dialog, const LoginScript& script) {
        const QString failure = script.otherWay(*dialog);
        if (!failure.isEmpty()) {
            return failure;
        }
        if (!QTest::qWaitFor([&] { return !dialog || !dialog->isVisible(); }, Patience)) {
            return QStringLiteral("the dialog stayed open after the login");
        }
        return QString();
    }

    QString Fill(QPointer<TQQLogin>& dialog, const LoginScript& script, LoginRun& run) {
        dialog->activateWindow();
        if (!QTest::qWaitForWindowActive(dialog)) {
            qWarning("the login dialog did not become active");
        }
        // Type the number and leave the box, which starts the check.
        ComboBox1(dialog)->setFocus(Qt::MouseFocusReason);
        ComboBox1(dialog)->lineEdit()->clear();
        QTest::keyClicks(ComboBox1(dialog), script.qq);
        QTest::keyClick(ComboBox1(dialog), Qt::Key_Tab);

        auto idle = [] { return LoginController::RunningWorkers() == 0; };
        if (script.captcha) {
            if (!QTest::qWaitFor(
                    [&] { return dialog && !Image1(dialog)->pixmap().isNull() && idle(); },
                    Patience)) {
                return QStringLiteral("no captcha was shown");
            }
            // The code the sandbox expects is the one its last picture shows.
            run.verifyCode =
                State(script.qq.toInt()).value(QStringLiteral("verifycode")).toString();
            if (run.verifyCode.size() != 4) {
                return QStringLiteral("the sandbox holds no captcha code: ") + run.verifyCode;
            }
            Edit2(dialog)->setFocus(Qt::MouseFocusReason);
            QTest::keyClicks(Edit2(dialog), run.verifyCode);
        } else if (!QTest::qWaitFor(
                       [&] {
                           return dialog && Label5(dialog)->text() == Q(LoginText::NoCaptcha) &&
                                  idle();
                       },
                       Patience)) {
            return QStringLiteral("the check did not end with no captcha needed");
        }
        Edit1(dialog)->setFocus(Qt::MouseFocusReason);
        Edit1(dialog)->clear();
        QTest::keyClicks(Edit1(dialog), script.password);
        if (script.beforeLogin) {
            script.beforeLogin(*dialog);
        }
        // The login, and the session's start sequence, run on this thread within the click.
        QTest::mouseClick(Button2(dialog), Qt::LeftButton);
        if (!QTest::qWaitFor([&] { return !dialog || !dialog->isVisible(); }, Patience)) {
            return QStringLiteral("the dialog stayed open after the login");
        }
        return QString();
    }

    QTemporaryDir folder_;
    QString oldFolder_;
    KorvelSoft::Sandbox::Service service_{KorvelSoft::Sandbox::ServiceOptions{}};
    KorvelSoft::Sandbox::Server server_;
};

using KorvelSoft::Testing::DrawnDarkness;
using KorvelSoft::Testing::RowColour;
using KorvelSoft::Testing::Rows;

} // namespace E2e
