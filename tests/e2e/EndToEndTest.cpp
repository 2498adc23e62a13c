// SPDX-License-Identifier: GPL-3.0-or-later
// The program's window and login dialog, offscreen, against the sandbox: logins through the
// dialog, the start sequence, every quick action, the lists, a second account from the menu and
// the close, checked on the window, in the work log and in the sandbox's state.
#include "E2eWorld.h"

#include "accounts/LoginFlow.h"
#include "game/Entity.h"
#include "qq/Qqrequest.h"
#include "session/Userdata.h"
#include "support/QrSession.h"

#include <QAction>
#include <QJsonArray>
#include <QScrollBar>

#include <set>

// Runs a checking helper and ends the test function when the helper failed.
#define CHECKED(call)                                                                              \
    do {                                                                                           \
        call;                                                                                      \
        if (QTest::currentTestFailed()) {                                                          \
            return;                                                                                \
        }                                                                                          \
    } while (false)

using E2e::LoginRun;
using E2e::LoginScript;
using E2e::Rows;

namespace {

const QColor Grey(128, 128, 128);

QString Caption(QLabel* label) {
    return label->text();
}

// The labels of the player panel as the window must write them from the sandbox's pet.
void CheckPanel(TMainDialog& w, const QJsonObject& state) {
    const QJsonObject pet = state.value(u"pet").toObject();
    auto number = [&](const char* key) { return pet.value(QLatin1String(key)).toInteger(); };
    const qint64 exp = number("exp") - number("beginexp");
    QCOMPARE(Caption(w.Label1), pet.value(u"name").toString() +
                                    QStringLiteral(" (%1)").arg(state.value(u"uin").toInt()));
    QCOMPARE(
        Caption(w.Label8),
        QStringLiteral("Lv%1 (%2/%3)").arg(number("lilian")).arg(exp).arg(exp + number("maxexp")));
    QCOMPARE(Caption(w.Label9), QStringLiteral("%1/80").arg(number("sp")));
}

// The work log's messages, oldest first.
QStringList LogTexts(TMainDialog& w) {
    QStringList texts;
    for (const QString& row : Rows(w.ListView2)) {
        texts.prepend(row.section(u'|', 2));
    }
    return texts;
}

// The friend-list rows drawn grey: those the player cannot fight now.
QStringList GreyRows(TMainDialog& w) {
    QStringList grey;
    const QStringList rows = Rows(w.ListView1);
    for (int row = 0; row < rows.size(); ++row) {
        if (E2e::RowColour(w.ListView1, row) == Grey) {
            grey << rows[row];
        }
    }
    return grey;
}

int Potions(const QJsonObject& state, const char* id) {
    return state.value(u"potions").toObject().value(QLatin1String(id)).toInt();
}

} // namespace

class EndToEndTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<E2e::World> world_;

    // Runs a login through the dialog: the start-up one, or the menu's.
    void LogIn(const LoginScript& script, bool fromMenu) {
        LoginRun run;
        world_->QueueLogin(script, run);
        TMainDialog& w = *world_->window;
        if (fromMenu) {
            w.Login->trigger();
        } else {
            w.StartupLogin();
        }
        QVERIFY2(run.finished, "the login dialog was not driven");
        QVERIFY2(run.failure.isEmpty(), qPrintable(run.failure));
    }

