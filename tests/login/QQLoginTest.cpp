// SPDX-License-Identifier: GPL-3.0-or-later
// The login dialog against a local login service: its controls, what reaches the message box
// and which field follows, what it sends and hands to the main window, its help tab. The rules
// behind them (hashes, result codes, input checks, the account file, "清除记录") are the tests
// under tests/accounts.
#include "LoginFixture.h"

#include "qq/Qqrequest.h"
#include "ui/Widgets.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCursor>
#include <QDesktopServices>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTabWidget>
#include <QTextBlock>
#include <QTimer>

using namespace LoginTesting;
using KorvelSoft::MessageIcon;

namespace {

// Encodes the hash and verify code with the same QQRequest::EncodePassword the login uses, then
// converts the UTF-16 result to UTF-8 so it compares directly with the std::string values the
// recording server keeps in a request's params.
std::string ExpectedP(const std::string& hash, std::u16string_view verifyCode) {
    return KorvelSoft::Utf16ToUtf8(KorvelSoft::QQ::QQRequest::EncodePassword(hash, verifyCode));
}

// Records the addresses the dialog asks the system browser to open.
class UrlRecorder : public QObject {
    Q_OBJECT
public:
    // Registers this object for the http, https and file schemes, so any QDesktopServices::openUrl
    // call for those schemes invokes the slot named "Open" instead of a real browser. Including
    // "file" lets a test show that a local link is never handed over: it would be recorded here if
    // it were.
    UrlRecorder() {
        for (const char* scheme : {"http", "https", "file"}) {
            QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), this, "Open");
        }
    }
    // The handlers are process-wide, so each scheme is unregistered here. Otherwise a later
    // openUrl in the same run would call into this destroyed recorder.
    ~UrlRecorder() override {
        for (const char* scheme : {"http", "https", "file"}) {
            QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
        }
    }
    // Every address handed to the browser, in call order and with repeats, so a test can compare
    // both the count and the exact list.
    QList<QUrl> opened;

public slots:
    // Must be a slot because QDesktopServices calls it by name through the meta-object system,
    // using the name given in the constructor.
    void Open(const QUrl& url) { opened.append(url); }
};

// Shows the help tab, laid out at its size.
void PageControlToHelp(TQQLogin* dialog) {
    // Switching the tab alone does not lay the page out. processEvents lets the help browser get
    // its size, and only then does its vertical scroll bar have a range that an anchor jump can
    // move.
    PageControl1(dialog)->setCurrentWidget(TabSheet2(dialog));
    QApplication::processEvents();
}

} // namespace

// init and cleanup run around every test function and every data row, so each case gets new
// temporary folders, a new service, host and message sink. The world's destructor also waits for
// running workers.
class QQLoginTest : public QObject {
    Q_OBJECT

private:
    // Created in init and reset in cleanup; all helpers below go through it, so they are valid
    // only inside a test slot.
    std::unique_ptr<LoginWorld> world_;

    // The dialog checked 10001 and needs no captcha (verify code "!ABC").
    TQQLogin* OpenChecked() {
        TQQLogin* dialog = world_->Open();
        world_->EnterNumber(QStringLiteral("10001"));
        // QTRY_COMPARE ends the enclosing function with a bare return on failure, which cannot
        // compile in a function returning a pointer. The immediately invoked lambda gives it a
        // void function to leave.
        [&] { QTRY_COMPARE(Label5(dialog)->text(), Q(LoginText::NoCaptcha)); }();
        return dialog;
    }

    // The dialog checked 10001 and shows a captcha picture.
    TQQLogin* OpenWithCaptcha() {
        // Six characters instead of four, so the check reply asks for a captcha, and the test
        // expects "vc0123" to go out as the vc_type of the picture request.
        world_->service.SetVerifyField("vc0123");
        TQQLogin* dialog = world_->Open();
        world_->EnterNumber(QStringLiteral("10001"));
        [&] {
            QTRY_VERIFY(!Image1(dialog)->pixmap().isNull());
            QVERIFY(Image1(dialog)->isVisible());
            // Exactly one fetch: the number was entered once, and a second fetch would mean the
            // dialog asked twice for the same check.
            QCOMPARE(world_->service.Count("/getimage"), 1);
        }();
        return dialog;
    }

    // Waits until no worker runs, then runs what their last steps queued for the event loop (a
    // login submitted by the dialog itself): after this, nothing more comes by itself.
    static void Settle() {
        // Workers finish on their own threads; their results reach the dialog through the event
        // loop, hence the extra processEvents after the count falls to zero.
        QTRY_COMPARE(LoginController::RunningWorkers(), 0);
        QCoreApplication::processEvents();
    }

private slots:
    // A fresh world per row: the temporary folder becomes the current folder, so saved accounts
    // never leak between cases.
    void init() { world_ = std::make_unique<LoginWorld>(); }
    void cleanup() { world_.reset(); }

