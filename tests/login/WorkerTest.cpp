// The dialog's workers: requests under way while the dialog goes, fetches that overlap, and the
// hand-over of the session at a login. Meant to run clean under ThreadSanitizer as well.
#include "LoginFixture.h"

#include "ui/Widgets.h"

#include <QLineEdit>
#include <QPushButton>

using namespace LoginTesting;

class WorkerTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<LoginWorld> world_;

    static bool StartedAfter(const RecordedRequest& later, const RecordedRequest& earlier) {
        return later.started >= earlier.finished;
    }

private slots:
    void init() { world_ = std::make_unique<LoginWorld>(); }
    void cleanup() { world_.reset(); }

    void closingTheDialogWhileRequestsAreUnderWay_data() {
        QTest::addColumn<QString>("number");
        QTest::addColumn<bool>("checkUnderWay");
        QTest::newRow("check under way, captcha fetch waiting") << "10001" << true;
        QTest::newRow("captcha fetch under way") << "1234" << false;
    }
    void closingTheDialogWhileRequestsAreUnderWay() {
        QFETCH(QString, number);
        QFETCH(bool, checkUnderWay);
        LoginService& service = world_->service;
        service.SetVerifyField("vc0123");
        (checkUnderWay ? service.stallCheck : service.stallCaptcha) = true;
        TQQLogin* dialog = world_->Open();
        world_->EnterNumber(number);
        QTRY_COMPARE(service.Arrived(checkUnderWay ? "/check" : "/getimage"), 1);
        QTRY_COMPARE(dialog->Label5->text(), Q(LoginText::Fetching));
        if (checkUnderWay) {
            // A new image asked for meanwhile: its worker waits for the check to end.
            QTest::mouseClick(dialog->Label5, Qt::LeftButton);
            QTest::qWait(100);
        }
        QVERIFY(TMyThread::Running() >= 1);

        delete dialog;
        service.Release();
        QTRY_COMPARE_WITH_TIMEOUT(TMyThread::Running(), 0, 20000);
        QVERIFY(world_->Shown().empty()); // nothing reached the gone dialog
        // The request under way finished; the one not yet sent never was.
        QCOMPARE(service.Count(checkUnderWay ? "/check" : "/getimage"), 1);
        QCOMPARE(service.Count("/getimage"), checkUnderWay ? 0 : 1);
    }

    void twoCaptchaRequestsInQuickSuccessionTakeTurns() {
        LoginService& service = world_->service;
        service.SetVerifyField("vc0123");
        TQQLogin* dialog = world_->Open();
        world_->EnterNumber(QStringLiteral("10001"));
        QTRY_VERIFY(!dialog->Image1->pixmap().isNull());
        QTRY_COMPARE(TMyThread::Running(), 0);

        service.captchaDelayMs = 300;
        QTest::mouseClick(dialog->Image1, Qt::LeftButton);
        QTRY_COMPARE(dialog->Label5->text(), Q(LoginText::Fetching));
        QVERIFY(!dialog->Image1->isVisible());
        QTest::mouseClick(dialog->Label5, Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(service.Count("/getimage"), 3, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(TMyThread::Running(), 0, 10000);

        const auto fetches = service.Requests("/getimage");
        QVERIFY(StartedAfter(fetches[2], fetches[1])); // one after the other
        for (const RecordedRequest& fetch : fetches) {
            QCOMPARE(LoginService::Param(fetch, "vc_type"), "vc0123");
        }
        QVERIFY(dialog->Image1->isVisible());
        QCOMPARE(dialog->Label5->text(), QString());
        QVERIFY(world_->Shown().empty());
    }

    void checkOfANewNumberRunsAfterTheCaptchaFetchUnderWay() {
        LoginService& service = world_->service;
        service.captchaDelayMs = 300;
        TQQLogin* dialog = world_->Open();
        world_->EnterNumber(QStringLiteral("1234"));
        QTRY_COMPARE(service.Arrived("/getimage"), 1);
        world_->EnterNumber(QStringLiteral("10001"));
        QTRY_COMPARE_WITH_TIMEOUT(TMyThread::Running(), 0, 10000);

        const auto fetch = service.Requests("/getimage");
        const auto check = service.Requests("/check");
        QCOMPARE(fetch.size(), std::size_t(1));
        QCOMPARE(check.size(), std::size_t(1));
        QVERIFY(StartedAfter(check[0], fetch[0]));
        // The check finished last, so its outcome is what the dialog shows.
        QCOMPARE(dialog->CheckedQQ, u"10001");
        QCOMPARE(dialog->Label5->text(), Q(LoginText::NoCaptcha));
        QVERIFY(!dialog->Edit2->isEnabled());
    }

    // Captcha fetches asked for just before a login either go out before the login or not at
    // all: the session handed to the window carries the login's cookies to its first command.
    void noWorkerRequestFollowsTheLoginOnTheHandedOverSession() {
        LoginService& service = world_->service;
        TQQLogin* dialog = world_->Open();
        world_->EnterNumber(QStringLiteral("10001"));
        QTRY_COMPARE(dialog->Label5->text(), Q(LoginText::NoCaptcha));
        dialog->Edit1->setText(QStringLiteral("abc123"));

        service.captchaDelayMs = 300;
        QTest::mouseClick(dialog->Label5, Qt::LeftButton);
        QTRY_COMPARE(service.Arrived("/getimage"), 1);
        QTest::mouseClick(dialog->Label5, Qt::LeftButton);
        QTest::qWait(50); // the second fetch now waits for the first
        QTest::mouseClick(dialog->Button2, Qt::LeftButton);
        QCOMPARE(world_->host.added, std::vector<int>{10001});
        QTRY_COMPARE_WITH_TIMEOUT(TMyThread::Running(), 0, 10000);

        const auto login = service.Requests("/login");
        QCOMPARE(login.size(), std::size_t(1));
        for (const RecordedRequest& fetch : service.Requests("/getimage")) {
            QVERIFY(StartedAfter(login[0], fetch));
        }
    }
};

QTEST_MAIN(WorkerTest)
#include "WorkerTest.moc"
