// SPDX-License-Identifier: GPL-3.0-or-later
// The program's own start-up update check against a slow update host: the window is shown within
// the start-up budget while the updater is still on its way, the updater is started when its
// download ends, as it would have been before the window, and closing the window stops a
// download still running. The updater served is a signed stand-in that writes its argument
// vector to "argv.out" in its current folder.
#include "app/MainForm.h"
#include "app/ProgramHooks.h"
#include "platform/Messages.h"
#include "platform/Settings.h"
#include "platform/Text.h"
#include "support/RecordingServer.h"
#include "update/Updateexe.h"

#include <QPointer>
#include <QTemporaryDir>
#include <QtTest/QtTest>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>

namespace fs = std::filesystem;

namespace {

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The argument vector as the stand-in records it: each argument followed by a NUL.
std::string Recorded(const std::vector<std::string>& arguments) {
    std::string text;
    for (const std::string& argument : arguments) {
        text += argument;
        text += '\0';
    }
    return text;
}

} // namespace

class StartupUpdateTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void aTricklingUpdaterDoesNotHoldTheWindowBackAndStopsWithIt();
    void anUpdaterThatArrivesAfterTheWindowIsStartedThen();

private:
    std::string Url(const std::string& path) const { return server_->Address() + path; }

    // The program's settings with the update host at the test server and the test's signer.
    KorvelSoft::Settings UpdateSettings() const {
        KorvelSoft::Settings settings = KorvelSoft::Settings::FromBuild();
        settings.updateNoticeAddresses = {Url("/update.txt")};
        settings.updaterPublisher = KORVEL_NATIVE_PUBLISHER;
        settings.updaterTrustAnchors = KORVEL_NATIVE_ANCHORS;
        return settings;
    }

    // Builds the window with the program's hooks, as main does, and shows it. The milliseconds
    // from the start of the construction until the window was exposed.
    qint64 OpenWindow(const KorvelSoft::Settings& settings) {
        QElapsedTimer timer;
        timer.start();
        window_ = new TMainDialog(settings, messages_, ProgramHooks(settings, messages_));
        window_->show();
        if (!QTest::qWaitForWindowExposed(window_)) {
            return -1;
        }
        return timer.elapsed();
    }

    std::unique_ptr<QTemporaryDir> folder_;
    QString previous_;
    std::unique_ptr<KorvelSoft::Testing::RecordingServer> server_;
    KorvelSoft::RecordingMessageSink messages_;
    QPointer<TMainDialog> window_;
    std::string updater_; // the signed stand-in's bytes
};

void StartupUpdateTest::init() {
    folder_ = std::make_unique<QTemporaryDir>();
    QVERIFY(folder_->isValid());
    previous_ = QDir::currentPath();
    QVERIFY(QDir::setCurrent(folder_->path()));
    updater_ = ReadFile(KORVEL_SIGNED_STAND_IN);
    QVERIFY(!updater_.empty());
    server_ = std::make_unique<KorvelSoft::Testing::RecordingServer>();
    server_->Reply("/update.txt",
                   "[update]<br>" + Url("/catalog.xml") +
                       "<br>0|0|1.0.0.2<br>0|3|99.0.0.0|new<br>[/update]",
                   "text/plain");
    server_->Reply("/catalog.xml",
                   "<?xml version=\"1.0\"?><Catalog><Product Id=\"0\"><Groups><Group Id=\"0\">"
                   "<Update Source=\"" +
                       Url("/AutoUpdate.exe") + "\"/></Group></Groups></Product></Catalog>",
                   "text/xml");
}

void StartupUpdateTest::cleanup() {
    delete window_.data();
    server_->Release();
    server_.reset();
    QDir::setCurrent(previous_);
    folder_.reset();
}

void StartupUpdateTest::aTricklingUpdaterDoesNotHoldTheWindowBackAndStopsWithIt() {
    // One byte a second: the whole updater would take hours, and its download budget is minutes.
    struct Trickle {
        std::mutex mutex;
        std::condition_variable stop;
        bool stopping = false;
        std::atomic<int> sent{0};
        std::atomic<bool> ended{false};
    };
    auto trickle = std::make_shared<Trickle>();
    server_->On("/AutoUpdate.exe",
                [this, trickle](const httplib::Request&, httplib::Response& response) {
                    response.set_content_provider(
                        updater_.size(), "application/octet-stream",
                        [this, trickle](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                            std::unique_lock lock(trickle->mutex);
                            if (trickle->stop.wait_for(lock, std::chrono::seconds(1),
                                                       [&] { return trickle->stopping; })) {
                                return false;
                            }
                            ++trickle->sent;
                            return sink.write(updater_.data() + offset, 1);
                        },
                        [trickle](bool) { trickle->ended = true; });
                });
    const KorvelSoft::Settings settings = UpdateSettings();
    QCOMPARE(settings.startupUpdateBudgetMs, 3000L); // the build's default

    const qint64 shownAfter = OpenWindow(settings);
    QVERIFY(shownAfter >= 0);
    // Shown while the updater is still on its way: nothing written, nothing started.
    QVERIFY(!trickle->ended);
    QVERIFY(!fs::exists("Config/AutoUpdate.exe"));
    QVERIFY(!fs::exists("argv.out"));
    // Well within the download's own budget, which held the window back before.
    QVERIFY2(shownAfter < 60000, "the window waited for the download");

    // Closing the window ends the download: the host sees its client go.
    delete window_.data();
    QTRY_VERIFY_WITH_TIMEOUT(trickle->ended, 30000);
    {
        std::lock_guard lock(trickle->mutex);
        trickle->stopping = true;
    }
    trickle->stop.notify_all();
    QVERIFY(!fs::exists("Config/AutoUpdate.exe"));
    QVERIFY(!fs::exists("argv.out"));
}

void StartupUpdateTest::anUpdaterThatArrivesAfterTheWindowIsStartedThen() {
    // The updater is held back until the window is up.
    server_->On("/AutoUpdate.exe", [this](const httplib::Request&, httplib::Response& response) {
        server_->Stall(std::chrono::minutes(5));
        response.set_content(updater_, "application/octet-stream");
    });
    KorvelSoft::Settings settings = UpdateSettings();
    settings.startupUpdateBudgetMs = 200;

    QVERIFY(OpenWindow(settings) >= 0);
    QVERIFY(!fs::exists("Config/AutoUpdate.exe"));
    QVERIFY(!fs::exists("argv.out"));

    server_->Release();
    // Downloaded, checked and started with the update's command line, as before the window.
    QTRY_VERIFY_WITH_TIMEOUT(fs::exists("argv.out"), 60000);
    QCOMPARE(ReadFile("Config/AutoUpdate.exe"), updater_);
    const std::u16string self = QCoreApplication::applicationFilePath().toStdU16String();
    const auto expected = KorvelSoft::Update::UpdaterArguments(
        0, 3, u"1.0.0.1", u"99.0.0.0", GetVersionInfoValue(self, u"ProductName"),
        QCoreApplication::applicationFilePath().section(u'/', -1).toStdU16String(),
        KorvelSoft::Utf8ToUtf16(Url("/catalog.xml")));
    QVERIFY(expected.has_value());
    QCOMPARE(ReadFile("argv.out"), Recorded(*expected));
    QVERIFY(window_->isVisible());
}

QTEST_MAIN(StartupUpdateTest)
#include "StartupUpdateTest.moc"