    // Compares each named control's geometry, relative to its parent widget, and its text against
    // fixed values, then the tab titles, echo mode, lengths, checkbox states, colours and window
    // buttons.
    void formHasTheControlsAtTheirPlaces() {
        TQQLogin* dialog = world_->Open();
        QCOMPARE(dialog->windowTitle(), QStringLiteral("登陆QQ"));
        QCOMPARE(dialog->size(), QSize(264, 273));
        const struct {
            const char* name;
            QRect geometry;
            QString text;
        } controls[] = {
            {"GroupBox1", {3, 3, 246, 234}, {}},
            {"Label1", {22, 20, 52, 13}, QStringLiteral("QQ号码：")},
            {"ComboBox1", {80, 17, 145, 21}, {}},
            {"Label2", {22, 51, 52, 13}, QStringLiteral("QQ密码：")},
            {"Edit1", {80, 48, 145, 21}, {}},
            {"Label3", {22, 79, 62, 34}, QStringLiteral("请输入右边的验证码↓")},
            {"Edit2", {22, 111, 62, 21}, {}},
            {"Image1", {95, 79, 130, 53}, {}},
            {"Button2", {22, 142, 97, 25}, QStringLiteral("立即登陆")},
            {"Button1", {128, 142, 97, 25}, QStringLiteral("清除记录")},
            {"Label4", {30, 177, 180, 13}, QStringLiteral("欢迎使用［Korvel］网页游戏辅助")},
            {"CheckBox2", {136, 200, 97, 17}, QStringLiteral("自动提交登陆")},
            {"CheckBox1", {25, 203, 97, 17}, QStringLiteral("记住用户密码")},
            {"WebBrowser1", {0, 0, 254, 242}, {}},
        };
        for (const auto& control : controls) {
            // findChild searches all descendants by object name, so controls inside the group box
            // and the tab pages are found from the dialog.
            QWidget* widget = dialog->findChild<QWidget*>(QString::fromLatin1(control.name));
            QVERIFY2(widget != nullptr, control.name);
            QCOMPARE(widget->geometry(), control.geometry);
            if (!control.text.isEmpty()) {
                // Reading the generic "text" property covers labels, buttons and checkboxes alike.
                // Rows with an empty expected text skip this, since controls such as the combo box
                // or the image are checked by geometry only.
                const QVariant text = widget->property("text");
                QCOMPARE(text.toString(), control.text);
            }
        }
        QCOMPARE(PageControl1(dialog)->tabText(0), QStringLiteral("普通登陆"));
        // Index 3 is read, so the dialog must have at least four tabs.
        QCOMPARE(PageControl1(dialog)->tabText(3), QStringLiteral("帮助说明"));
        QCOMPARE(PageControl1(dialog)->currentIndex(), 0);
        QVERIFY(ComboBox1(dialog)->isEditable());
        QCOMPARE(Edit1(dialog)->echoMode(), QLineEdit::Password);
        QCOMPARE(Edit2(dialog)->maxLength(), 4);
        // "记住用户密码" starts checked; Open does not touch it, unlike "自动提交登陆".
        QVERIFY(CheckBox1(dialog)->isChecked());
        {
            // "自动提交登陆" is checked as the dialog is made (the fixture clears it after).
            TQQLogin fresh(world_->host, world_->settings, world_->messages, nullptr, false);
            QVERIFY(CheckBox2(&fresh)->isChecked());
        }
        // The welcome label is drawn in pure red; a click on it opens the forum address (see the
        // help-tab test).
        QCOMPARE(Label4(dialog)->palette().color(QPalette::WindowText), QColor(255, 0, 0));
        QCOMPARE(Label5(dialog)->cursor().shape(), Qt::PointingHandCursor);
        // Only the maximize hint is removed, not all title-bar buttons.
        QVERIFY(!(dialog->windowFlags() & Qt::WindowMaximizeButtonHint));
        QVERIFY(dialog->windowFlags() & Qt::WindowMinimizeButtonHint);

        // The password shows one "*" per character.
        QTest::keyClicks(Edit1(dialog), QStringLiteral("abc"));
        QCOMPARE(Edit1(dialog)->displayText(), QStringLiteral("***"));
    }

    void emptyFormChecksTheNumberOnlyWhenItIsLeft() {
        TQQLogin* dialog = world_->Open();
        // No accounts were saved in this world, so the list is empty and no entry is preselected.
        QCOMPARE(ComboBox1(dialog)->count(), 0);
        QCOMPARE(ComboBox1(dialog)->currentText(), QString());
        QCOMPARE(Edit1(dialog)->text(), QString());
        // Waits out any worker started by opening, so the zero counts after typing come from
        // typing alone.
        QTRY_COMPARE(LoginController::RunningWorkers(), 0);

        // Typing alone checks nothing: a check would have started its worker at once.
        ComboBox1(dialog)->setFocus(Qt::MouseFocusReason);
        QTest::keyClicks(ComboBox1(dialog), QStringLiteral("10001"));
        QCOMPARE(LoginController::RunningWorkers(), 0);
        QCOMPARE(world_->service.Count("/check"), 0);

        // Enter goes on to the password box, which leaves the number.
        QTest::keyClick(ComboBox1(dialog), Qt::Key_Return);
        // Read without waiting: Return moves the focus at once, and that move is what leaves the
        // number box.
        QCOMPARE(QApplication::focusWidget(), Edit1(dialog));
        // The check runs on a worker thread and reaches the server later, so the count is polled.
        QTRY_COMPARE(world_->service.Count("/check"), 1);
        // Param returns "<absent>" for a missing name, so a request without uin fails here with a
        // readable value rather than an empty one.
        QCOMPARE(LoginService::Param(world_->service.Requests("/check")[0], "uin"), "10001");
        QTRY_COMPARE(Label5(dialog)->text(), Q(LoginText::NoCaptcha));
        QVERIFY(world_->Shown().empty());
    }

    void shortNumberFetchesACaptchaAtOnce() {
        TQQLogin* dialog = world_->Open();
        // Four digits: the test expects the dialog to skip /check and fetch a picture directly.
        world_->EnterNumber(QStringLiteral("1234"));
        QTRY_VERIFY(!Image1(dialog)->pixmap().isNull());
        QVERIFY(Image1(dialog)->isVisible());
        QCOMPARE(world_->service.Count("/check"), 0);
        const auto captcha = world_->service.Requests("/getimage");
        QCOMPARE(captcha.size(), std::size_t(1));
        QCOMPARE(LoginService::Param(captcha[0], "uin"), "1234");
        // An empty string here means the parameter was sent with no value; a missing parameter
        // would read "<absent>".
        QCOMPARE(LoginService::Param(captcha[0], "vc_type"), "");
        QVERIFY(Edit2(dialog)->isEnabled());
        // Once the picture is shown, the status text under it is empty.
        QCOMPARE(Label5(dialog)->text(), QString());
    }