private slots:
    void init() { world_ = std::make_unique<E2e::World>(); }
    void cleanup() { world_.reset(); }

    void dayOfPlayFromStartUpToClose() {
        TMainDialog* window = world_->OpenWindow();
        QVERIFY(window != nullptr);
        QPointer<TMainDialog> guard(window);
        TMainDialog& w = *window;
        // Before any login: the panel waits, the lists are empty.
        QCOMPARE(Caption(w.Label1), QStringLiteral("等待登陆"));
        QCOMPARE(Caption(w.Label9), QStringLiteral("-"));
        QCOMPARE(w.ListView1->Model()->rowCount(), 0);
        QVERIFY(w.windowTitle().startsWith(QStringLiteral("KorvelQ宠大乐斗辅助 - v")));

        CHECKED(LogIn({QStringLiteral("10001"), QStringLiteral("abc123"), false, {}}, false));
        QVERIFY(w.CurrentUser != nullptr);
        QCOMPARE(w.CurrentUser->QQ, 10001);
        QJsonObject state = world_->State(10001);
        QVERIFY(state.value(u"loggedIn").toBool());
        CHECKED(CheckPanel(w, state));
        QCOMPARE(Caption(w.Label1), QStringLiteral("旺财 (10001)"));
        QCOMPARE(Caption(w.Label9), QStringLiteral("65/80"));
        QVERIFY(w.Button2->isEnabled()); // the gift is there to claim
        QVERIFY(w.Button3->isEnabled()); // and the apprentices' experience
        QCOMPARE(LogTexts(w), QStringList{QStringLiteral("登陆成功，程序开始运行")});

        // The friend list: more than thirty, the player among them, all black before a fight.
        const QStringList friends = Rows(w.ListView1);
        QVERIFY2(friends.size() > 30, qPrintable(friends.join(u'\n')));
        QCOMPARE(friends[0].section(u'|', 0, 0), QStringLiteral("1"));
        QVERIFY(std::any_of(friends.begin(), friends.end(), [](const QString& row) {
            return row.endsWith(QStringLiteral("|35")) && row.contains(QStringLiteral("乐斗小王"));
        }));
        QCOMPARE(GreyRows(w).size(), 1); // only the player's own row
        QVERIFY(GreyRows(w)[0].contains(QStringLiteral("乐斗小王")));

        // Gift and experience, once each: the buttons turn off, the sandbox's flags clear.
        QTest::mouseClick(w.Button2, Qt::LeftButton);
        QVERIFY(!w.Button2->isEnabled());
        QTest::mouseClick(w.Button3, Qt::LeftButton);
        QVERIFY(!w.Button3->isEnabled());
        state = world_->State(10001);
        QCOMPARE(state.value(u"pet").toObject().value(u"giftflag").toInt(), 0);
        QCOMPARE(state.value(u"pet").toObject().value(u"expflag").toInt(), 0);
        QCOMPARE(Potions(state, "3001"), 4); // the gift was a small potion
        QStringList log = LogTexts(w);
        QCOMPARE(log.size(), 3);
        QCOMPARE(log[1], QStringLiteral("成功领取今日奖励：体力药水(小)×1"));
        QCOMPARE(log[2], QStringLiteral("成功领取今日经验+75 (小石头 (Lv18)贡献30; 豆芽菜 "
                                        "(Lv16)贡献25; 团子 (Lv15)贡献20; )"));

        // Refresh: the panel shows the experience the apprentices brought.
        QTest::mouseClick(w.Label27, Qt::LeftButton);
        CHECKED(CheckPanel(w, state));
        QVERIFY(!w.Button2->isEnabled());
        QVERIFY(!w.Button3->isEnabled());

        // Both potions: the large one fills the stamina up to 80; the small one is then refused
        // by the sandbox, and the refusal is logged.
        QTest::mouseClick(w.Button4, Qt::LeftButton);
        QCOMPARE(Caption(w.Label9), QStringLiteral("80/80"));
        QTest::mouseClick(w.Button5, Qt::LeftButton);
        state = world_->State(10001);
        QCOMPARE(state.value(u"pet").toObject().value(u"sp").toInt(), 80);
        QCOMPARE(Potions(state, "3003"), 1);
        QCOMPARE(Potions(state, "3001"), 4);
        log = LogTexts(w);
        QCOMPARE(log.mid(3),
                 (QStringList{QStringLiteral("使用体力药水(大)成功，体力+15，还剩1瓶"),
                              QStringLiteral("使用道具的请求失败：体力已满，不需要使用体力药水")}));

        // The guild list, then back to the friends.
        QTest::mouseClick(w.Label26, Qt::LeftButton);
        const QStringList members = Rows(w.ListView1);
        QVERIFY2(members.size() >= 2, qPrintable(members.join(u'\n')));
        for (const char* name : {"乐斗小王", "闪电侠客"}) {
            QVERIFY2(std::any_of(
                         members.begin(), members.end(),
                         [&](const QString& row) { return row.contains(QString::fromUtf8(name)); }),
                     name);
        }
        QTest::mouseClick(w.Label25, Qt::LeftButton);
        QCOMPARE(Rows(w.ListView1), friends);

        // One click fights until the stamina is spent: eight fights of ten each.
        QTest::mouseClick(w.Button1, Qt::LeftButton);
        state = world_->State(10001);
        const int stamina = state.value(u"pet").toObject().value(u"sp").toInt();
        QVERIFY2(stamina < 10, qPrintable(QString::number(stamina)));
        const QJsonArray fought = state.value(u"fought").toArray();
        QCOMPARE(fought.size(), 8);
        CHECKED(CheckPanel(w, state));
        log = LogTexts(w);
        QCOMPARE(log.size(), 5 + 8);
        for (const QString& entry : log.mid(5)) {
            QVERIFY2(entry.startsWith(QStringLiteral("你成功的击败了")) ||
                         entry.startsWith(QStringLiteral("与")),
                     qPrintable(entry));
            QVERIFY2(entry.contains(QStringLiteral("经验+")), qPrintable(entry));
        }
        // The friends fought are drawn grey, with the player's own row; nobody else is.
        std::set<int> expectedGrey{10001};
        for (const QJsonValue uin : fought) {
            expectedGrey.insert(uin.toInt());
        }
        Entity::FriendInfoArray& list = *w.CurrentUser->FriendList->GetFriends();
        QCOMPARE(static_cast<int>(list.size()), friends.size());
        for (std::size_t row = 0; row < list.size(); ++row) {
            const bool grey = expectedGrey.count(list[row]->GetInt("uin")) != 0;
            QCOMPARE(E2e::RowColour(w.ListView1, static_cast<int>(row)),
                     grey ? Grey : QColor(0, 0, 0));
        }
        QVERIFY(world_->messages.Shown().empty());

        // Another click finds no stamina left and says so.
        QTest::mouseClick(w.Button1, Qt::LeftButton);
        const auto boxes = world_->messages.Shown();
        QCOMPARE(boxes.size(), std::size_t(1));
        QCOMPARE(E2e::Q(boxes[0].text), QStringLiteral("你没有足够的体力来进行乐斗了！"));
        QCOMPARE(world_->State(10001).value(u"fought").toArray().size(), 8);
        world_->messages.Clear();

        // A second account from the menu becomes the current one; the first stays logged in.
        CHECKED(LogIn({QStringLiteral("10002"), QStringLiteral("letmein"), false, {}}, true));
        QCOMPARE(w.CurrentUser->QQ, 10002);
        QCOMPARE(static_cast<int>(w.UserList->size()), 2);
        CHECKED(CheckPanel(w, world_->State(10002)));
        QCOMPARE(Caption(w.Label1), QStringLiteral("小黑 (10002)"));
        QCOMPARE(LogTexts(w), QStringList{QStringLiteral("登陆成功，程序开始运行")});
        QVERIFY(Rows(w.ListView1).size() > 10);
        QVERIFY(world_->State(10002).value(u"loggedIn").toBool());
        QVERIFY(world_->State(10001).value(u"loggedIn").toBool());

        // The close frees the window with its sessions; the sandbox keeps the day's play.
        world_->messages.Answer(true);
        w.Exit->trigger();
        world_->messages.Clear();
        QTRY_VERIFY_WITH_TIMEOUT(guard.isNull(), E2e::Patience);
        state = world_->State(10001);
        QCOMPARE(state.value(u"pet").toObject().value(u"sp").toInt(), stamina);
        QCOMPARE(state.value(u"fought").toArray(), fought);
        const QJsonObject second = world_->State(10002);
        QCOMPARE(second.value(u"fought").toArray().size(), 0);
        QCOMPARE(second.value(u"pet").toObject().value(u"giftflag").toInt(), 1);
        QVERIFY(world_->messages.Shown().empty());
    }

    void oddRepliesBusyAnswersAndALoginThatExpires() {
        TMainDialog* window = world_->OpenWindow();
        QVERIFY(window != nullptr);
        QPointer<TMainDialog> guard(window);
        TMainDialog& w = *window;
        // Every reply carries a backslash JSON does not know, and the game is busy twice.
        QVERIFY(world_->Quirk("uin=10001&escape=1&busy=2"));
        CHECKED(LogIn({QStringLiteral("10001"), QStringLiteral("abc123"), false, {}}, false));
        CHECKED(CheckPanel(w, world_->State(10001)));
        QVERIFY(Rows(w.ListView1).size() > 30);

        // The login ends on the game's side; the next action says so and claims nothing.
        QVERIFY(world_->Quirk("uin=10001&expire=1"));
        QTest::mouseClick(w.Button2, Qt::LeftButton);
        const QString expired = QStringLiteral("登陆已失效，请重新登陆（菜单“操作”→“登陆”）");
        QCOMPARE(Rows(w.ListView2).first().section(u'|', 1), QStringLiteral("[错误]|") + expired);
        QCOMPARE(world_->State(10001).value(u"pet").toObject().value(u"giftflag").toInt(), 1);

        // The same number logs in again from the menu; the session carries on and fights.
        CHECKED(LogIn({QStringLiteral("10001"), QStringLiteral("abc123"), false, {}}, true));
        QCOMPARE(static_cast<int>(w.UserList->size()), 1);
        QVERIFY(w.Button2->isEnabled());
        QTest::mouseClick(w.Button1, Qt::LeftButton);
        QCOMPARE(world_->State(10001).value(u"fought").toArray().size(), 6);
        const QStringList log = LogTexts(w);
        QCOMPARE(log.mid(0, 3), (QStringList{QStringLiteral("登陆成功，程序开始运行"), expired,
                                             QStringLiteral("登陆成功，程序开始运行")}));
        QCOMPARE(log.size(), 3 + 6);
        QVERIFY(world_->messages.Shown().empty());
        world_->CloseLoggedIn(w);
        QTRY_VERIFY_WITH_TIMEOUT(guard.isNull(), E2e::Patience);
    }

    void fightRepaintsTheFriendsAndTheLogKeepsItsPlace() {
        TMainDialog* window = world_->OpenWindow();
        QVERIFY(window != nullptr);
        TMainDialog& w = *window;
        CHECKED(LogIn({QStringLiteral("10001"), QStringLiteral("abc123"), false, {}}, false));
        QTest::mouseClick(w.Button4, Qt::LeftButton); // 80 stamina: eight fights
        QApplication::processEvents();
        VirtualListView* friends = w.ListView1;
        const int shownRows =
            std::min(friends->VisibleRowCount() - 1, friends->Model()->rowCount());
        QVector<int> before;
        for (int row = 0; row < shownRows; ++row) {
            before << E2e::DrawnDarkness(friends, row);
        }

        // The fight alone repaints the list: the friends fought are drawn grey at once.
        QTest::mouseClick(w.Button1, Qt::LeftButton);
        QApplication::processEvents();
        int turnedGrey = 0;
        for (int row = 0; row < shownRows; ++row) {
            const bool grey = E2e::RowColour(friends, row) == Grey;
            const int darkness = E2e::DrawnDarkness(friends, row);
            QVERIFY2(grey ? darkness >= 100 : darkness < 60,
                     qPrintable(QStringLiteral("row %1 drawn at %2").arg(row).arg(darkness)));
            turnedGrey += grey && before[row] < 60 ? 1 : 0;
        }
        QVERIFY2(turnedGrey > 0, "no friend on screen was fought");

        // The log stayed at its top through the fight: the newest entry is the one on screen.
        VirtualListView* log = w.ListView2;
        const int entries = log->Model()->rowCount();
        QCOMPARE(entries, 1 + 1 + 8);
        QCOMPARE(log->TopRow(), 0);
        QVERIFY(E2e::DrawnDarkness(log, 0) < 60);

        // Scrolled down, it keeps showing what it showed as an entry arrives above.
        log->verticalScrollBar()->setValue(2);
        const QString shown = Rows(log)[2];
        QTest::mouseClick(w.Button5, Qt::LeftButton); // a small potion: one more entry
        QCOMPARE(log->Model()->rowCount(), entries + 1);
        QCOMPARE(log->TopRow(), 3);
        QCOMPARE(Rows(log)[3], shown);
        // Back at the top, the next entry shows there.
        log->verticalScrollBar()->setValue(0);
        QTest::mouseClick(w.Label26, Qt::LeftButton); // the guild: no entry
        QTest::mouseClick(w.Button5, Qt::LeftButton);
        QCOMPARE(log->Model()->rowCount(), entries + 2);
        QCOMPARE(log->TopRow(), 0);
        QVERIFY2(Rows(log)[0].contains(QStringLiteral("体力药水(小)")), qPrintable(Rows(log)[0]));
        QVERIFY(world_->messages.Shown().empty());
    }

    void savedAccountLogsInByItselfWithOneLogin() {
        // A first run saves 10001 with its password remembered, as the dialog does by default.
        QPointer<TMainDialog> first = world_->OpenWindow();
        CHECKED(LogIn({QStringLiteral("10001"), QStringLiteral("abc123"), false, {}}, false));
        QCOMPARE(world_->State(10001).value(u"loginRequests").toInt(), 1);
        world_->CloseLoggedIn(*first);
        QTRY_VERIFY_WITH_TIMEOUT(first.isNull(), E2e::Patience);

        // The next start offers it, checks it and logs it in by itself: one login, no more.
        TMainDialog& w = *world_->OpenWindow();
        LoginScript itself;
        itself.byItself = true;
        CHECKED(LogIn(itself, false));
        QVERIFY(w.CurrentUser != nullptr);
        QCOMPARE(w.CurrentUser->QQ, 10001);
        QCOMPARE(world_->State(10001).value(u"loginRequests").toInt(), 2);
        QVERIFY(world_->State(10001).value(u"loggedIn").toBool());
        QCOMPARE(LogTexts(w), QStringList{QStringLiteral("登陆成功，程序开始运行")});
        QVERIFY(world_->messages.Shown().empty());
    }

    void failedAutoLoginIsNotRepeated() {
        // A remembered hash that is not the password's, saved as the dialog saves one.
        KorvelSoft::Login::AccountBook book;
        QVERIFY(book.Open(KorvelSoft::Login::WorkingFolder()).empty());
        KorvelSoft::Failure failure;
        QVERIFY(book.SaveLogin(u"10001", *KorvelSoft::QQ::StoredPasswordHash(u"abc124"), true,
                               failure));

        TMainDialog& w = *world_->OpenWindow();
        LoginRun run;
        LoginScript itself;
        itself.byItself = true;
        world_->QueueLogin(itself, run);
        w.StartupLogin();
        QVERIFY(run.finished);
        QCOMPARE(run.failure, QStringLiteral("the dialog stayed open"));
        QCOMPARE(world_->State(10001).value(u"loginRequests").toInt(), 1);
        QVERIFY(!world_->State(10001).value(u"loggedIn").toBool());
        QVERIFY(w.CurrentUser == nullptr);
        const auto boxes = world_->messages.Shown();
        QCOMPARE(boxes.size(), std::size_t(1));
        QCOMPARE(E2e::Q(boxes[0].caption), QStringLiteral("登陆失败"));
    }

    void clearRecordsLeavesAWellFormedFileWithoutTheAccount() {
        // Two accounts saved by a first run; the captcha account logged in last.
        QPointer<TMainDialog> first = world_->OpenWindow();
        CHECKED(LogIn({QStringLiteral("10001"), QStringLiteral("abc123"), false, {}}, false));
        CHECKED(LogIn({QStringLiteral("10003"), QStringLiteral("captcha1"), true, {}}, true));
        world_->CloseLoggedIn(*first);
        QTRY_VERIFY_WITH_TIMEOUT(first.isNull(), E2e::Patience);

        // The next start offers 10003 with its password; "清除记录", answered yes, forgets it.
        TMainDialog& w = *world_->OpenWindow();
        world_->messages.Answer(true);
        QStringList offered;
        QString password = QStringLiteral("?");
        bool clicked = false;
        QTimer::singleShot(0, [&] {
            QPointer<TQQLogin> dialog = E2e::World::OpenDialog();
            if (!dialog) {
                return;
            }
            const bool shown = QTest::qWaitFor(
                [&] { return !dialog || !Image1(dialog)->pixmap().isNull(); }, E2e::Patience);
            if (!shown || !dialog || ComboBox1(dialog)->currentText() != QStringLiteral("10003") ||
                Edit1(dialog)->text().size() != 32) {
                return;
            }
            QTest::mouseClick(Button1(dialog), Qt::LeftButton);
            clicked = true;
            for (int i = 0; i < ComboBox1(dialog)->count(); ++i) {
                offered << ComboBox1(dialog)->itemText(i);
            }
            password = Edit1(dialog)->text();
            dialog->reject();
        });
        w.StartupLogin();
        QVERIFY2(clicked, "the dialog did not open with 10003 and its password");
        QCOMPARE(offered, QStringList{QStringLiteral("10001")});
        QCOMPARE(password, QString());
        const auto boxes = world_->messages.Shown();
        QCOMPARE(boxes.size(), std::size_t(1));
        QCOMPARE(boxes[0].icon, KorvelSoft::MessageIcon::Question);

        // The file reads back whole: 10001 with its password, no trace of 10003.
        KorvelSoft::Login::AccountBook book;
        QCOMPARE(book.Read(KorvelSoft::Login::WorkingFolder() + "/Config/main.xml"),
                 AccountFile::LoadResult::Loaded);
        QCOMPARE(book.AccountNumbers(), std::vector<std::u16string>{u"10001"});
        QVERIFY(book.RememberedHash(u"10001").has_value());
        QCOMPARE(QString::fromUtf8(book.LastLogin.attribute("QQ").value()), QString());
        QCOMPARE(book.Text().find("10003"), std::string::npos);
        QCOMPARE(world_->State(10003).value(u"loginRequests").toInt(), 1);
    }

    void sessionWayInEndsInThePanelAndTheNextStartLogsInByItself_data() {
        QTest::addColumn<bool>("qr"); // a QR code scanned, else a cookie text pasted
        QTest::newRow("QR code") << true;
        QTest::newRow("cookie import") << false;
    }
    void sessionWayInEndsInThePanelAndTheNextStartLogsInByItself() {
        QFETCH(bool, qr);
        const auto post = [this](const std::string& target) { return world_->Post(target); };
        LoginScript way;
        if (qr) {
            // The player opens the tab; 10001's phone scans the code shown, then confirms.
            way.otherWay = [post](TQQLogin& dialog) {
                OpenTab(&dialog, TabSheet3(&dialog));
                const auto says = [&](const QString& state) {
                    return QTest::qWaitFor([&] { return Label6(&dialog)->text() == state; },
                                           E2e::Patience);
                };
                if (!says(QStringLiteral("请用手机QQ扫描二维码")) ||
                    Image2(&dialog)->pixmap().isNull() || !post("/sandbox/qr?do=scan&uin=10001") ||
                    !says(QStringLiteral("已扫描，请在手机上确认")) ||
                    !post("/sandbox/qr?do=confirm")) {
                    return QStringLiteral("the code was not shown and scanned: ") +
                           Label6(&dialog)->text();
                }
                return QString();
            };
        } else {
            // The cookies of a login in the browser, pasted into the tab's box.
            const KorvelSoft::QQ::SavedSession won =
                KorvelSoft::Testing::WinQrSession(world_->settings, post, "10001");
            QVERIFY(!won.Empty());
            const QString pasted =
                QStringLiteral("Cookie: %1; pgv_pvid=1")
                    .arg(QString::fromStdString(KorvelSoft::QQ::SessionText(won)));
            way.otherWay = [pasted](TQQLogin& dialog) {
                OpenTab(&dialog, TabSheet4(&dialog));
                Memo1(&dialog)->setFocus();
                Memo1(&dialog)->insertPlainText(pasted);
                QTest::mouseClick(Button4(&dialog), Qt::LeftButton);
                return QString();
            };
        }

        QPointer<TMainDialog> first = world_->OpenWindow();
        CHECKED(LogIn(way, false));
        QVERIFY(first->CurrentUser != nullptr);
        QCOMPARE(first->CurrentUser->QQ, 10001);
        QJsonObject state = world_->State(10001);
        QCOMPARE(state.value(u"loginRequests").toInt(), 0); // no password went out
        CHECKED(CheckPanel(*first, state));
        QCOMPARE(Caption(first->Label1), QStringLiteral("旺财 (10001)"));
        QCOMPARE(LogTexts(*first), QStringList{QStringLiteral("登陆成功，程序开始运行")});

        // The session's commands reach the game: one click fights until the stamina is spent.
        QTest::mouseClick(first->Button1, Qt::LeftButton);
        state = world_->State(10001);
        QCOMPARE(state.value(u"fought").toArray().size(), 6); // 65 stamina, ten a fight
        QVERIFY(state.value(u"pet").toObject().value(u"sp").toInt() < 10);
        CHECKED(CheckPanel(*first, state));
        QCOMPARE(LogTexts(*first).size(), 1 + 6);
        QVERIFY(world_->messages.Shown().empty());
        world_->CloseLoggedIn(*first);
        QTRY_VERIFY_WITH_TIMEOUT(first.isNull(), E2e::Patience);

        // The next start logs in by itself with the saved session, without a password.
        TMainDialog& w = *world_->OpenWindow();
        LoginScript itself;
        itself.byItself = true;
        CHECKED(LogIn(itself, false));
        QVERIFY(w.CurrentUser != nullptr);
        QCOMPARE(w.CurrentUser->QQ, 10001);
        CHECKED(CheckPanel(w, world_->State(10001)));
        QCOMPARE(world_->State(10001).value(u"loginRequests").toInt(), 0);
        QCOMPARE(LogTexts(w), QStringList{QStringLiteral("登陆成功，程序开始运行")});
        QVERIFY(world_->messages.Shown().empty());
    }

    void captchaLoginAtStartUp() {
        TMainDialog* window = world_->OpenWindow();
        QVERIFY(window != nullptr);
        QPointer<TMainDialog> guard(window);
        TMainDialog& w = *window;
        CHECKED(LogIn({QStringLiteral("10003"), QStringLiteral("captcha1"), true, {}}, false));
        QVERIFY(w.CurrentUser != nullptr);
        QCOMPARE(w.CurrentUser->QQ, 10003);
        const QJsonObject state = world_->State(10003);
        QVERIFY(state.value(u"loggedIn").toBool());
        QCOMPARE(state.value(u"verifycode").toString(), QString()); // used up by the login
        CHECKED(CheckPanel(w, state));
        QCOMPARE(Caption(w.Label1), QStringLiteral("雪球 (10003)"));
        QCOMPARE(Caption(w.Label9), QStringLiteral("30/80"));
        QVERIFY(!w.Button2->isEnabled()); // the gift was claimed already
        QVERIFY(w.Button3->isEnabled());
        QVERIFY(Rows(w.ListView1).size() > 5);
        QCOMPARE(LogTexts(w), QStringList{QStringLiteral("登陆成功，程序开始运行")});
        QVERIFY(world_->messages.Shown().empty());

        world_->CloseLoggedIn(w);
        QTRY_VERIFY_WITH_TIMEOUT(guard.isNull(), E2e::Patience);
    }
};

QTEST_MAIN(EndToEndTest)
#include "EndToEndTest.moc"
