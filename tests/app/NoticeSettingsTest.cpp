// SPDX-License-Identifier: GPL-3.0-or-later
// The window's "通知设置" on a channel file in a folder of its own, against real local servers
// standing in for the push services.
#include "app/NoticeSettings.h"

#include "notify/ChannelFile.h"
#include "support/RecordingServer.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

#include <atomic>

using namespace Qt::Literals::StringLiterals;
using KorvelSoft::Testing::RecordingServer;

// init gives every test a new temporary folder and key location, so channel files and protected
// secrets never leak between tests.
class NoticeSettingsTest : public QObject {
    Q_OBJECT

private:
    // Nothing here creates Config; the dialog makes it when it saves, and the unreadable-file test
    // creates it itself.
    std::string Path() const { return (folder_->path() + u"/Config/notify.json"_s).toStdString(); }

    // Fills the add fields and clicks 添加.
    static void Add(TNoticeSettings& dialog, const QString& kind, const QString& server,
                    const QStringList& secrets, int level = 0, const QString& accounts = {}) {
        dialog.Kind->setCurrentText(kind);
        dialog.Server->setText(server);
        dialog.Level->setCurrentIndex(level);
        dialog.Accounts->setText(accounts);
        // The secrets fill the first fields in order; later fields are left as they are.
        for (int i = 0; i < secrets.size(); ++i) {
            dialog.Secrets[static_cast<std::size_t>(i)]->setText(secrets[i]);
        }
        QTest::mouseClick(dialog.AddButton, Qt::LeftButton);
    }

    // Held through a unique_ptr so that init can replace it, which deletes the previous test's
    // folder.
    std::unique_ptr<QTemporaryDir> folder_;

private slots:
    void init() {
        folder_ = std::make_unique<QTemporaryDir>();
        QVERIFY(folder_->isValid());
        // The secrets' key goes under the folder, not the user's own.
        qputenv("XDG_CONFIG_HOME", (folder_->path() + u"/xdg"_s).toUtf8());
    }

    void addedChannelsAreListedMaskedSavedProtectedAndRemoved() {
        TNoticeSettings dialog(Path());
        QCOMPARE(dialog.Channels->count(), 0);
        QVERIFY(!dialog.TestButton->isEnabled());
        Add(dialog, u"pushplus"_s, u"https://push.example"_s, {u"pp-secret-xyz-9"_s}, 2,
            u"10001, 10002"_s);
        Add(dialog, u"telegram"_s, {}, {u"12:tg-token-abc"_s, u"-100555"_s});
        QVERIFY(dialog.Problem->isHidden());
        QCOMPARE(dialog.Channels->count(), 2);
        // Each line shows the number, kind, level name, accounts or 全部帐号, server and masked
        // secrets. Spaces are stripped from the accounts, and telegram shows its default API
        // address when the server field was left empty. A token keeps its first two and last two
        // characters around four stars, while the chat id shows only stars.
        QCOMPARE(
            dialog.Channels->item(0)->text(),
            u"1  pushplus  全部（含汇总）  10001,10002  https://push.example  token=pp****-9"_s);
        QCOMPARE(dialog.Channels->item(1)->text(),
                 u"2  telegram  登陆失效  全部帐号  https://api.telegram.org  token=12****bc  "
                 u"chat=****"_s);
        // What was typed is gone from the fields, and in the file only protected.
        QVERIFY(dialog.Secrets[0]->text().isEmpty());
        QFile file(QString::fromStdString(Path()));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        QVERIFY(!bytes.contains("pp-secret-xyz-9") && !bytes.contains("tg-token-abc"));
        struct stat info {};
        QCOMPARE(::stat(Path().c_str(), &info), 0);
        // Mode 0600: only the owner may read or write the file.
        QCOMPARE(info.st_mode & 0777, 0600u);

        dialog.Channels->setCurrentRow(0);
        QTest::mouseClick(dialog.RemoveButton, Qt::LeftButton);
        QCOMPARE(dialog.Channels->count(), 1);
        // After the first channel is removed, the remaining one is numbered 1.
        QVERIFY(dialog.Channels->item(0)->text().startsWith(u"1  telegram"_s));
        // korvel-daily reads what the dialog saved.
        KorvelSoft::Notify::ChannelFile reread{KorvelSoft::DataProtector()};
        QCOMPARE(reread.Load(Path()), KorvelSoft::Notify::ChannelFile::LoadResult::Loaded);
        QCOMPARE(reread.Channels.size(), 1u);
        QCOMPARE(reread.Channels[0].Secret("token"), "12:tg-token-abc");
    }

