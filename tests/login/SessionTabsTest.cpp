// SPDX-License-Identifier: GPL-3.0-or-later
// The login dialog's "扫码登陆" and "导入Cookie" tabs against the sandbox served in-process: the
// code drawn at a whole scale, the states the phone's switches lead to, the hand-over, the polls
// ending with the dialog, and a pasted cookie text handed over or refused.
#include "LoginFixture.h"

#include "QrService.h"
#include "accounts/LoginFlow.h"
#include "qq/Qqrequest.h"
#include "support/InProcessSandbox.h"
#include "support/QrSession.h"

using namespace LoginTesting;
using KorvelSoft::MessageIcon;

namespace {

// Long enough for a few polls, two seconds apart, on a loaded machine.
constexpr int PollPatience = 20000;

const QString Waiting = QStringLiteral("请用手机QQ扫描二维码");

// The shown code is the service's PNG enlarged by a whole factor without smoothing: its sides
// are that factor times the PNG's, every factor x factor square is one colour, and the sandbox's
// black and white stay black and white (a filter would leave greys at the module edges).
void CheckCrisp(const QLabel* label) {
    const QImage source = QImage::fromData(
        QByteArray::fromStdString(KorvelSoft::Sandbox::PatternPng("any", 3)), "PNG");
    QVERIFY(!source.isNull());
    const QImage shown = label->pixmap().toImage().convertToFormat(QImage::Format_RGB32);
    QVERIFY(!shown.isNull());
    const int factor = shown.width() / source.width();
    QVERIFY2(factor >= 2, qPrintable(QString::number(shown.width()))); // the box holds twice
    QCOMPARE(shown.size(), source.size() * factor);
    QVERIFY(shown.width() <= label->width() && shown.height() <= label->height());
    for (int y = 0; y < shown.height(); ++y) {
        for (int x = 0; x < shown.width(); ++x) {
            const QRgb pixel = shown.pixel(x, y);
            QVERIFY2(pixel == qRgb(0, 0, 0) || pixel == qRgb(255, 255, 255),
                     qPrintable(QStringLiteral("grey at %1,%2").arg(x).arg(y)));
            if (pixel != shown.pixel(x - x % factor, y - y % factor)) {
                QFAIL(qPrintable(QStringLiteral("a square split at %1,%2").arg(x).arg(y)));
            }
        }
    }
}

} // namespace

class SessionTabsTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<InProcessSandbox> sandbox_;
    std::unique_ptr<LoginWorld> world_;

    // The dialog at rest on its password tab, every service at the sandbox.
    TQQLogin* Open() {
        world_->settings = sandbox_->Settings();
        world_->settings.helpPageAddress.clear();
        TQQLogin* dialog = world_->Open();
        [&] { QTRY_COMPARE(LoginController::RunningWorkers(), 0); }();
        return dialog;
    }

    void Post(const std::string& target) { QCOMPARE(sandbox_->Post(target), 200); }