    void verifyCodeOfFourCharactersNeedsNoCaptchaAndEnterLogsIn() {
        TQQLogin* dialog = OpenChecked();
        // With a four-character verify code there is nothing to type, so the captcha box is
        // disabled.
        QVERIFY(!Edit2(dialog)->isEnabled());
        QCOMPARE(world_->service.Count("/getimage"), 0);

        Edit1(dialog)->setFocus(Qt::MouseFocusReason);
        QTest::keyClicks(Edit1(dialog), QStringLiteral("abc123"));
        // The asserts below read the results without polling, so the whole login (request,
        // hand-over and hiding) ends before keyClick returns. The dialog waits for it inside this
        // key event.
        QTest::keyClick(Edit1(dialog), Qt::Key_Return);

        const auto login = world_->service.Requests("/login");
        QCOMPARE(login.size(), std::size_t(1));
        QCOMPARE(LoginService::Param(login[0], "u"), "10001");
        QCOMPARE(LoginService::Param(login[0], "verifycode"), "!ABC");
        // "!ABC" is the verify field of the fixture's default check reply, so no typed captcha
        // takes part in the encoding.
        QCOMPARE(LoginService::Param(login[0], "p"), ExpectedP(Abc123Hash, u"!ABC"));
        // added records the AddUser call; one entry in sessions means it was accepted and the
        // client's ownership moved to the host.
        QCOMPARE(world_->host.added, std::vector<int>{10001});
        QCOMPARE(world_->host.sessions.size(), std::size_t(1));
        QVERIFY(!dialog->isVisible());
        QCOMPARE(dialog->result(), int(QDialog::Accepted));

        // The account is recorded with its hash: "记住用户密码" reaches the account book.
        const auto file = world_->LoadAccounts();
        QCOMPARE(file->AccountNumbers(), std::vector<std::u16string>{u"10001"});
        QCOMPARE(file->StoredHash(file->FindAccount(u"10001")), std::string(Abc123Hash));
        QVERIFY(world_->Shown().empty());
    }

    void captchaIsShownAsAnImageAndTheTypedCodeIsSentAsTyped() {
        TQQLogin* dialog = OpenWithCaptcha();
        const auto captcha = world_->service.Requests("/getimage");
        QCOMPARE(LoginService::Param(captcha[0], "uin"), "10001");
        QCOMPARE(LoginService::Param(captcha[0], "vc_type"), "vc0123");
        QVERIFY(Edit2(dialog)->isEnabled());
        QCOMPARE(Label5(dialog)->text(), QString());
        // Same size as the JPEG the fixture draws and as Image1's geometry, so the picture is
        // shown unscaled.
        QCOMPARE(Image1(dialog)->pixmap().size(), QSize(130, 53));

        // Enter in the password box goes on to the captcha box when a captcha is needed.
        Edit1(dialog)->setFocus(Qt::MouseFocusReason);
        QTest::keyClicks(Edit1(dialog), QStringLiteral("abc123"));
        QTest::keyClick(Edit1(dialog), Qt::Key_Return);
        // Return in the password box does not submit here; a captcha is still needed, so it only
        // moves on.
        QCOMPARE(world_->service.Count("/login"), 0);
        QCOMPARE(QApplication::focusWidget(), Edit2(dialog));
        QTest::keyClicks(Edit2(dialog), QStringLiteral("k7vQz")); // the fifth is cut off
        QCOMPARE(Edit2(dialog)->text(), QStringLiteral("k7vQ"));
        QTest::keyClick(Edit2(dialog), Qt::Key_Return);

        const auto login = world_->service.Requests("/login");
        QCOMPARE(login.size(), std::size_t(1));
        QCOMPARE(LoginService::Param(login[0], "verifycode"), "k7vQ");
        // verifycode goes out as typed ("k7vQ"), but the test expects the password to be encoded
        // with the upper-cased code, "K7VQ".
        QCOMPARE(LoginService::Param(login[0], "p"), ExpectedP(Abc123Hash, u"K7VQ"));
        QCOMPARE(world_->host.added, std::vector<int>{10001});
    }

    // The start-up dialog's saved account: the list with the last login's entry selected, its
    // hash in the password box as one "*" per character, its check; the button sends the box's
    // hash as it is. Which hash goes out for which box is LoginControllerTest's and
    // LoginFlowTest's.
    void savedAccountFillsTheFormAndTheButtonSendsItsHash() {
        // 10002 is remembered first without a hash, then 10001 with one, so 10001 is the last
        // login that Open(true) should offer.
        world_->SaveAccounts({{u"10002", ""}, {u"10001", Abc123Hash}});
        TQQLogin* dialog = world_->Open(true);
        QCOMPARE(ComboBox1(dialog)->count(), 2);
        QCOMPARE(ComboBox1(dialog)->currentText(), QStringLiteral("10001"));
        QCOMPARE(ComboBox1(dialog)->currentIndex(), 1);
        // The password box holds the 32-character stored hash itself, not a password; 634 shows 32
        // stars for it.
        QCOMPARE(Edit1(dialog)->text(), QString(Abc123Hash));
        QCOMPARE(Edit1(dialog)->displayText(), QString(32, QLatin1Char('*')));
        // No number is typed: opening with the last login starts its check.
        QTRY_COMPARE(world_->service.Count("/check"), 1);
        QCOMPARE(LoginService::Param(world_->service.Requests("/check")[0], "uin"), "10001");
        QTRY_COMPARE(Label5(dialog)->text(), Q(LoginText::NoCaptcha));
        QTest::mouseClick(Button2(dialog), Qt::LeftButton);
        const auto login = world_->service.Requests("/login");
        QCOMPARE(login.size(), std::size_t(1));
        // Expected p equals the one from typing "abc123" in the earlier test, which shows the
        // box's content was taken as the hash and not hashed again.
        QCOMPARE(LoginService::Param(login[0], "p"), ExpectedP(Abc123Hash, u"!ABC"));
        QCOMPARE(world_->host.added, std::vector<int>{10001});
    }

    // "记住用户密码" cleared reaches the account book (what it then writes is LoginFlowTest's).
    void clearedRememberIsPassedToTheBook() {
        world_->SaveAccounts({{u"10001", Abc123Hash}});
        TQQLogin* dialog = world_->Open();
        // Even without the last-login flag, the one saved account is checked, and the click below
        // logs in without anything typed.
        QTRY_COMPARE(Label5(dialog)->text(), Q(LoginText::NoCaptcha));
        CheckBox1(dialog)->setChecked(false);
        QTest::mouseClick(Button2(dialog), Qt::LeftButton);
        QCOMPARE(world_->host.added, std::vector<int>{10001});
        const auto file = world_->LoadAccounts();
        QCOMPARE(file->AccountNumbers(), std::vector<std::u16string>{u"10001"});
        // The account stays in the file, but with an empty hash: the cleared box means "do not
        // remember the password".
        QCOMPARE(file->StoredHash(file->FindAccount(u"10001")), std::string());
    }