    void missingSecretOrBadNumberIsSaidAndNothingSaved() {
        TNoticeSettings dialog(Path());
        // The empty device key is reported first. With a key given, "10001,abc" is rejected as
        // accounts; neither attempt adds a channel or writes the file.
        Add(dialog, u"bark"_s, {}, {});
        QVERIFY(!dialog.Problem->isHidden());
        QCOMPARE(dialog.Problem->text(), u"设备密钥不能为空"_s);
        Add(dialog, u"bark"_s, {}, {u"k"_s}, 0, u"10001,abc"_s);
        QCOMPARE(dialog.Problem->text(), u"帐号须为用逗号分隔的QQ号码"_s);
        QCOMPARE(dialog.Channels->count(), 0);
        QVERIFY(!QFile::exists(QString::fromStdString(Path())));
    }

    // /send answers success and /push answers HTTP 400. Each answer line is "number kind：result",
    // and a failure carries the status and the service's message.
    void testButtonShowsEachServiceAnswer() {
        RecordingServer server;
        server.Reply("/send", R"({"code":200,"msg":"ok"})");
        server.Reply("/push", R"({"code":400,"message":"failed to get device token"})",
                     "application/json", 400);
        TNoticeSettings dialog(Path());
        dialog.show();
        const QString address = QString::fromStdString(server.Address());
        Add(dialog, u"pushplus"_s, address, {u"pp-token-123"_s});
        Add(dialog, u"bark"_s, address, {u"bark-key-456"_s});
        QTest::mouseClick(dialog.TestButton, Qt::LeftButton);
        QTRY_COMPARE(dialog.Answers->toPlainText(),
                     u"1 pushplus：已发送\n2 bark：失败：HTTP 400: failed to get device token"_s);
        QVERIFY(dialog.TestButton->isEnabled());
        QCOMPARE(server.Requests().size(), 2u);
    }

    // The handler stalls for 5 s, so the dialog is deleted while its request is still open. The
    // release lets the request finish, and the wait gives any answer posted back to the dialog
    // time to arrive after it is gone.
    void closingDuringATestLeavesTheAnswerNowhere() {
        RecordingServer server;
        std::atomic<bool> started{false};
        server.On("/send", [&](const httplib::Request&, httplib::Response& response) {
            started = true;
            server.Stall(std::chrono::seconds(5));
            response.set_content(R"({"code":200})", "application/json");
        });
        auto* dialog = new TNoticeSettings(Path());
        Add(*dialog, u"pushplus"_s, QString::fromStdString(server.Address()), {u"t"_s});
        QTest::mouseClick(dialog->TestButton, Qt::LeftButton);
        QTRY_VERIFY(started.load()); // the test's notice is under way
        delete dialog;
        server.Release();
        QTRY_COMPARE(server.Requests().size(), 1u);
        // The answer's hop, if one were posted, would run here.
        QTest::qWait(50);
    }

    // Malformed JSON is moved aside to the same path with an ".unreadable-" suffix, the problem
    // label names the new place, and the original path no longer exists.
    void unreadableFileIsSetAsideAndSaidSo() {
        QDir().mkpath(folder_->path() + u"/Config"_s);
        QFile file(QString::fromStdString(Path()));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("{not json");
        file.close();
        TNoticeSettings dialog(Path());
        QVERIFY(!dialog.Problem->isHidden());
        QVERIFY2(dialog.Problem->text().contains(u"已移到 "_s + QString::fromStdString(Path()) +
                                                 u".unreadable-"_s),
                 qPrintable(dialog.Problem->text()));
        QVERIFY(!QFile::exists(QString::fromStdString(Path())));
    }
};

QTEST_MAIN(NoticeSettingsTest)
#include "NoticeSettingsTest.moc"