private slots:
    void init() {
        sandbox_ = std::make_unique<InProcessSandbox>();
        world_ = std::make_unique<LoginWorld>();
    }
    void cleanup() {
        world_.reset(); // its workers end before the sandbox goes
        sandbox_.reset();
    }

    void tabsFollowThePasswordTabInTheirOrder() {
        TQQLogin* dialog = Open();
        QStringList titles;
        for (int i = 0; i < PageControl1(dialog)->count(); ++i) {
            titles << PageControl1(dialog)->tabText(i);
        }
        QCOMPARE(titles, (QStringList{QStringLiteral("普通登陆"), QStringLiteral("扫码登陆"),
                                      QStringLiteral("导入Cookie"), QStringLiteral("帮助说明")}));
        QCOMPARE(PageControl1(dialog)->indexOf(TabSheet2(dialog)), 3);
        QCOMPARE(Button3(dialog)->text(), QStringLiteral("刷新二维码"));
        QCOMPARE(Button4(dialog)->text(), QStringLiteral("导入"));
    }

    void qrCodeFollowsThePhone_data() {
        QTest::addColumn<QString>("answer");
        QTest::newRow("confirmed") << "confirm";
        QTest::newRow("refused") << "refuse";
    }
    void qrCodeFollowsThePhone() {
        QFETCH(QString, answer);
        TQQLogin* dialog = Open();
        QCOMPARE(sandbox_->Arrived("/ptqrshow"), 0); // nothing before the tab is opened

        OpenTab(dialog, TabSheet3(dialog));
        QCOMPARE(PageControl1(dialog)->currentWidget(), TabSheet3(dialog));
        QTRY_COMPARE(Label6(dialog)->text(), Waiting);
        QCOMPARE(sandbox_->Arrived("/ptqrshow"), 1);
        CheckCrisp(Image2(dialog));
        if (QTest::currentTestFailed()) {
            return;
        }

        Post("/sandbox/qr?do=scan&uin=10001");
        QTRY_COMPARE_WITH_TIMEOUT(Label6(dialog)->text(), QStringLiteral("已扫描，请在手机上确认"),
                                  PollPatience);
        Post("/sandbox/qr?do=" + answer.toStdString());
        if (answer == QLatin1String("confirm")) {
            // The session goes to the window and is kept with the account; the dialog closes.
            QTRY_VERIFY_WITH_TIMEOUT(!dialog->isVisible(), PollPatience);
            QCOMPARE(dialog->result(), int(QDialog::Accepted));
            QCOMPARE(world_->host.added, std::vector<int>{10001});
            QCOMPARE(world_->host.sessions.size(), std::size_t(1));
            KorvelSoft::Login::AccountBook book;
            book.Open(KorvelSoft::Login::WorkingFolder());
            QVERIFY(!book.SavedSessionOf(u"10001").Empty());
            QVERIFY(world_->Shown().empty());
            return;
        }
        QTRY_COMPARE_WITH_TIMEOUT(Label6(dialog)->text(), QStringLiteral("已在手机上拒绝登陆"),
                                  PollPatience);
        QVERIFY(world_->host.added.empty());
        QVERIFY(dialog->isVisible());

        // "刷新二维码" shows a new code to scan.
        QTest::mouseClick(Button3(dialog), Qt::LeftButton);
        QTRY_COMPARE(Label6(dialog)->text(), Waiting);
        QCOMPARE(sandbox_->Arrived("/ptqrshow"), 2);
        QVERIFY(!Image2(dialog)->pixmap().isNull());
    }

    void closingTheDialogEndsThePolls() {
        TQQLogin* dialog = Open();
        OpenTab(dialog, TabSheet3(dialog));
        // Closed just after a poll, two seconds before the next one is due.
        QTRY_VERIFY_WITH_TIMEOUT(sandbox_->Arrived("/ptqrlogin") >= 1, PollPatience);
        dialog->close();
        QVERIFY(!dialog->isVisible());
        const int polls = sandbox_->Arrived("/ptqrlogin");
        // The dialog is still there: only the close can have ended its worker.
        QTRY_COMPARE_WITH_TIMEOUT(LoginController::RunningWorkers(), 0, PollPatience);
        QCOMPARE(sandbox_->Arrived("/ptqrlogin"), polls);
    }

    void codeThatDoesNotDecodeIsSaidAndAFailedPollShowsWhy() {
        // A service whose code is a cut-off PNG, and that does not know the poll (404).
        world_->service.server.On(
            "/ptqrshow", [](const httplib::Request&, httplib::Response& response) {
                response.set_header("Set-Cookie", "qrsig=abc; Path=/");
                response.set_content(std::string("\x89PNG\r\n\x1a\n\0\0", 10), "image/png");
            });
        world_->settings.ptloginServer = world_->service.server.Address();
        world_->settings.helpPageAddress.clear();
        TQQLogin* dialog = world_->Open();
        OpenTab(dialog, TabSheet3(dialog));
        QTRY_COMPARE(Image2(dialog)->text(),
                     QStringLiteral("二维码图片无法显示，请点击“刷新二维码”"));
        QVERIFY(Image2(dialog)->pixmap().isNull());
        QTRY_VERIFY2_WITH_TIMEOUT(
            Label6(dialog)->text().startsWith(QStringLiteral("扫码登陆失败（查询扫码状态）")),
            qPrintable(Label6(dialog)->text()), PollPatience);
        QVERIFY(world_->host.added.empty());
    }

    void cookieImport_data() {
        QTest::addColumn<QString>("pasted"); // "good", or the text itself
        QTest::addColumn<bool>("expired");   // the game no longer takes the session
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QString>("said"); // the notice's text, or how it starts
        QTest::newRow("good") << "good" << false << QString() << QString();
        QTest::newRow("missing accessToken")
            << "openId=0123456789ABCDEF0123456789ABCDEF; newuin=10001" << false
            << QStringLiteral("导入Cookie") << QStringLiteral("缺少 accessToken");
        QTest::newRow("expired") << "good" << true << QStringLiteral("登陆失败")
                                 << QStringLiteral("保存的登陆已失效");
    }
    void cookieImport() {
        QFETCH(QString, pasted);
        QFETCH(bool, expired);
        QFETCH(QString, caption);
        QFETCH(QString, said);
        const KorvelSoft::QQ::SavedSession won = KorvelSoft::Testing::WinQrSession(
            sandbox_->Settings(), [this](const std::string& target) { sandbox_->Post(target); },
            "10001");
        QVERIFY(!won.Empty());
        if (expired) {
            Post("/sandbox/expire-session?uin=10001");
        }
        const QString text =
            pasted == QLatin1String("good")
                ? QStringLiteral("Cookie: %1; pgv_pvid=1\n")
                      .arg(QString::fromStdString(KorvelSoft::QQ::SessionText(won)))
                : pasted;

        const int codes = sandbox_->Arrived("/ptqrshow");
        TQQLogin* dialog = Open();
        OpenTab(dialog, TabSheet4(dialog));
        Memo1(dialog)->setFocus();
        Memo1(dialog)->insertPlainText(text); // as a paste puts it there
        QTest::mouseClick(Button4(dialog), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(LoginController::RunningWorkers(), 0, PollPatience);
        QTRY_VERIFY(!dialog->isVisible() || !world_->Shown().empty());
        QCOMPARE(sandbox_->Arrived("/ptqrshow"), codes); // the QR tab was never opened

        const auto shown = world_->Shown();
        if (said.isEmpty()) {
            QVERIFY(shown.empty());
            QCOMPARE(world_->host.added, std::vector<int>{10001});
            QCOMPARE(dialog->result(), int(QDialog::Accepted));
            QCOMPARE(Memo1(dialog)->toPlainText(), QString()); // the secret is not kept
            return;
        }
        QCOMPARE(shown.size(), std::size_t(1));
        QCOMPARE(Q(shown[0].caption), caption);
        QVERIFY2(Q(shown[0].text).startsWith(said), qPrintable(Q(shown[0].text)));
        QCOMPARE(shown[0].owner, static_cast<const void*>(static_cast<QWidget*>(dialog)));
        // No cookie value reaches a notice.
        QVERIFY(!Q(shown[0].text).contains(QString::fromStdString(won.Value("accessToken"))));
        QVERIFY(world_->host.added.empty());
        QVERIFY(dialog->isVisible());
        QVERIFY(Button4(dialog)->isEnabled()); // the player may paste a better text
    }

    // The start-up dialog of an account whose saved session the game refuses and whose password
    // is remembered: the dialog logs in with the password by itself and asks nothing; the window
    // is told what happened, for its work log.
    void refusedSavedSessionLogsInWithTheRememberedPassword() {
        const KorvelSoft::QQ::SavedSession won = KorvelSoft::Testing::WinQrSession(
            sandbox_->Settings(), [this](const std::string& target) { sandbox_->Post(target); },
            "10001");
        QVERIFY(!won.Empty());
        {
            KorvelSoft::Login::AccountBook book;
            book.Open(QDir::currentPath().toStdString());
            KorvelSoft::Failure failure;
            const std::optional<std::string> hash = KorvelSoft::QQ::StoredPasswordHash(u"abc123");
            QVERIFY(hash);
            QVERIFY(book.SaveLogin(u"10001", *hash, true, failure));
            QVERIFY(book.SaveSession(u"10001", won, failure));
        }
        Post("/sandbox/expire-session?uin=10001");

        world_->settings = sandbox_->Settings();
        world_->settings.helpPageAddress.clear();
        TQQLogin* dialog = world_->Open(true, nullptr, true);
        QTRY_COMPARE_WITH_TIMEOUT(world_->host.added, std::vector<int>{10001}, PollPatience);
        QTRY_VERIFY(!dialog->isVisible());
        QCOMPARE(dialog->result(), int(QDialog::Accepted));
        QVERIFY(world_->Shown().empty());
        QCOMPARE(
            world_->host.notes,
            QStringList{QStringLiteral("10001: 保存的登陆已失效（登陆校验失败，请重新登陆），"
                                       "已改用记住的密码登陆；重新扫码或导入Cookie可再保存登陆")});
    }
};

QTEST_MAIN(SessionTabsTest)
#include "SessionTabsTest.moc"
