// SPDX-License-Identifier: GPL-3.0-or-later
// The window during a run of game commands against a server that answers each one after 300 ms:
// it keeps working (timers fire, the work log grows entry by entry), takes no input, and closes
// only after the command in flight.
#include "AppTestSupport.h"
#include "ui/LinkLabel.h"

#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <chrono>
#include <functional>

using namespace AppTest;

class BusyWindowTest : public QObject {
    Q_OBJECT

private slots:
    void fightShowsEachEntryAndTakesNoOtherAction();
    void closeDuringAFightWaitsForTheCommandInFlight();
};

namespace {

constexpr std::chrono::milliseconds ReplyDelay{300};

std::string VisitWithFlags(const std::string& gift, const std::string& exp) {
    return VisitReply(R"({"name":"小乐","lilian":"35","sp":"40","giftflag":")" + gift +
                      R"(","expflag":")" + exp + R"("})");
}

// Own level 35 and four usable friends: stamina 40 buys four fights, then the player info is
// read again.
const std::string FourFriends =
    R"({"result":"0","info":[{"uin":"20001","name":"大熊","lilian":"40","enable":"1"},)"
    R"({"uin":"20002","name":"静香","lilian":"38","enable":"1"},)"
    R"({"uin":"10001","name":"小乐","lilian":"35","enable":"0"},)"
    R"({"uin":"20003","name":"胖虎","lilian":"33","enable":"1"},)"
    R"({"uin":"20004","name":"小夫","lilian":"30","enable":"1"}]})";

const std::vector<std::string> FightRun{"cmd=fight&puin=20003", "cmd=fight&puin=20002",
                                        "cmd=fight&puin=20001", "cmd=fight&puin=20004",
                                        "cmd=visit&puin=10001&kind=1"};

// Calls tick every 20 ms while the window's run lets the event loop turn.
class Ticker {
public:
    explicit Ticker(std::function<void()> tick) {
        QObject::connect(&timer_, &QTimer::timeout, std::move(tick));
        timer_.start(20);
    }

private:
    QTimer timer_;
};

} // namespace

void BusyWindowTest::fightShowsEachEntryAndTakesNoOtherAction() {
    Harness h;
    h.server.Queue("visit", VisitWithFlags("1", "1"));
    // After the fights the game says the gift can be claimed and the experience cannot.
    h.server.Queue("visit", VisitWithFlags("1", "0"));
    h.server.Reply("view", FourFriends);
    h.server.Reply("get", R"({"result":"0","name":"小礼包"})");
    h.server.Reply("fight", R"({"result":"0","string":"&Win:0&Exp:7;"})");
    QVERIFY(h.Login(10001));
    auto* gift = h.Find<QPushButton>("Button2");
    QTest::mouseClick(gift, Qt::LeftButton);
    QVERIFY(!gift->isEnabled());
    auto* log = h.Find<VirtualListView>("ListView2");
    const int before = log->Model()->rowCount();
    QCOMPARE(before, 2);

    h.server.Delay(ReplyDelay);
    h.server.ClearQueries();
    QList<int> rowsSeen;
    bool busyCursor = true;
    bool triedOthers = false;
    bool tookInput = false;
    Ticker ticker([&] {
        rowsSeen.append(log->Model()->rowCount());
        const QCursor* cursor = QGuiApplication::overrideCursor();
        busyCursor = busyCursor && cursor != nullptr && cursor->shape() == Qt::WaitCursor;
        if (!triedOthers && h.server.Queries().size() >= 2) {
            triedOthers = true;
            // A click, a key, a link, the menu, and a handler called by the program itself.
            auto* potion = h.Find<QPushButton>("Button4");
            QTest::mousePress(potion, Qt::LeftButton);
            tookInput = potion->isDown();
            QTest::mouseRelease(potion, Qt::LeftButton);
            QTest::keyClick(h.Find<QPushButton>("Button1"), Qt::Key_Space);
            QTest::mouseClick(h.Find<TLinkLabel>("Label26"), Qt::LeftButton);
            QTest::keyClick(h.window.data(), Qt::Key_O, Qt::AltModifier);
            tookInput = tookInput || QApplication::activePopupWidget() != nullptr;
            h.window->Label27Click();
        }
    });
    QTest::mouseClick(h.Find<QPushButton>("Button1"), Qt::LeftButton);
    const int after = log->Model()->rowCount();

    QVERIFY(triedOthers);
    QVERIFY(!tookInput);
    QCOMPARE(h.server.Queries(), FightRun);
    QCOMPARE(after, before + 4);
    // Each fight's entry was there while the run went on, not all at once at its end.
    QList<int> steps;
    for (int rows : rowsSeen) {
        if (rows > before && !steps.contains(rows)) {
            steps.append(rows);
        }
    }
    QVERIFY2(steps.size() >= 3, qPrintable(QString("row counts seen: %1").arg(rowsSeen.size())));
    QVERIFY(busyCursor);
    QCOMPARE(QGuiApplication::overrideCursor(), nullptr);

    // Afterwards every control is as the rules leave it: the claim buttons from the player info
    // read at the end of the run, the four master/apprentice links disabled throughout.
    const std::pair<const char*, bool> enabled[] = {
        {"Button1", true},  {"Button2", true},  {"Button3", false}, {"Button4", true},
        {"Button5", true},  {"Label25", true},  {"Label26", true},  {"Label27", true},
        {"Label21", false}, {"Label22", false}, {"Label23", false}, {"Label24", false},
    };
    for (const auto& [name, on] : enabled) {
        QVERIFY2(h.Find<QWidget>(name)->isEnabled() == on, name);
    }
    QVERIFY(h.window->Login->isEnabled() && h.window->Exit->isEnabled());
    QVERIFY(h.messages.Shown().empty());

    // And it takes input again.
    h.server.Delay(std::chrono::milliseconds(0));
    h.server.ClearQueries();
    QTest::mouseClick(h.Find<QPushButton>("Button4"), Qt::LeftButton);
    QCOMPARE(h.server.Queries().front(), std::string("cmd=use&selfuin=10001&id=3003"));
}