    void secondLoginOfAnOpenAccountIsToldAndCloses() {
        // The host reports 10001 as already having a session before the dialog opens, so AddUser
        // returns false.
        world_->host.loggedIn.insert(10001);
        TQQLogin* dialog = OpenChecked();
        Edit1(dialog)->setText(QStringLiteral("abc123"));
        QTest::mouseClick(Button2(dialog), Qt::LeftButton);

        // The dialog still calls AddUser once; the refusal comes from the host's answer, not from
        // a check before the call.
        QCOMPARE(world_->host.added, std::vector<int>{10001});
        QVERIFY(world_->host.sessions.empty()); // refused: the dialog kept its client
        const auto shown = world_->Shown();
        QCOMPARE(shown.size(), std::size_t(1));
        QCOMPARE(Q(shown[0].text), QStringLiteral("帐号10001已经登陆！"));
        QCOMPARE(Q(shown[0].caption), QStringLiteral("提示"));
        QCOMPARE(shown[0].icon, MessageIcon::Information);
        // The dialog closes after telling the user, although no session was added.
        QVERIFY(!dialog->isVisible());
    }

    void loginKeepsTheDialogAliveAndTakesNoSecondSubmit_data() {
        QTest::addColumn<QString>("code");
        // "0" is the success code; "3" is one refused code, which ends with a message box and no
        // hand-over.
        QTest::newRow("logged in") << "0";
        QTest::newRow("refused") << "3";
    }

    void loginKeepsTheDialogAliveAndTakesNoSecondSubmit() {
        QFETCH(QString, code);
        world_->service.SetResultCode(code.toStdString());
        TQQLogin* dialog = OpenChecked();
        Edit1(dialog)->setText(QStringLiteral("abc123"));
        // The /login handler calls server.Stall while this flag is set, so the request stays in
        // flight until Release.
        world_->service.stallLogin = true;

        // While the login request is held back: a timer still fires; the button and Enter in the
        // password box send no second login; a close waits.
        bool tried = false;
        bool busyCursor = false;
        bool openAfterClose = false;
        // The ticker fires while the click at 707 has not yet returned, which is only possible if
        // the dialog spins an event loop while it waits for the login.
        QTimer ticker;
        connect(&ticker, &QTimer::timeout, [&] {
            // Arrived counts the request as soon as the handler starts, before the stall, so this
            // waits exactly until the login is held. tried makes the body run once.
            if (tried || world_->service.Arrived("/login") != 1) {
                return;
            }
            tried = true;
            const QCursor* cursor = QGuiApplication::overrideCursor();
            busyCursor = cursor != nullptr && cursor->shape() == Qt::WaitCursor;
            QTest::mouseClick(Button2(dialog), Qt::LeftButton);
            QTest::keyClick(Edit1(dialog), Qt::Key_Return);
            dialog->close();
            // Read right after close(): the test expects the close to be put off while the login
            // is under way.
            openAfterClose = dialog->isVisible();
            // Letting the held request finish is what lets the click at 707 return; without it the
            // test would hang there.
            world_->service.Release();
        });
        ticker.start(20);
        QTest::mouseClick(Button2(dialog), Qt::LeftButton);
        ticker.stop();

        QVERIFY(tried);
        QVERIFY(busyCursor);
        QVERIFY(openAfterClose);
        // Arrived is used rather than Count, because a second login could itself be stalled and
        // never finish.
        QCOMPARE(world_->service.Arrived("/login"), 1);
        // The wait cursor set during the login has been removed again by the time the click
        // returns.
        QCOMPARE(QGuiApplication::overrideCursor(), nullptr);
        // Closed once the login was done: handed over and saved, or refused with its message.
        QTRY_VERIFY(!dialog->isVisible());
        if (code == QLatin1String("0")) {
            QCOMPARE(dialog->result(), int(QDialog::Accepted));
            QCOMPARE(world_->host.added, std::vector<int>{10001});
            // Saved only on success; the refused row expects no hand-over and exactly one message.
            QCOMPARE(world_->LoadAccounts()->AccountNumbers(),
                     std::vector<std::u16string>{u"10001"});
        } else {
            QCOMPARE(dialog->result(), int(QDialog::Rejected));
            QVERIFY(world_->host.added.empty());
            QCOMPARE(world_->Shown().size(), std::size_t(1));
        }
    }

    // A refused login: its notice reaches the box, the field it names follows (here "10" selects
    // the number and moves no focus), the captcha box is emptied, and the number is checked
    // again with a new captcha. Which code says what is LoginFlowTest's table.
    void failedLoginIsSaidAndTheNumberCheckedAgain() {
        // Result code 10 is the one the test expects to name the number field.
        world_->service.SetLoginReply("ptuiCB('10','0','','0','x', 'k');");
        TQQLogin* dialog = OpenWithCaptcha();
        Edit1(dialog)->setText(QStringLiteral("abc123"));
        // Lower-case and four characters, so the input passes and the request goes out.
        Edit2(dialog)->setText(QStringLiteral("k7vq"));
        QTest::mouseClick(Button2(dialog), Qt::LeftButton);

        const auto shown = world_->Shown();
        QCOMPARE(shown.size(), std::size_t(1));
        QCOMPARE(Q(shown[0].text), QStringLiteral("QQ号码错误，请重试！"));
        QCOMPARE(Q(shown[0].caption), QStringLiteral("登陆失败"));
        QCOMPARE(shown[0].icon, MessageIcon::Error);
        // The captcha box is emptied because the captcha is renewed after a failed login.
        QCOMPARE(Edit2(dialog)->text(), QString());
        QCOMPARE(ComboBox1(dialog)->lineEdit()->selectedText(), QStringLiteral("10001"));
        // Focus stays on the clicked button: code 10 selects the number but does not focus it.
        QCOMPARE(QApplication::focusWidget(), Button2(dialog));
        QVERIFY(world_->host.added.empty());
        QVERIFY(dialog->isVisible());
        // A second check and a second picture follow the failure, both polled since they run on
        // workers.
        QTRY_COMPARE(world_->service.Count("/check"), 2);
        QTRY_COMPARE(world_->service.Count("/getimage"), 2);
        QCOMPARE(LoginService::Param(world_->service.Requests("/check")[1], "uin"), "10001");
        QTRY_VERIFY(Image1(dialog)->isVisible());
    }

