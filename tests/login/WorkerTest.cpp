// SPDX-License-Identifier: GPL-3.0-or-later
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
        QTRY_COMPARE(Label5(dialog)->text(), Q(LoginText::Fetching));
        if (checkUnderWay) {
            // A new image asked for meanwhile: its worker waits for the check to end.
            QTest::mouseClick(Label5(dialog), Qt::LeftButton);
        }
        QVERIFY(LoginController::RunningWorkers() >= 1);

        delete dialog;
        service.Release();
        QTRY_COMPARE_WITH_TIMEOUT(LoginController::RunningWorkers(), 0, 20000);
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
        QTRY_VERIFY(!Image1(dialog)->pixmap().isNull());
        QTRY_COMPARE(LoginController::RunningWorkers(), 0);

        service.captchaDelayMs = 300;
        QTest::mouseClick(Image1(dialog), Qt::LeftButton);
        QTRY_COMPARE(Label5(dialog)->text(), Q(LoginText::Fetching));
        QVERIFY(!Image1(dialog)->isVisible());
        QTest::mouseClick(Label5(dialog), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(service.Count("/getimage"), 3, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(LoginController::RunningWorkers(), 0, 10000);

        const auto fetches = service.Requests("/getimage");
        QVERIFY(StartedAfter(fetches[2], fetches[1])); // one after the other
        for (const RecordedRequest& fetch : fetches) {
            QCOMPARE(LoginService::Param(fetch, "vc_type"), "vc0123");
        }
        QVERIFY(Image1(dialog)->isVisible());
        QCOMPARE(Label5(dialog)->text(), QString());
        QVERIFY(world_->Shown().empty());
    }

    void checkOfANewNumberRunsAfterTheCaptchaFetchUnderWay() {
        LoginService& service = world_->service;
        service.captchaDelayMs = 300;
        TQQLogin* dialog = world_->Open();
        world_->EnterNumber(QStringLiteral("1234"));
        QTRY_COMPARE(service.Arrived("/getimage"), 1);
        world_->EnterNumber(QStringLiteral("10001"));
        QTRY_COMPARE_WITH_TIMEOUT(LoginController::RunningWorkers(), 0, 10000);

        const auto fetch = service.Requests("/getimage");
        const auto check = service.Requests("/check");
        QCOMPARE(fetch.size(), std::size_t(1));
        QCOMPARE(check.size(), std::size_t(1));
        QVERIFY(StartedAfter(check[0], fetch[0]));
        // The check finished last, so its outcome is what the dialog shows.
        QCOMPARE(LoginService::Param(check[0], "uin"), "10001");
        QCOMPARE(Label5(dialog)->text(), Q(LoginText::NoCaptcha));
        QVERIFY(!Edit2(dialog)->isEnabled());
    }

    // Captcha fetches asked for just before a login either go out before the login or not at
    // all: the session handed to the window carries the login's cookies to its first command.
    void noWorkerRequestFollowsTheLoginOnTheHandedOverSession() {
        LoginService& service = world_->service;
        TQQLogin* dialog = world_->Open();
        world_->EnterNumber(QStringLiteral("10001"));
        QTRY_COMPARE(Label5(dialog)->text(), Q(LoginText::NoCaptcha));
        Edit1(dialog)->setText(QStringLiteral("abc123"));

        service.captchaDelayMs = 300;
        QTest::mouseClick(Label5(dialog), Qt::LeftButton);
        QTRY_COMPARE(service.Arrived("/getimage"), 1);
        QTest::mouseClick(Label5(dialog), Qt::LeftButton); // its worker waits for the first
        QTest::mouseClick(Button2(dialog), Qt::LeftButton);
        QCOMPARE(world_->host.added, std::vector<int>{10001});
        QTRY_COMPARE_WITH_TIMEOUT(LoginController::RunningWorkers(), 0, 10000);

        const auto login = service.Requests("/login");
        QCOMPARE(login.size(), std::size_t(1));
        for (const RecordedRequest& fetch : service.Requests("/getimage")) {
            QVERIFY(StartedAfter(login[0], fetch));
        }
    }
};

QTEST_MAIN(WorkerTest)
#include "WorkerTest.moc"