void BusyWindowTest::closeDuringAFightWaitsForTheCommandInFlight() {
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString home = QDir::currentPath();
    QVERIFY(QDir::setCurrent(folder.path()));
    QVERIFY(QDir().mkdir("Config"));
    const QByteArray accounts = R"(<?xml version="1.0" encoding="UTF-8"?>)"
                                "\n<Config><LLI QQ=\"10001\" PSD=\"\"/><UPS><User QQ=\"10001\" "
                                "PSD=\"\"/></UPS></Config>\n";
    {
        QFile file("Config/main.xml");
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(accounts);
    }

    {
        Harness h;
        h.server.Reply("visit", VisitWithFlags("1", "1"));
        h.server.Reply("view", FourFriends);
        h.server.Reply("fight", R"({"result":"0","string":"&Win:0&Exp:7;"})");
        QVERIFY(h.Login(10001));
        h.server.Delay(ReplyDelay);
        h.server.ClearQueries();

        std::size_t inFlight = 0;
        bool openAfterClose = false;
        Ticker ticker([&] {
            if (inFlight == 0 && h.server.Queries().size() >= 2) {
                inFlight = h.server.Queries().size();
                h.messages.Answer(true); // to "quit with accounts logged in?"
                h.window->close();
                openAfterClose = !h.window.isNull() && h.window->isVisible();
            }
        });
        QTest::mouseClick(h.Find<QPushButton>("Button1"), Qt::LeftButton);
        QVERIFY(inFlight >= 2 && inFlight < FightRun.size());
        QVERIFY(openAfterClose);
        // Closed, and freed, once the run had returned.
        QTRY_VERIFY(h.window.isNull());
        // Nothing after the command in flight, also later.
        QTest::qWait(2 * ReplyDelay.count());
        QCOMPARE(h.server.Queries(),
                 std::vector<std::string>(FightRun.begin(), FightRun.begin() + inFlight));
        // The question to quit, asked once although the gate closes the window a second time.
        QCOMPARE(h.messages.Shown().size(), std::size_t(1));
        QCOMPARE(QGuiApplication::overrideCursor(), nullptr);
    }

    QFile file("Config/main.xml");
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), accounts);
    QCOMPARE(QDir("Config").entryList(QDir::Files), QStringList{"main.xml"});
    QVERIFY(QDir::setCurrent(home));
}

QTEST_MAIN(BusyWindowTest)
#include "BusyWindowTest.moc"