    void failedRequests_data() {
        QTest::addColumn<int>("checkStatus");
        QTest::addColumn<int>("captchaStatus");
        QTest::addColumn<QByteArray>("captcha");
        QTest::addColumn<int>("errorBoxes");
        QTest::addColumn<QString>("vcType");
        // The errorBoxes column holds the expected count: one box for an HTTP failure of either
        // request, none when a 200 reply is not a picture.
        QTest::newRow("check fails") << 500 << 200 << QByteArray() << 1 << QString();
        QTest::newRow("captcha fails") << 200 << 503 << QByteArray() << 1 << "vc0123";
        QTest::newRow("captcha not a JPEG")
            << 200 << 200 << QByteArray("<html>busy</html>") << 0 << "vc0123";
    }
    void failedRequests() {
        QFETCH(int, checkStatus);
        QFETCH(int, captchaStatus);
        QFETCH(QByteArray, captcha);
        QFETCH(int, errorBoxes);
        QFETCH(QString, vcType);
        LoginService& service = world_->service;
        service.SetVerifyField("vc0123");
        // The atomics are read by the server's handler thread on each request, so setting them
        // before Open is enough.
        service.checkStatus = checkStatus;
        service.captchaStatus = captchaStatus;
        // An empty column keeps the default JPEG set in the service's constructor.
        if (!captcha.isEmpty()) {
            service.SetCaptcha(captcha.toStdString());
        }
        TQQLogin* dialog = world_->Open();
        world_->EnterNumber(QStringLiteral("10001"));
        // Even after a failed check the dialog fetches a picture, as the vc_type comparison below
        // expects.
        QTRY_COMPARE(service.Count("/getimage"), 1);
        // Waits for all workers, so every message box they cause has been recorded before the
        // count is read.
        QTRY_COMPARE(LoginController::RunningWorkers(), 0);

        // A failed check is taken as a captcha needed, with an empty vc_type.
        QCOMPARE(LoginService::Param(service.Requests("/getimage")[0], "vc_type"),
                 vcType.toStdString());
        const auto shown = world_->Shown();
        QCOMPARE(int(shown.size()), errorBoxes);
        for (const KorvelSoft::MessageBox& box : shown) {
            QCOMPARE(Q(box.caption), Q(LoginText::ErrorCaption));
            QCOMPARE(box.icon, MessageIcon::Error);
            QVERIFY(!box.text.empty());
            // The double cast gives the same const void* the sink records, so the box is shown as
            // owned by the dialog.
            QCOMPARE(box.owner, static_cast<const void*>(static_cast<QWidget*>(dialog)));
        }
        // True for the 503 row and the non-JPEG row; the failed-check row got a good picture and
        // skips the retry.
        if (captchaStatus != 200 || !captcha.isEmpty()) {
            QCOMPARE(Label5(dialog)->text(), Q(LoginText::CaptchaFailed));
            QVERIFY(!Image1(dialog)->isVisible());
            // A click on the status text tries again.
            service.captchaStatus = 200;
            // Restores the fixture's own picture so the retry succeeds.
            service.SetCaptcha(service.Jpeg());
            QTest::mouseClick(Label5(dialog), Qt::LeftButton);
            QTRY_VERIFY(Image1(dialog)->isVisible());
            // Exactly two fetches: the click on the status text retried once.
            QCOMPARE(service.Count("/getimage"), 2);
        }
        // Every row ends with a picture and an empty status text.
        QTRY_VERIFY(!Image1(dialog)->pixmap().isNull());
        QCOMPARE(Label5(dialog)->text(), QString());
    }

    // A refused input: its notice reaches the box, nothing is sent, and the field it names gets
    // the focus (the captcha's text selected), one row per field. Which input is refused with
    // which text is LoginFlowTest's table.
    void inputErrors_data() {
        QTest::addColumn<QString>("qq");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("captcha");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("focus");
        // One row per field, each with the other two fields valid, so only the named field can
        // cause the refusal.
        QTest::newRow("no number") << QString() << "abc123"
                                   << "k7vq" << QStringLiteral("QQ账号不能为空") << "ComboBox1";
        QTest::newRow("no password")
            << "10001" << QString() << "k7vq" << QStringLiteral("QQ密码不能为空") << "Edit1";
        QTest::newRow("captcha of 3") << "10001"
                                      << "abc123"
                                      << "k7v" << QStringLiteral("验证码必须为4位") << "Edit2";
    }
    void inputErrors() {
        QFETCH(QString, qq);
        QFETCH(QString, password);
        QFETCH(QString, captcha);
        QFETCH(QString, message);
        QFETCH(QString, focus);
        TQQLogin* dialog = OpenWithCaptcha();
        // setEditText replaces the number after the check, so the empty-number row starts from the
        // checked form.
        ComboBox1(dialog)->setEditText(qq);
        Edit1(dialog)->setText(password);
        Edit2(dialog)->setText(captcha);
        QTest::mouseClick(Button2(dialog), Qt::LeftButton);

        const auto shown = world_->Shown();
        QCOMPARE(shown.size(), std::size_t(1));
        QCOMPARE(Q(shown[0].text), message);
        QCOMPARE(Q(shown[0].caption), QStringLiteral("登陆失败"));
        QCOMPARE(QApplication::focusWidget()->objectName(), focus);
        if (focus == QLatin1String("Edit2")) {
            // The whole refused code is selected, so typing replaces it.
            QCOMPARE(Edit2(dialog)->selectedText(), captcha);
        }
        // The refusal is decided before any request: nothing reaches /login.
        QCOMPARE(world_->service.Count("/login"), 0);
        QVERIFY(world_->host.added.empty());
    }

