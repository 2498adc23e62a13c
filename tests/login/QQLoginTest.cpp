// SPDX-License-Identifier: GPL-3.0-or-later
// The login dialog against a local login service: what it sends, what it shows, what it hands
// to the main window and what it writes to the account file.
#include "LoginFixture.h"

#include "qq/Qqrequest.h"
#include "ui/Widgets.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCursor>
#include <QDateTime>
#include <QDesktopServices>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTabWidget>
#include <QTextBlock>
#include <QTimer>

using namespace LoginTesting;
using KorvelSoft::MessageIcon;

namespace {

std::string ExpectedP(const std::string& hash, std::u16string_view verifyCode) {
    return KorvelSoft::Utf16ToUtf8(KorvelSoft::QQ::QQRequest::EncodePassword(hash, verifyCode));
}

// Records the addresses the dialog asks the system browser to open.
class UrlRecorder : public QObject {
    Q_OBJECT
public:
    UrlRecorder() {
        for (const char* scheme : {"http", "https", "file"}) {
            QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), this, "Open");
        }
    }
    ~UrlRecorder() override {
        for (const char* scheme : {"http", "https", "file"}) {
            QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
        }
    }
    QList<QUrl> opened;

public slots:
    void Open(const QUrl& url) { opened.append(url); }
};

// Shows the help tab, laid out at its size.
void PageControlToHelp(TQQLogin* dialog) {
    PageControl1(dialog)->setCurrentWidget(TabSheet2(dialog));
    QApplication::processEvents();
}

} // namespace

class QQLoginTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<LoginWorld> world_;

    // The dialog checked 10001 and needs no captcha (verify code "!ABC").
    TQQLogin* OpenChecked() {
        TQQLogin* dialog = world_->Open();
        world_->EnterNumber(QStringLiteral("10001"));
        [&] { QTRY_COMPARE(Label5(dialog)->text(), Q(LoginText::NoCaptcha)); }();
        return dialog;
    }

    // The dialog checked 10001 and shows a captcha picture.
    TQQLogin* OpenWithCaptcha() {
        world_->service.SetVerifyField("vc0123");
        TQQLogin* dialog = world_->Open();
        world_->EnterNumber(QStringLiteral("10001"));
        [&] {
            QTRY_VERIFY(!Image1(dialog)->pixmap().isNull());
            QVERIFY(Image1(dialog)->isVisible());
            QCOMPARE(world_->service.Count("/getimage"), 1);
        }();
        return dialog;
    }

    // Waits until no worker runs, then runs what their last steps queued for the event loop (a
    // login submitted by the dialog itself): after this, nothing more comes by itself.
    static void Settle() {
        QTRY_COMPARE(LoginController::RunningWorkers(), 0);
        QCoreApplication::processEvents();
    }