    void accountsWithASessionAreLeftOutOfTheList() {
        world_->SaveAccounts({{u"10001", ""}, {u"10002", Abc123Hash}, {u"10003", ""}});
        // 10001 has a session, so it is left out of the list; the first remaining entry, 10002, is
        // selected with its hash.
        world_->host.loggedIn.insert(10001);
        TQQLogin* dialog = world_->Open();
        QCOMPARE(ComboBox1(dialog)->count(), 2);
        QCOMPARE(ComboBox1(dialog)->itemText(0), QStringLiteral("10002"));
        QCOMPARE(ComboBox1(dialog)->itemText(1), QStringLiteral("10003"));
        QCOMPARE(ComboBox1(dialog)->currentText(), QStringLiteral("10002"));
        QCOMPARE(Edit1(dialog)->text(), QString(Abc123Hash));
        QTRY_COMPARE(world_->service.Count("/check"), 1); // one check, though two were started
        QTRY_COMPARE(LoginController::RunningWorkers(), 0);
        // Counted again after all workers stopped, so a second check that finished late would show
        // here.
        QCOMPARE(world_->service.Count("/check"), 1);

        // Choosing another entry fills its (empty) hash and checks it.
        ComboBox1(dialog)->setCurrentIndex(1);
        emit ComboBox1(dialog)->activated(1);
        // 10003 was saved without a hash, so the password box is emptied.
        QCOMPARE(Edit1(dialog)->text(), QString());
        QTRY_COMPARE(world_->service.Count("/check"), 2);
        QCOMPARE(LoginService::Param(world_->service.Requests("/check")[1], "uin"), "10003");
    }

    void folderThatCannotBeMadeIsReportedAndTheFailedSaveKeepsTheDialogOpen() {
        // The current folder is the world's temporary folder, so a file named Config there stops
        // the Config folder from being made.
        QFile blocker(QStringLiteral("Config")); // a file where the folder should be
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        // The message comes while opening, before any login, and has no owner.
        TQQLogin* dialog = OpenChecked();
        auto shown = world_->Shown();
        QCOMPARE(shown.size(), std::size_t(1));
        QCOMPARE(Q(shown[0].text), QStringLiteral("创建配置目录失败"));
        QCOMPARE(Q(shown[0].caption), QStringLiteral("错误"));
        QCOMPARE(shown[0].icon, MessageIcon::Error);
        QCOMPARE(shown[0].owner, nullptr);

        // Clears the opening message so only the save failure is counted below.
        world_->messages.Clear();
        Edit1(dialog)->setText(QStringLiteral("abc123"));
        QTest::mouseClick(Button2(dialog), Qt::LeftButton);
        QCOMPARE(world_->host.added, std::vector<int>{10001}); // the session was made
        shown = world_->Shown();
        QCOMPARE(shown.size(), std::size_t(1));
        QCOMPARE(Q(shown[0].caption), Q(LoginText::ErrorCaption));
        QCOMPARE(shown[0].icon, MessageIcon::Error);
        // The message names the file that could not be written.
        QVERIFY(Q(shown[0].text).contains(QStringLiteral("Config/main.xml")));
        // Unlike a successful save, the failed one leaves the dialog open.
        QVERIFY(dialog->isVisible());
    }

    void helpTabShowsThePageAndOpensWebLinksInTheBrowser() {
        UrlRecorder browser;
        // Set before Open because the dialog takes the settings when it is made.
        world_->settings.helpPageAddress = world_->service.server.Address() + "/update/viduz.html";
        TQQLogin* dialog = world_->Open();
        QTRY_VERIFY(WebBrowser1(dialog)->toPlainText().contains(QStringLiteral("Korvel help")));
        // No number is entered, so the only request is the help page.
        QCOMPARE(world_->service.server.Requests().size(), std::size_t(1)); // fetched once

        // The relative link resolves against the page address and is opened; the file link is not,
        // so one address is recorded.
        emit WebBrowser1(dialog)->anchorClicked(QUrl(QStringLiteral("other.html")));
        emit WebBrowser1(dialog)->anchorClicked(QUrl(QStringLiteral("file:///etc/passwd")));
        QCOMPARE(browser.opened.size(), 1);
        QCOMPARE(browser.opened[0].toString(),
                 QString::fromStdString(world_->service.server.Address() + "/update/other.html"));

        // The welcome label opens the forum address from the settings.
        QTest::mouseClick(Label4(dialog), Qt::LeftButton);
        QCOMPARE(browser.opened.size(), 2);
        QCOMPARE(browser.opened[1].toString(), QStringLiteral("https://bbs.korvel.example/"));
    }

    void helpTabShowsTheInstalledPageWithItsFormattingAndAnchors() {
        UrlRecorder browser;
        // The page is a local file, so it is read from disk and does not reach the service.
        world_->settings.helpPageAddress =
            QUrl::fromLocalFile(QStringLiteral(KORVEL_HELP_PAGE_FILE)).toString().toStdString();
        TQQLogin* dialog = world_->Open();
        THelpBrowser* help = WebBrowser1(dialog);
        QTRY_VERIFY(help->toPlainText().startsWith(QStringLiteral("帮助说明")));
        QVERIFY(world_->service.server.Requests().size() <= 1); // the check; the page is no request

        // Headings and bold texts survive, and every link inside the page has its target.
        QSet<QString> anchors;
        QStringList inPage;
        int headings = 0;
        int bold = 0;
        // Walks every block of the document, counting heading blocks and bold fragments. It
        // collects the anchor names and the in-page targets (hrefs starting with '#', without the
        // '#').
        for (QTextBlock block = help->document()->begin(); block.isValid(); block = block.next()) {
            headings += block.blockFormat().headingLevel() > 0 ? 1 : 0;
            for (auto fragment = block.begin(); !fragment.atEnd(); ++fragment) {
                const QTextCharFormat format = fragment.fragment().charFormat();
                bold += format.fontWeight() >= QFont::Bold ? 1 : 0;
                for (const QString& name : format.anchorNames()) {
                    anchors.insert(name);
                }
                if (format.anchorHref().startsWith(u'#')) {
                    inPage << format.anchorHref().mid(1);
                }
            }
        }
        QVERIFY2(headings >= 6, qPrintable(QString::number(headings)));
        QVERIFY(bold >= 5);
        QVERIFY(inPage.size() >= 6);
        // Every in-page link must point to an anchor that exists in the same document.
        for (const QString& target : inPage) {
            QVERIFY2(anchors.contains(target), qPrintable(target));
        }

        // An anchor scrolls inside the page; nothing leaves the dialog for it, nor for a file.
        PageControlToHelp(dialog);
        QCOMPARE(help->verticalScrollBar()->value(), 0);
        emit help->anchorClicked(QUrl(QStringLiteral("#trouble")));
        QVERIFY(help->verticalScrollBar()->value() > 0);
        // Relative to a file page, "other.html" becomes a file address and is not opened; only the
        // https link reaches the browser.
        emit help->anchorClicked(QUrl(QStringLiteral("other.html")));
        emit help->anchorClicked(QUrl(QStringLiteral("https://bbs.korvel.example/help")));
        QCOMPARE(browser.opened,
                 QList<QUrl>{QUrl(QStringLiteral("https://bbs.korvel.example/help"))});
    }

    void helpTabSaysWhyAPageCannotBeShown_data() {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("shown");
        const QString missing = QDir::currentPath() + QStringLiteral("/no-such-help.html");
        // The expected text is the local path, not the file URL given as the address.
        QTest::newRow("missing file") << QUrl::fromLocalFile(missing).toString() << missing;
        QTest::newRow("folder") << QUrl::fromLocalFile(QDir::currentPath()).toString()
                                << QDir::currentPath();
        // A scheme other than http, https or file is expected to be refused with its address
        // shown.
        QTest::newRow("other scheme") << QStringLiteral("ftp://127.0.0.1/help.html")
                                      << QStringLiteral("ftp://127.0.0.1/help.html");
    }
    void helpTabSaysWhyAPageCannotBeShown() {
        QFETCH(QString, address);
        QFETCH(QString, shown);
        world_->settings.helpPageAddress = address.toStdString();
        TQQLogin* dialog = world_->Open();
        // On failure, the message is the text the browser shows, so the reason can be read in the
        // log.
        QTRY_VERIFY2(WebBrowser1(dialog)->toPlainText().contains(shown),
                     qPrintable(WebBrowser1(dialog)->toPlainText()));
    }

    // The start-up dialog with a remembered last login. When the controller logs it in by
    // itself is LoginControllerTest's; here: "自动提交登陆" reaches it, and the dialog sends
    // exactly one login, also when that one is refused and the number is checked again.
    void autoLoginSendsOneLoginForTheRememberedAccountItOpensWith_data() {
        QTest::addColumn<bool>("checked");
        QTest::addColumn<QString>("code");
        QTest::addColumn<int>("logins");
        QTest::newRow("logs in by itself") << true << "0" << 1;
        QTest::newRow("unchecked") << false << "0" << 0;
        // Code "3" refuses the login; the test expects no second attempt when the number is
        // checked again.
        QTest::newRow("failed login is not repeated") << true << "3" << 1;
    }
    void autoLoginSendsOneLoginForTheRememberedAccountItOpensWith() {
        QFETCH(bool, checked);
        QFETCH(QString, code);
        QFETCH(int, logins);
        world_->SaveAccounts({{u"10001", Abc123Hash}});
        world_->service.SetResultCode(code.toStdString());
        // The third argument leaves "自动提交登陆" as the row says instead of clearing it.
        TQQLogin* dialog = world_->Open(true, nullptr, checked);
        QTRY_COMPARE(world_->service.Count("/login"), logins);
        // After a failed login the number is checked again; nothing more is sent by itself.
        QTRY_COMPARE(world_->service.Count("/check"), code == u"0"_qs ? 1 : 2);
        QTRY_COMPARE(Label5(dialog)->text(), Q(LoginText::NoCaptcha));
        // Lets any submission queued by the last worker run, so the count below is final.
        Settle();
        QCOMPARE(world_->service.Count("/login"), logins);
        if (logins > 0) {
            QCOMPARE(LoginService::Param(world_->service.Requests("/login")[0], "p"),
                     ExpectedP(Abc123Hash, u"!ABC"));
        }
        // Only the success row with a login sent ends with a session and a closed dialog.
        const bool loggedIn = logins == 1 && code == u"0"_qs;
        QCOMPARE(world_->host.added, loggedIn ? std::vector<int>{10001} : std::vector<int>{});
        QCOMPARE(dialog->isVisible(), !loggedIn);
        // One message for the refusal, none otherwise.
        QCOMPARE(world_->Shown().size(), std::size_t(code == u"0"_qs ? 0 : 1));
    }

    void autoLoginSubmitsTheFourthCaptchaCharacterTyped_data() {
        QTest::addColumn<bool>("checked");
        QTest::newRow("checked") << true;
        QTest::newRow("unchecked") << false;
    }
    void autoLoginSubmitsTheFourthCaptchaCharacterTyped() {
        QFETCH(bool, checked);
        // A six-character verify field, so a picture is needed and the login waits for the typed
        // code.
        world_->service.SetVerifyField("vc0123");
        world_->SaveAccounts({{u"10001", Abc123Hash}});
        TQQLogin* dialog = world_->Open(true, nullptr, checked);
        QTRY_VERIFY(!Image1(dialog)->pixmap().isNull());
        Edit2(dialog)->setFocus();
        // Three characters are not enough: nothing is sent even with auto submit.
        QTest::keyClicks(Edit2(dialog), QStringLiteral("K7v"));
        Settle();
        QCOMPARE(world_->service.Count("/login"), 0);
        // The fourth character completes the code; with auto submit checked, the test expects the
        // login to go out without a click.
        QTest::keyClicks(Edit2(dialog), QStringLiteral("Q"));
        Settle();
        QCOMPARE(world_->service.Count("/login"), checked ? 1 : 0);
        if (checked) {
            // The code is sent as typed, with mixed case.
            QCOMPARE(LoginService::Param(world_->service.Requests("/login")[0], "verifycode"),
                     "K7vQ");
            QCOMPARE(world_->host.added, std::vector<int>{10001});
        }
    }