private slots:
    void init() { world_ = std::make_unique<LoginWorld>(); }
    void cleanup() { world_.reset(); }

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
            QWidget* widget = dialog->findChild<QWidget*>(QString::fromLatin1(control.name));
            QVERIFY2(widget != nullptr, control.name);
            QCOMPARE(widget->geometry(), control.geometry);
            if (!control.text.isEmpty()) {
                const QVariant text = widget->property("text");
                QCOMPARE(text.toString(), control.text);
            }
        }
        QCOMPARE(PageControl1(dialog)->tabText(0), QStringLiteral("普通登陆"));
        QCOMPARE(PageControl1(dialog)->tabText(3), QStringLiteral("帮助说明"));
        QCOMPARE(PageControl1(dialog)->currentIndex(), 0);
        QVERIFY(ComboBox1(dialog)->isEditable());
        QCOMPARE(Edit1(dialog)->echoMode(), QLineEdit::Password);
        QCOMPARE(Edit2(dialog)->maxLength(), 4);
        QVERIFY(CheckBox1(dialog)->isChecked());
        {
            // "自动提交登陆" is checked as the dialog is made (the fixture clears it after).
            TQQLogin fresh(world_->host, world_->settings, world_->messages, nullptr, false);
            QVERIFY(CheckBox2(&fresh)->isChecked());
        }
        QCOMPARE(Label4(dialog)->palette().color(QPalette::WindowText), QColor(255, 0, 0));
        QCOMPARE(Label5(dialog)->cursor().shape(), Qt::PointingHandCursor);
        QVERIFY(!(dialog->windowFlags() & Qt::WindowMaximizeButtonHint));
        QVERIFY(dialog->windowFlags() & Qt::WindowMinimizeButtonHint);

        // The password shows one "*" per character.
        QTest::keyClicks(Edit1(dialog), QStringLiteral("abc"));
        QCOMPARE(Edit1(dialog)->displayText(), QStringLiteral("***"));
    }

    void firstStartCreatesTheFolderAndChecksOnlyWhenTheNumberIsLeft() {
        TQQLogin* dialog = world_->Open();
        QVERIFY(QFileInfo(QStringLiteral("Config")).isDir());
        QVERIFY(!QFileInfo::exists(QStringLiteral("Config/main.xml"))); // nothing written yet
        QCOMPARE(ComboBox1(dialog)->count(), 0);
        QCOMPARE(ComboBox1(dialog)->currentText(), QString());
        QCOMPARE(Edit1(dialog)->text(), QString());
        QTRY_COMPARE(LoginController::RunningWorkers(), 0);

        // Typing alone checks nothing: a check would have started its worker at once.
        ComboBox1(dialog)->setFocus(Qt::MouseFocusReason);
        QTest::keyClicks(ComboBox1(dialog), QStringLiteral("10001"));
        QCOMPARE(LoginController::RunningWorkers(), 0);
        QCOMPARE(world_->service.Count("/check"), 0);

        // Enter goes on to the password box, which leaves the number.
        QTest::keyClick(ComboBox1(dialog), Qt::Key_Return);
        QCOMPARE(QApplication::focusWidget(), Edit1(dialog));
        QTRY_COMPARE(world_->service.Count("/check"), 1);
        QCOMPARE(LoginService::Param(world_->service.Requests("/check")[0], "uin"), "10001");
        QTRY_COMPARE(Label5(dialog)->text(), Q(LoginText::NoCaptcha));
        QVERIFY(world_->Shown().empty());
    }

    void shortNumberFetchesACaptchaAtOnce() {
        TQQLogin* dialog = world_->Open();
        world_->EnterNumber(QStringLiteral("1234"));
        QTRY_VERIFY(!Image1(dialog)->pixmap().isNull());
        QVERIFY(Image1(dialog)->isVisible());
        QCOMPARE(world_->service.Count("/check"), 0);
        const auto captcha = world_->service.Requests("/getimage");
        QCOMPARE(captcha.size(), std::size_t(1));
        QCOMPARE(LoginService::Param(captcha[0], "uin"), "1234");
        QCOMPARE(LoginService::Param(captcha[0], "vc_type"), "");
        QVERIFY(Edit2(dialog)->isEnabled());
        QCOMPARE(Label5(dialog)->text(), QString());
    }

    void verifyCodeOfFourCharactersNeedsNoCaptchaAndEnterLogsIn() {
        TQQLogin* dialog = OpenChecked();
        QVERIFY(!Edit2(dialog)->isEnabled());
        QCOMPARE(world_->service.Count("/getimage"), 0);

        Edit1(dialog)->setFocus(Qt::MouseFocusReason);
        QTest::keyClicks(Edit1(dialog), QStringLiteral("abc123"));
        QTest::keyClick(Edit1(dialog), Qt::Key_Return);

        const auto login = world_->service.Requests("/login");
        QCOMPARE(login.size(), std::size_t(1));
        QCOMPARE(LoginService::Param(login[0], "u"), "10001");
        QCOMPARE(LoginService::Param(login[0], "verifycode"), "!ABC");
        QCOMPARE(LoginService::Param(login[0], "p"), ExpectedP(Abc123Hash, u"!ABC"));
        QCOMPARE(world_->host.added, std::vector<int>{10001});
        QCOMPARE(world_->host.sessions.size(), std::size_t(1));
        QVERIFY(!dialog->isVisible());
        QCOMPARE(dialog->result(), int(QDialog::Accepted));

        // The account is recorded, its hash protected: never in the clear in the file.
        const auto file = world_->LoadAccounts();
        QCOMPARE(file->AccountNumbers(), std::vector<std::u16string>{u"10001"});
        QCOMPARE(file->StoredHash(file->FindAccount(u"10001")), std::string(Abc123Hash));
        QCOMPARE(file->StoredHash(file->LastLogin), std::string(Abc123Hash));
        QVERIFY(!world_->FileText().contains(QLatin1String(Abc123Hash), Qt::CaseInsensitive));
        QVERIFY(world_->Shown().empty());
    }

    void captchaIsShownAsAnImageAndTheTypedCodeIsSentAsTyped() {
        TQQLogin* dialog = OpenWithCaptcha();
        const auto captcha = world_->service.Requests("/getimage");
        QCOMPARE(LoginService::Param(captcha[0], "uin"), "10001");
        QCOMPARE(LoginService::Param(captcha[0], "vc_type"), "vc0123");
        QVERIFY(Edit2(dialog)->isEnabled());
        QCOMPARE(Label5(dialog)->text(), QString());
        QCOMPARE(Image1(dialog)->pixmap().size(), QSize(130, 53));

        // Enter in the password box goes on to the captcha box when a captcha is needed.
        Edit1(dialog)->setFocus(Qt::MouseFocusReason);
        QTest::keyClicks(Edit1(dialog), QStringLiteral("abc123"));
        QTest::keyClick(Edit1(dialog), Qt::Key_Return);
        QCOMPARE(world_->service.Count("/login"), 0);
        QCOMPARE(QApplication::focusWidget(), Edit2(dialog));
        QTest::keyClicks(Edit2(dialog), QStringLiteral("k7vQz")); // the fifth is cut off
        QCOMPARE(Edit2(dialog)->text(), QStringLiteral("k7vQ"));
        QTest::keyClick(Edit2(dialog), Qt::Key_Return);

        const auto login = world_->service.Requests("/login");
        QCOMPARE(login.size(), std::size_t(1));
        QCOMPARE(LoginService::Param(login[0], "verifycode"), "k7vQ");
        QCOMPARE(LoginService::Param(login[0], "p"), ExpectedP(Abc123Hash, u"K7VQ"));
        QCOMPARE(world_->host.added, std::vector<int>{10001});
    }

    void passwordHash_data() {
        QTest::addColumn<bool>("retype");
        QTest::addColumn<QString>("sentHash");
        QTest::newRow("remembered hash goes out as it is") << false << QString(Abc123Hash);
        QTest::newRow("typed password is hashed")
            << true << QString::fromStdString(*KorvelSoft::QQ::StoredPasswordHash(u"other"));
    }
    void passwordHash() {
        QFETCH(bool, retype);
        QFETCH(QString, sentHash);
        world_->SaveAccounts({{u"10001", Abc123Hash}});
        TQQLogin* dialog = world_->Open();
        // The first saved account is selected and its stored hash fills the password box.
        QCOMPARE(ComboBox1(dialog)->currentText(), QStringLiteral("10001"));
        QCOMPARE(Edit1(dialog)->text(), QString(Abc123Hash));
        QCOMPARE(Edit1(dialog)->displayText(), QString(32, QLatin1Char('*')));
        QTRY_COMPARE(Label5(dialog)->text(), Q(LoginText::NoCaptcha));
        if (retype) {
            Edit1(dialog)->setText(QStringLiteral("other"));
        }
        QTest::mouseClick(Button2(dialog), Qt::LeftButton);
        const auto login = world_->service.Requests("/login");
        QCOMPARE(login.size(), std::size_t(1));
        QCOMPARE(LoginService::Param(login[0], "p"), ExpectedP(sentHash.toStdString(), u"!ABC"));
    }

    // The refusal's error icon reaches the box and the password box gets the focus (which
    // passwords have no GBK form is LoginFlowTest's table).
    void passwordWithoutGbkFormIsNeverSent() {
        TQQLogin* dialog = OpenChecked();
        Edit1(dialog)->setText(QString::fromStdU16String(u"abc\U0001F600"));
        QTest::mouseClick(Button2(dialog), Qt::LeftButton);

        QVERIFY(world_->service.Requests("/login").empty());
        const auto shown = world_->Shown();
        QCOMPARE(shown.size(), std::size_t(1));
        QCOMPARE(Q(shown[0].text), QStringLiteral("密码中含有QQ登陆不支持的字符，请重新输入！"));
        QCOMPARE(Q(shown[0].caption), QStringLiteral("登陆失败"));
        QCOMPARE(shown[0].icon, MessageIcon::Error);
        QCOMPARE(QApplication::focusWidget(), Edit1(dialog));
        QVERIFY(world_->host.added.empty());
        QVERIFY(dialog->isVisible());
    }

    void clearedRememberWritesEmptyHashes() {
        world_->SaveAccounts({{u"10001", Abc123Hash}});
        TQQLogin* dialog = world_->Open();
        QTRY_COMPARE(Label5(dialog)->text(), Q(LoginText::NoCaptcha));
        CheckBox1(dialog)->setChecked(false);
        QTest::mouseClick(Button2(dialog), Qt::LeftButton);
        QCOMPARE(world_->host.added, std::vector<int>{10001});
        const auto file = world_->LoadAccounts();
        QCOMPARE(file->FindAccount(u"10001").attribute("PSD").value(), "");
        QCOMPARE(file->LastLogin.attribute("PSD").value(), "");
        QCOMPARE(file->LastLogin.attribute("QQ").value(), "10001");
    }

    void secondLoginOfAnOpenAccountIsRecordedAndCloses() {
        world_->host.loggedIn.insert(10001);
        TQQLogin* dialog = OpenChecked();
        Edit1(dialog)->setText(QStringLiteral("abc123"));
        QTest::mouseClick(Button2(dialog), Qt::LeftButton);

        QCOMPARE(world_->host.added, std::vector<int>{10001});
        QVERIFY(world_->host.sessions.empty()); // refused: the dialog kept its client
        const auto shown = world_->Shown();
        QCOMPARE(shown.size(), std::size_t(1));
        QCOMPARE(Q(shown[0].text), QStringLiteral("帐号10001已经登陆！"));
        QCOMPARE(Q(shown[0].caption), QStringLiteral("提示"));
        QCOMPARE(shown[0].icon, MessageIcon::Information);
        QCOMPARE(world_->LoadAccounts()->AccountNumbers(), std::vector<std::u16string>{u"10001"});
        QVERIFY(!dialog->isVisible());
    }

    void loginKeepsTheDialogAliveAndTakesNoSecondSubmit_data() {
        QTest::addColumn<QString>("code");
        QTest::newRow("logged in") << "0";
        QTest::newRow("refused") << "3";
    }

    void loginKeepsTheDialogAliveAndTakesNoSecondSubmit() {
        QFETCH(QString, code);
        world_->service.SetResultCode(code.toStdString());
        TQQLogin* dialog = OpenChecked();
        Edit1(dialog)->setText(QStringLiteral("abc123"));
        world_->service.stallLogin = true;

        // While the login request is held back: a timer still fires; the button and Enter in the
        // password box send no second login; a close waits.
        bool tried = false;
        bool busyCursor = false;
        bool openAfterClose = false;
        QTimer ticker;
        connect(&ticker, &QTimer::timeout, [&] {
            if (tried || world_->service.Arrived("/login") != 1) {
                return;
            }
            tried = true;
            const QCursor* cursor = QGuiApplication::overrideCursor();
            busyCursor = cursor != nullptr && cursor->shape() == Qt::WaitCursor;
            QTest::mouseClick(Button2(dialog), Qt::LeftButton);
            QTest::keyClick(Edit1(dialog), Qt::Key_Return);
            dialog->close();
            openAfterClose = dialog->isVisible();
            world_->service.Release();
        });
        ticker.start(20);
        QTest::mouseClick(Button2(dialog), Qt::LeftButton);
        ticker.stop();

        QVERIFY(tried);
        QVERIFY(busyCursor);
        QVERIFY(openAfterClose);
        QCOMPARE(world_->service.Arrived("/login"), 1);
        QCOMPARE(QGuiApplication::overrideCursor(), nullptr);
        // Closed once the login was done: handed over and saved, or refused with its message.
        QTRY_VERIFY(!dialog->isVisible());
        if (code == QLatin1String("0")) {
            QCOMPARE(dialog->result(), int(QDialog::Accepted));
            QCOMPARE(world_->host.added, std::vector<int>{10001});
            QCOMPARE(world_->LoadAccounts()->AccountNumbers(),
                     std::vector<std::u16string>{u"10001"});
        } else {
            QCOMPARE(dialog->result(), int(QDialog::Rejected));
            QVERIFY(world_->host.added.empty());
            QCOMPARE(world_->Shown().size(), std::size_t(1));
        }
    }

    void failedLogin_data() {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("focus"); // the focus widget afterwards, "" for the combo text
        QTest::newRow("3") << QByteArray("ptuiCB('3','0','','0','x', 'k');")
                           << QStringLiteral("密码错误，请重试！") << QStringLiteral("Edit1");
        QTest::newRow("4") << QByteArray("ptuiCB('4','0','','0','x', 'k');")
                           << QStringLiteral("验证码错误，请重试！") << QStringLiteral("Edit2");
        QTest::newRow("7") << QByteArray("ptuiCB('7','0','','0','x', 'k');")
                           << QStringLiteral("系统错误，请重试！") << QStringLiteral("Button2");
        QTest::newRow("10") << QByteArray("ptuiCB('10','0','','0','x', 'k');")
                            << QStringLiteral("QQ号码错误，请重试！") << QString();
    }
    void failedLogin() {
        QFETCH(QByteArray, reply);
        QFETCH(QString, message);
        QFETCH(QString, focus);
        world_->service.SetLoginReply(reply.toStdString());
        TQQLogin* dialog = OpenWithCaptcha();
        Edit1(dialog)->setText(QStringLiteral("abc123"));
        Edit2(dialog)->setText(QStringLiteral("k7vq"));
        QTest::mouseClick(Button2(dialog), Qt::LeftButton);

        const auto shown = world_->Shown();
        QCOMPARE(shown.size(), std::size_t(1));
        QCOMPARE(Q(shown[0].text), message);
        QCOMPARE(Q(shown[0].caption), QStringLiteral("登陆失败"));
        QCOMPARE(shown[0].icon, MessageIcon::Error);
        QCOMPARE(Edit2(dialog)->text(), QString()); // emptied whatever the outcome
        if (focus.isEmpty()) {
            QCOMPARE(ComboBox1(dialog)->lineEdit()->selectedText(), QStringLiteral("10001"));
        } else {
            QCOMPARE(QApplication::focusWidget()->objectName(), focus);
        }
        QVERIFY(world_->host.added.empty());
        QVERIFY(dialog->isVisible());
        // The number is checked again and a new captcha fetched.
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
        service.checkStatus = checkStatus;
        service.captchaStatus = captchaStatus;
        if (!captcha.isEmpty()) {
            service.SetCaptcha(captcha.toStdString());
        }
        TQQLogin* dialog = world_->Open();
        world_->EnterNumber(QStringLiteral("10001"));
        QTRY_COMPARE(service.Count("/getimage"), 1);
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
            QCOMPARE(box.owner, static_cast<const void*>(static_cast<QWidget*>(dialog)));
        }
        if (captchaStatus != 200 || !captcha.isEmpty()) {
            QCOMPARE(Label5(dialog)->text(), Q(LoginText::CaptchaFailed));
            QVERIFY(!Image1(dialog)->isVisible());
            // A click on the status text tries again.
            service.captchaStatus = 200;
            service.SetCaptcha(service.Jpeg());
            QTest::mouseClick(Label5(dialog), Qt::LeftButton);
            QTRY_VERIFY(Image1(dialog)->isVisible());
            QCOMPARE(service.Count("/getimage"), 2);
        }
        QTRY_VERIFY(!Image1(dialog)->pixmap().isNull());
        QCOMPARE(Label5(dialog)->text(), QString());
    }

    void inputErrors_data() {
        QTest::addColumn<QString>("qq");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("captcha");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("focus");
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
            QCOMPARE(Edit2(dialog)->selectedText(), captcha);
        }
        QCOMPARE(world_->service.Count("/login"), 0);
        QVERIFY(world_->host.added.empty());
    }

    void accountsWithASessionAreLeftOutOfTheList() {
        world_->SaveAccounts({{u"10001", ""}, {u"10002", Abc123Hash}, {u"10003", ""}});
        world_->host.loggedIn.insert(10001);
        TQQLogin* dialog = world_->Open();
        QCOMPARE(ComboBox1(dialog)->count(), 2);
        QCOMPARE(ComboBox1(dialog)->itemText(0), QStringLiteral("10002"));
        QCOMPARE(ComboBox1(dialog)->itemText(1), QStringLiteral("10003"));
        QCOMPARE(ComboBox1(dialog)->currentText(), QStringLiteral("10002"));
        QCOMPARE(Edit1(dialog)->text(), QString(Abc123Hash));
        QTRY_COMPARE(world_->service.Count("/check"), 1); // one check, though two were started
        QTRY_COMPARE(LoginController::RunningWorkers(), 0);
        QCOMPARE(world_->service.Count("/check"), 1);

        // Choosing another entry fills its (empty) hash and checks it.
        ComboBox1(dialog)->setCurrentIndex(1);
        emit ComboBox1(dialog)->activated(1);
        QCOMPARE(Edit1(dialog)->text(), QString());
        QTRY_COMPARE(world_->service.Count("/check"), 2);
        QCOMPARE(LoginService::Param(world_->service.Requests("/check")[1], "uin"), "10003");
    }

    void startUpOffersTheLastLogin() {
        world_->SaveAccounts({{u"10002", ""}, {u"10001", Abc123Hash}});
        TQQLogin* dialog = world_->Open(true);
        QCOMPARE(ComboBox1(dialog)->currentText(), QStringLiteral("10001"));
        QCOMPARE(ComboBox1(dialog)->currentIndex(), 1);
        QCOMPARE(Edit1(dialog)->text(), QString(Abc123Hash));
        QTRY_COMPARE(world_->service.Count("/check"), 1);
        QCOMPARE(LoginService::Param(world_->service.Requests("/check")[0], "uin"), "10001");
        QTRY_COMPARE(Label5(dialog)->text(), Q(LoginText::NoCaptcha));
        QTest::mouseClick(Button2(dialog), Qt::LeftButton);
        QCOMPARE(LoginService::Param(world_->service.Requests("/login")[0], "p"),
                 ExpectedP(Abc123Hash, u"!ABC"));
    }

    void folderThatCannotBeMadeIsReportedAndTheFailedSaveKeepsTheDialogOpen() {
        QFile blocker(QStringLiteral("Config")); // a file where the folder should be
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        TQQLogin* dialog = OpenChecked();
        auto shown = world_->Shown();
        QCOMPARE(shown.size(), std::size_t(1));
        QCOMPARE(Q(shown[0].text), QStringLiteral("创建配置目录失败"));
        QCOMPARE(Q(shown[0].caption), QStringLiteral("错误"));
        QCOMPARE(shown[0].icon, MessageIcon::Error);
        QCOMPARE(shown[0].owner, nullptr);

        world_->messages.Clear();
        Edit1(dialog)->setText(QStringLiteral("abc123"));
        QTest::mouseClick(Button2(dialog), Qt::LeftButton);
        QCOMPARE(world_->host.added, std::vector<int>{10001}); // the session was made
        shown = world_->Shown();
        QCOMPARE(shown.size(), std::size_t(1));
        QCOMPARE(Q(shown[0].caption), Q(LoginText::ErrorCaption));
        QCOMPARE(shown[0].icon, MessageIcon::Error);
        QVERIFY(Q(shown[0].text).contains(QStringLiteral("Config/main.xml")));
        QVERIFY(dialog->isVisible());
    }

    void unreadableAccountFileIsKeptAndToldOnce() {
        const QByteArray broken("<Config><UPS><User QQ=\"10001\" PSD=\"\"/>"); // cut off
        QDir().mkpath(QStringLiteral("Config"));
        QFile file(QString::fromStdString(world_->ConfigPath()));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(broken);
        file.close();

        TQQLogin* dialog = OpenChecked();
        const QStringList aside =
            QDir(QStringLiteral("Config")).entryList({QStringLiteral("main.xml.unreadable-*")});
        QCOMPARE(aside.size(), 1);
        QVERIFY2(QRegularExpression(QStringLiteral("^main\\.xml\\.unreadable-\\d{8}-\\d{6}$"))
                     .match(aside[0])
                     .hasMatch(),
                 qPrintable(aside[0]));
        QFile kept(QStringLiteral("Config/") + aside[0]);
        QVERIFY(kept.open(QIODevice::ReadOnly));
        QCOMPARE(kept.readAll(), broken);
        QVERIFY(!file.exists());
        auto shown = world_->Shown();
        QCOMPARE(shown.size(), std::size_t(1));
        QCOMPARE(Q(shown[0].caption), QStringLiteral("提示"));
        QCOMPARE(shown[0].icon, MessageIcon::Information);
        QVERIFY2(Q(shown[0].text).contains(QStringLiteral("Config/") + aside[0]),
                 qPrintable(Q(shown[0].text)));

        // The login starts a new file beside the kept one.
        world_->messages.Clear();
        Edit1(dialog)->setText(QStringLiteral("abc123"));
        QTest::mouseClick(Button2(dialog), Qt::LeftButton);
        QCOMPARE(world_->host.added, std::vector<int>{10001});
        QCOMPARE(world_->LoadAccounts()->AccountNumbers(), std::vector<std::u16string>{u"10001"});
        QVERIFY(kept.seek(0));
        QCOMPARE(kept.readAll(), broken);

        // The next dialog reads the new file and says nothing.
        delete world_->dialog.data();
        world_->host.loggedIn.clear();
        dialog = world_->Open();
        QCOMPARE(ComboBox1(dialog)->currentText(), QStringLiteral("10001"));
        QVERIFY(world_->Shown().empty());
        QCOMPARE(QDir(QStringLiteral("Config")).entryList(QDir::Files).size(), 2);
    }

    void unreadableAccountFileThatCannotBeMovedIsNeverWrittenOver() {
        const QByteArray broken("<Config><UPS>");
        QDir folder(QStringLiteral("Config"));
        QDir().mkpath(folder.path());
        QFile file(folder.filePath(QStringLiteral("main.xml")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(broken);
        file.close();
        // Every name it could be moved to in the next seconds is taken.
        const QDateTime now = QDateTime::currentDateTime();
        for (int second = -2; second <= 20; ++second) {
            const QString stamp = now.addSecs(second).toString(QStringLiteral("yyyyMMdd-HHmmss"));
            QVERIFY(folder.mkdir(QStringLiteral("main.xml.unreadable-") + stamp));
        }

        TQQLogin* dialog = OpenChecked();
        const auto shown = world_->Shown();
        QCOMPARE(shown.size(), std::size_t(1));
        QCOMPARE(Q(shown[0].caption), QStringLiteral("错误"));
        QCOMPARE(shown[0].icon, MessageIcon::Error);
        QVERIFY2(Q(shown[0].text).contains(QStringLiteral("Config/main.xml")),
                 qPrintable(Q(shown[0].text)));

        // The login goes through; the file is not touched.
        world_->messages.Clear();
        Edit1(dialog)->setText(QStringLiteral("abc123"));
        QTest::mouseClick(Button2(dialog), Qt::LeftButton);
        QCOMPARE(world_->host.added, std::vector<int>{10001});
        QVERIFY(!dialog->isVisible());
        QVERIFY(world_->Shown().empty());
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), broken);
    }

    void helpTabShowsThePageAndOpensWebLinksInTheBrowser() {
        UrlRecorder browser;
        world_->settings.helpPageAddress = world_->service.server.Address() + "/update/viduz.html";
        TQQLogin* dialog = world_->Open();
        QTRY_VERIFY(WebBrowser1(dialog)->toPlainText().contains(QStringLiteral("Korvel help")));
        QCOMPARE(world_->service.server.Requests().size(), std::size_t(1)); // fetched once

        emit WebBrowser1(dialog)->anchorClicked(QUrl(QStringLiteral("other.html")));
        emit WebBrowser1(dialog)->anchorClicked(QUrl(QStringLiteral("file:///etc/passwd")));
        QCOMPARE(browser.opened.size(), 1);
        QCOMPARE(browser.opened[0].toString(),
                 QString::fromStdString(world_->service.server.Address() + "/update/other.html"));

        QTest::mouseClick(Label4(dialog), Qt::LeftButton);
        QCOMPARE(browser.opened.size(), 2);
        QCOMPARE(browser.opened[1].toString(), QStringLiteral("https://bbs.korvel.example/"));
    }

    void helpTabShowsTheInstalledPageWithItsFormattingAndAnchors() {
        UrlRecorder browser;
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
        for (const QString& target : inPage) {
            QVERIFY2(anchors.contains(target), qPrintable(target));
        }

        // An anchor scrolls inside the page; nothing leaves the dialog for it, nor for a file.
        PageControlToHelp(dialog);
        QCOMPARE(help->verticalScrollBar()->value(), 0);
        emit help->anchorClicked(QUrl(QStringLiteral("#trouble")));
        QVERIFY(help->verticalScrollBar()->value() > 0);
        emit help->anchorClicked(QUrl(QStringLiteral("other.html")));
        emit help->anchorClicked(QUrl(QStringLiteral("https://bbs.korvel.example/help")));
        QCOMPARE(browser.opened,
                 QList<QUrl>{QUrl(QStringLiteral("https://bbs.korvel.example/help"))});
    }

    void helpTabSaysWhyAPageCannotBeShown_data() {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("shown");
        const QString missing = QDir::currentPath() + QStringLiteral("/no-such-help.html");
        QTest::newRow("missing file") << QUrl::fromLocalFile(missing).toString() << missing;
        QTest::newRow("folder") << QUrl::fromLocalFile(QDir::currentPath()).toString()
                                << QDir::currentPath();
        QTest::newRow("other scheme") << QStringLiteral("ftp://127.0.0.1/help.html")
                                      << QStringLiteral("ftp://127.0.0.1/help.html");
    }
    void helpTabSaysWhyAPageCannotBeShown() {
        QFETCH(QString, address);
        QFETCH(QString, shown);
        world_->settings.helpPageAddress = address.toStdString();
        TQQLogin* dialog = world_->Open();
        QTRY_VERIFY2(WebBrowser1(dialog)->toPlainText().contains(shown),
                     qPrintable(WebBrowser1(dialog)->toPlainText()));
    }

    void autoLoginSendsOneLoginForTheRememberedAccountItOpensWith_data() {
        QTest::addColumn<bool>("remembered");
        QTest::addColumn<bool>("checked");
        QTest::addColumn<QString>("code");
        QTest::addColumn<int>("logins");
        QTest::addColumn<bool>("atStartUp");
        QTest::newRow("logs in by itself") << true << true << "0" << 1 << true;
        QTest::newRow("unchecked") << true << false << "0" << 0 << true;
        QTest::newRow("password not remembered") << false << true << "0" << 0 << true;
        QTest::newRow("failed login is not repeated") << true << true << "3" << 1 << true;
        // From the menu the player is about to choose an account: nothing goes by itself.
        QTest::newRow("opened from the menu") << true << true << "0" << 0 << false;
    }
    void autoLoginSendsOneLoginForTheRememberedAccountItOpensWith() {
        QFETCH(bool, remembered);
        QFETCH(bool, checked);
        QFETCH(QString, code);
        QFETCH(int, logins);
        QFETCH(bool, atStartUp);
        world_->SaveAccounts({{u"10001", remembered ? Abc123Hash : ""}});
        world_->service.SetResultCode(code.toStdString());
        TQQLogin* dialog = world_->Open(atStartUp, nullptr, checked);
        QTRY_COMPARE(world_->service.Count("/login"), logins);
        // After a failed login the number is checked again; nothing more is sent by itself.
        QTRY_COMPARE(world_->service.Count("/check"), code == u"0"_qs ? 1 : 2);
        QTRY_COMPARE(Label5(dialog)->text(), Q(LoginText::NoCaptcha));
        Settle();
        QCOMPARE(world_->service.Count("/login"), logins);
        if (logins > 0) {
            QCOMPARE(LoginService::Param(world_->service.Requests("/login")[0], "p"),
                     ExpectedP(Abc123Hash, u"!ABC"));
        }
        const bool loggedIn = logins == 1 && code == u"0"_qs;
        QCOMPARE(world_->host.added, loggedIn ? std::vector<int>{10001} : std::vector<int>{});
        QCOMPARE(dialog->isVisible(), !loggedIn);
        QCOMPARE(world_->Shown().size(), std::size_t(code == u"0"_qs ? 0 : 1));
    }

    void autoLoginSubmitsTheFourthCaptchaCharacterTyped_data() {
        QTest::addColumn<bool>("checked");
        QTest::newRow("checked") << true;
        QTest::newRow("unchecked") << false;
    }
    void autoLoginSubmitsTheFourthCaptchaCharacterTyped() {
        QFETCH(bool, checked);
        world_->service.SetVerifyField("vc0123");
        world_->SaveAccounts({{u"10001", Abc123Hash}});
        TQQLogin* dialog = world_->Open(true, nullptr, checked);
        QTRY_VERIFY(!Image1(dialog)->pixmap().isNull());
        Edit2(dialog)->setFocus();
        QTest::keyClicks(Edit2(dialog), QStringLiteral("K7v"));
        Settle();
        QCOMPARE(world_->service.Count("/login"), 0);
        QTest::keyClicks(Edit2(dialog), QStringLiteral("Q"));
        Settle();
        QCOMPARE(world_->service.Count("/login"), checked ? 1 : 0);
        if (checked) {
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
        world_->service.stallCheck = true;
        TQQLogin* dialog = world_->Open(true, nullptr, true);
        QTRY_COMPARE(world_->service.Arrived("/check"), 1);
        QLineEdit* box = change == 0 ? Edit1(dialog) : ComboBox1(dialog)->lineEdit();
        box->setFocus();
        QTest::keyClick(box, Qt::Key_End);
        QTest::keyClick(box, Qt::Key_Backspace);
        QTest::keyClicks(box, QStringLiteral("1"));
        world_->service.stallCheck = false;
        world_->service.Release();
        QTRY_COMPARE(world_->service.Count("/check"), 1);
        Settle();
        QCOMPARE(world_->service.Count("/login"), 0);
    }

    void clearRecordsForgetsTheNumberShownOrEveryRecordAfterAYes() {
        world_->SaveAccounts({{u"10001", Abc123Hash}, {u"10002", Abc123Hash}});
        const QString before = world_->FileText();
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
        QCOMPARE(world_->FileText(), before);
        QCOMPARE(ComboBox1(dialog)->count(), 2);

        // Yes: the record and the last login naming it go; the list and the password follow.
        world_->messages.Answer(true);
        QTest::mouseClick(Button1(dialog), Qt::LeftButton);
        std::unique_ptr<AccountFile> file = world_->LoadAccounts();
        QCOMPARE(file->AccountNumbers(), std::vector<std::u16string>{u"10001"});
        QCOMPARE(file->StoredHash(file->FindAccount(u"10001")), std::string(Abc123Hash));
        QCOMPARE(file->LastLogin.attribute("QQ").value(), "");
        QCOMPARE(file->LastLogin.attribute("PSD").value(), "");
        QCOMPARE(ComboBox1(dialog)->count(), 1);
        QCOMPARE(ComboBox1(dialog)->itemText(0), QStringLiteral("10001"));
        QCOMPARE(ComboBox1(dialog)->currentText(), QStringLiteral("10002"));
        QCOMPARE(Edit1(dialog)->text(), QString());

        // A number without a record: every record, after a yes.
        world_->EnterNumber(QStringLiteral("10009"));
        world_->messages.Clear();
        world_->messages.Answer(true);
        QTest::mouseClick(Button1(dialog), Qt::LeftButton);
        shown = world_->Shown();
        QCOMPARE(shown.size(), std::size_t(1));
        QCOMPARE(Q(shown[0].text),
                 QStringLiteral("QQ号码10009没有保存的记录。要清除全部1个保存的记录吗？"));
        file = world_->LoadAccounts();
        QVERIFY(file->AccountNumbers().empty());
        QCOMPARE(ComboBox1(dialog)->count(), 0);
        QCOMPARE(ComboBox1(dialog)->currentText(), QStringLiteral("10009"));

        // Nothing left: it says so and asks nothing.
        world_->messages.Clear();
        QTest::mouseClick(Button1(dialog), Qt::LeftButton);
        shown = world_->Shown();
        QCOMPARE(shown.size(), std::size_t(1));
        QCOMPARE(Q(shown[0].text), QStringLiteral("没有保存的记录。"));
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
        world_->host.owner = &window;
        QPointer<TQQLogin> seen;
        QWidget* parent = nullptr;
        QString offered;
        QTimer::singleShot(0, [&] {
            seen = qobject_cast<TQQLogin*>(QApplication::activeModalWidget());
            if (seen) {
                parent = seen->parentWidget();
                offered = ComboBox1(seen)->currentText();
                seen->close();
            }
        });
        RunLoginDialog(world_->host, world_->settings, world_->messages, startUp);
        QVERIFY(parent == (startUp ? nullptr : &window));
        QCOMPARE(offered, startUp ? QStringLiteral("10001") : QStringLiteral("10002"));
        QVERIFY(seen.isNull()); // deleted when it returned
    }
};

QTEST_MAIN(QQLoginTest)
#include "QQLoginTest.moc"