    void autoLoginWaitsNoMoreOnceTheUserChangesAnything_data() {
        QTest::addColumn<int>("change");
        QTest::newRow("password typed") << 0;
        QTest::newRow("number typed") << 1;
    }
    void autoLoginWaitsNoMoreOnceTheUserChangesAnything() {
        QFETCH(int, change);
        world_->SaveAccounts({{u"10001", Abc123Hash}});
        // The check is held so the user's edit comes before it finishes and before any auto login
        // could start.
        world_->service.stallCheck = true;
        TQQLogin* dialog = world_->Open(true, nullptr, true);
        // One arrived check means it is now stalled in the handler.
        QTRY_COMPARE(world_->service.Arrived("/check"), 1);
        QLineEdit* box = change == 0 ? Edit1(dialog) : ComboBox1(dialog)->lineEdit();
        box->setFocus();
        // End, Backspace and "1" change the last character. The number "10001" becomes "1000" then
        // "10001" again; the hash loses its final "0" and ends in "1". So even an edit that leaves
        // the text as it was stops the auto login.
        QTest::keyClick(box, Qt::Key_End);
        QTest::keyClick(box, Qt::Key_Backspace);
        QTest::keyClicks(box, QStringLiteral("1"));
        // The flag is cleared before the release, so no later request stalls.
        world_->service.stallCheck = false;
        world_->service.Release();
        // The held check finishes; the edit itself starts no second one.
        QTRY_COMPARE(world_->service.Count("/check"), 1);
        Settle();
        QCOMPARE(world_->service.Count("/login"), 0);
    }

    // "清除记录": its question reaches the box, owned by the dialog, with the number shown; the
    // answer decides; the list and the password box follow what was forgotten, the number box
    // keeps its text. What is asked and forgotten in each case is LoginControllerTest's, and
    // how the file is written AccountFileTest's.
    void clearRecordsAsksForTheNumberShownAndTheFormFollows() {
        // 10002 is remembered last, so it is the last login that Open(true) offers.
        world_->SaveAccounts({{u"10001", Abc123Hash}, {u"10002", Abc123Hash}});
        TQQLogin* dialog = world_->Open(true);
        QCOMPARE(ComboBox1(dialog)->currentText(), QStringLiteral("10002"));
        QCOMPARE(Edit1(dialog)->text(), QString(Abc123Hash));

        // No: nothing changes.
        QTest::mouseClick(Button1(dialog), Qt::LeftButton);
        auto shown = world_->Shown();
        QCOMPARE(shown.size(), std::size_t(1));
        QCOMPARE(Q(shown[0].caption), QStringLiteral("清除记录"));
        QCOMPARE(Q(shown[0].text),
                 QStringLiteral("确定要清除QQ号码10002的保存记录（号码和记住的密码）吗？"));
        QCOMPARE(shown[0].icon, MessageIcon::Question);
        QCOMPARE(shown[0].owner, static_cast<const void*>(static_cast<QWidget*>(dialog)));
        QCOMPARE(ComboBox1(dialog)->count(), 2);
        QCOMPARE(Edit1(dialog)->text(), QString(Abc123Hash));

        // Yes: the number shown goes from the list; the password box showed its hash.
        world_->messages.Answer(true);
        QTest::mouseClick(Button1(dialog), Qt::LeftButton);
        QCOMPARE(ComboBox1(dialog)->count(), 1);
        QCOMPARE(ComboBox1(dialog)->itemText(0), QStringLiteral("10001"));
        // The number box keeps "10002" although its record went; the password box showed that
        // record's hash and is emptied.
        QCOMPARE(ComboBox1(dialog)->currentText(), QStringLiteral("10002"));
        QCOMPARE(Edit1(dialog)->text(), QString());

        // A number without a record: every record goes, after a yes.
        world_->EnterNumber(QStringLiteral("10009"));
        world_->messages.Answer(true);
        QTest::mouseClick(Button1(dialog), Qt::LeftButton);
        // 10009 has no record, so after the yes every record is forgotten while its text stays.
        QCOMPARE(ComboBox1(dialog)->count(), 0);
        QCOMPARE(ComboBox1(dialog)->currentText(), QStringLiteral("10009"));

        // Nothing left: it says so, without a question.
        world_->messages.Clear();
        QTest::mouseClick(Button1(dialog), Qt::LeftButton);
        shown = world_->Shown();
        QCOMPARE(shown.size(), std::size_t(1));
        QCOMPARE(Q(shown[0].text), QStringLiteral("没有保存的记录。"));
        QCOMPARE(Q(shown[0].caption), QStringLiteral("清除记录"));
        QCOMPARE(shown[0].icon, MessageIcon::Information);
        QCOMPARE(world_->service.Count("/login"), 0);
    }

    void menuAndStartUpShowTheDialogModallyAndDeleteIt_data() {
        QTest::addColumn<bool>("startUp");
        QTest::newRow("start-up") << true;
        QTest::newRow("menu") << false;
    }
    void menuAndStartUpShowTheDialogModallyAndDeleteIt() {
        QFETCH(bool, startUp);
        world_->SaveAccounts({{u"10002", ""}, {u"10001", ""}});
        QWidget window;
        // The host's owner window should become the dialog's parent when opened from the menu.
        world_->host.owner = &window;
        QPointer<TQQLogin> seen;
        QWidget* parent = nullptr;
        QString offered;
        // Queued before RunLoginDialog; it fires inside the modal dialog's own event loop, reads
        // the dialog, then closes it so RunLoginDialog returns.
        QTimer::singleShot(0, [&] {
            seen = qobject_cast<TQQLogin*>(QApplication::activeModalWidget());
            if (seen) {
                parent = seen->parentWidget();
                offered = ComboBox1(seen)->currentText();
                seen->close();
            }
        });
        RunLoginDialog(world_->host, world_->settings, world_->messages, startUp);
        // At start-up the dialog has no parent; from the menu it belongs to the host's window.
        QVERIFY(parent == (startUp ? nullptr : &window));
        // Start-up offers the last login (10001, saved last); the menu offers the first entry in
        // the list.
        QCOMPARE(offered, startUp ? QStringLiteral("10001") : QStringLiteral("10002"));
        QVERIFY(seen.isNull()); // deleted when it returned
    }
};

// QTEST_MAIN builds the application object and runs every private slot. The moc include is needed
// because this file defines Q_OBJECT classes.
QTEST_MAIN(QQLoginTest)
#include "QQLoginTest.moc"
