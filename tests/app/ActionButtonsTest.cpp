// SPDX-License-Identifier: GPL-3.0-or-later
// The five action buttons over a real session and the scripted game server.
#include "AppTestSupport.h"
#include "ui/LinkLabel.h"

#include <QPushButton>

using namespace AppTest;

// Qt Test runs each private slot below as one test case, in declaration order; every case builds
// its own local Harness, so replies, queries and message boxes set up in one case are not seen by
// another.
class ActionButtonsTest : public QObject {
    Q_OBJECT

private slots:
    void fightWithoutStaminaShowsTheBoxAndSendsNothing();
    void fightSpendsStaminaThenRereadsPlayerInfo();
    void unreadableExperienceIsShownAndTheWindowGoesOn();
    // Qt Test pairs this _data slot with the slot of the same name without the suffix, running
    // that slot once per row added here.
    void claimButtonsDisableThemselvesWhateverTheOutcome_data();
    void claimButtonsDisableThemselvesWhateverTheOutcome();
    void potionButtonsUseTheirItems();
    void fightWithoutPlayerInfoSaysSoAndSendsNothing();
    void friendsLinkReadsAFriendListThatFailedAtStart();
    void expiredLoginIsReportedOnceAndANewLoginCarriesOn();
};

namespace {

// The stamina string is spliced into the JSON text without escaping, so callers pass plain digits;
// the rest of the visit reply (level 35, the flags and one entry under "tudi") is the same for
// every caller.
std::string VisitWithStamina(const std::string& sp) {
    return VisitReply(R"({"name":"小乐","lilian":"35","sp":")" + sp +
                          R"(","giftflag":"1","expflag":"1"})",
                      "10001", R"(,"tudi":[{"name":"阿土","level":"12","flag":"0"}])");
}

} // namespace

// Stamina 9 is refused before any request goes out. ClearQueries drops the login traffic first, so
// the empty comparison covers only the click. The one box must be owned by the main window.
void ActionButtonsTest::fightWithoutStaminaShowsTheBoxAndSendsNothing() {
    Harness h;
    h.server.Reply("visit", VisitWithStamina("9"));
    QVERIFY(h.Login(10001));
    h.server.ClearQueries();
    QTest::mouseClick(h.Find<QPushButton>("Button1"), Qt::LeftButton);
    QCOMPARE(h.server.Queries(), std::vector<std::string>{});
    const auto boxes = h.messages.Shown();
    QCOMPARE(boxes.size(), std::size_t(1));
    QVERIFY(boxes[0].caption == u"提示");
    QVERIFY(boxes[0].text == u"你没有足够的体力来进行乐斗了！");
    QVERIFY(boxes[0].icon == KorvelSoft::MessageIcon::Information);
    QVERIFY(boxes[0].owner == static_cast<const QWidget*>(h.window.data()));
}

// With stamina 25 the click fights twice, then rereads the player info with one visit query. The
// log check uses section(u'|', 2), which keeps the first row from its third field to the end of
// the row.
void ActionButtonsTest::fightSpendsStaminaThenRereadsPlayerInfo() {
    Harness h;
    h.server.Reply("visit", VisitWithStamina("25"));
    h.server.Reply("fight", R"({"result":"0","string":"&Win:0&Exp:7;"})");
    QVERIFY(h.Login(10001));
    h.server.ClearQueries();
    QTest::mouseClick(h.Find<QPushButton>("Button1"), Qt::LeftButton);
    // Own level 35: 静香 (30) is the nearest usable friend below, 大熊 (52) the one above.
    QCOMPARE(h.server.Queries(),
             (std::vector<std::string>{"cmd=fight&puin=20002", "cmd=fight&puin=20001",
                                       "cmd=visit&puin=10001&kind=1"}));
    auto* log = h.Find<VirtualListView>("ListView2");
    QCOMPARE(h.Rows(log).first().section(u'|', 2), QString("你成功的击败了大熊 (Lv52)，经验+7"));
    auto* list = h.Find<VirtualListView>("ListView1");
    // Row 0 of the friend list turns grey once that friend has been fought.
    QCOMPARE(h.RowColour(list, 0), QColor(128, 128, 128)); // fought: grey
    QVERIFY(h.messages.Shown().empty());
}

// The fight reply reports 12345 experience. The test expects exactly one error box for it, and the
// window must still exist after that box.
void ActionButtonsTest::unreadableExperienceIsShownAndTheWindowGoesOn() {
    Harness h;
    h.server.Reply("visit", VisitWithStamina("80"));
    h.server.Reply("fight", R"({"result":"0","string":"&Win:0&Exp:12345;"})");
    QVERIFY(h.Login(10001));
    QTest::mouseClick(h.Find<QPushButton>("Button1"), Qt::LeftButton);
    const auto boxes = h.messages.Shown();
    QCOMPARE(boxes.size(), std::size_t(1));
    QVERIFY(boxes[0].icon == KorvelSoft::MessageIcon::Error);
    QVERIFY(!h.window.isNull());
}

// An empty reply makes the case tell the server to fail that command, and an empty logged text
// means no new log row is expected.
void ActionButtonsTest::claimButtonsDisableThemselvesWhateverTheOutcome_data() {
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("cmd");
    QTest::addColumn<QString>("reply");
    QTest::addColumn<QString>("logged");
    QTest::newRow("gift claimed") << "Button2"
                                  << "get"
                                  << R"({"result":"0","name":"小礼包"})"
                                  << "成功领取今日奖励：小礼包";
    QTest::newRow("gift refused") << "Button2"
                                  << "get"
                                  << R"({"result":"-1","msg":"已领取"})"
                                  << "领取今日奖励失败：已领取";
    QTest::newRow("gift unanswered") << "Button2"
                                     << "get"
                                     << ""
                                     << "";
    QTest::newRow("exp claimed") << "Button3"
                                 << "getexp"
                                 << R"({"result":"0"})"
                                 << "成功领取今日经验+0 (阿土 (Lv12)贡献; )";
    QTest::newRow("exp unanswered") << "Button3"
                                    << "getexp"
                                    << ""
                                    << "";
}

void ActionButtonsTest::claimButtonsDisableThemselvesWhateverTheOutcome() {
    QFETCH(QString, button);
    QFETCH(QString, cmd);
    QFETCH(QString, reply);
    QFETCH(QString, logged);
    Harness h;
    // Fail and Reply are keyed by the command name, so only the claim request is affected, and
    // login still gets its usual answers.
    if (reply.isEmpty()) {
        h.server.Fail(cmd.toStdString());
    } else {
        h.server.Reply(cmd.toStdString(), reply.toStdString());
    }
    QVERIFY(h.Login(10001));
    // Find takes a char pointer, and the object names in the table are all ASCII, so toLatin1
    // keeps them unchanged.
    auto* pressed = h.Find<QPushButton>(button.toLatin1().constData());
    QVERIFY(pressed->isEnabled());
    QTest::mouseClick(pressed, Qt::LeftButton);
    QVERIFY(!pressed->isEnabled());
    const QStringList rows = h.Rows(h.Find<VirtualListView>("ListView2"));
    // One row is already in the log after login. An answered claim adds exactly one row, while a
    // failed request adds none, yet the button is still disabled.
    QCOMPARE(rows.size(), logged.isEmpty() ? 1 : 2);
    if (!logged.isEmpty()) {
        QCOMPARE(rows.first().section(u'|', 2), logged);
    }
}

// Button4 uses item 3003 and Button5 uses item 3001. Each use is followed by its own visit refresh
// before the next click's request, which shows that each click finishes its refresh before
// returning.
void ActionButtonsTest::potionButtonsUseTheirItems() {
    Harness h;
    h.server.Reply("use", R"({"result":"0","msg":"体力+30"})");
    QVERIFY(h.Login(10001));
    h.server.ClearQueries();
    QTest::mouseClick(h.Find<QPushButton>("Button4"), Qt::LeftButton);
    QTest::mouseClick(h.Find<QPushButton>("Button5"), Qt::LeftButton);
    QCOMPARE(
        h.server.Queries(),
        (std::vector<std::string>{"cmd=use&selfuin=10001&id=3003", "cmd=visit&puin=10001&kind=1",
                                  "cmd=use&selfuin=10001&id=3001", "cmd=visit&puin=10001&kind=1"}));
}

// A failed visit at login leaves no player info. The fight click then writes an error row instead
// of showing a box. section(u'|', 1) starts one field earlier than the fight test, so the [错误] tag
// is compared too.
void ActionButtonsTest::fightWithoutPlayerInfoSaysSoAndSendsNothing() {
    Harness h;
    h.server.Fail("visit");
    QVERIFY(h.Login(10001));
    h.server.ClearQueries();
    QTest::mouseClick(h.Find<QPushButton>("Button1"), Qt::LeftButton);
    QCOMPARE(h.server.Queries(), std::vector<std::string>{});
    QVERIFY(h.messages.Shown().empty());
    QCOMPARE(h.Rows(h.Find<VirtualListView>("ListView2")).first().section(u'|', 1),
             QString("[错误]|无法读取玩家信息，请点击“刷新”后再试"));
}

// The friend list starts empty because the view request failed. The reply is installed only after
// login, so the link click is the first view that succeeds, and it loads three rows.
void ActionButtonsTest::friendsLinkReadsAFriendListThatFailedAtStart() {
    Harness h;
    h.server.Fail("view");
    QVERIFY(h.Login(10001));
    auto* list = h.Find<VirtualListView>("ListView1");
    QCOMPARE(list->Model()->rowCount(), 0);
    h.server.Reply("view", DefaultFriends);
    h.server.ClearQueries();
    auto* friends = h.Find<TLinkLabel>("Label25");
    QTest::mouseClick(friends, Qt::LeftButton);
    QCOMPARE(list->Model()->rowCount(), 3);
    // Held now: the next click only shows it.
    QTest::mouseClick(friends, Qt::LeftButton);
    QCOMPARE(h.server.Queries(), std::vector<std::string>{"cmd=view&kind=1&sub=1"});
}

// An expired login stops the fight run. After both "-5" answers nothing more is sent, one error
// row is added and the number counts as logged out.
void ActionButtonsTest::expiredLoginIsReportedOnceAndANewLoginCarriesOn() {
    Harness h;
    h.server.Reply("visit", VisitWithStamina("20"));
    QVERIFY(h.Login(10001));
    h.server.Reply("fight", R"({"result":"-5","msg":"登陆校验失败"})");
    h.server.ClearQueries();
    QTest::mouseClick(h.Find<QPushButton>("Button1"), Qt::LeftButton);
    // The first fight is answered "expired" twice (the first "-5" is sent once more): nothing
    // more is sent, the player info included.
    QCOMPARE(h.server.Queries(),
             (std::vector<std::string>{"cmd=fight&puin=20002", "cmd=fight&puin=20002"}));
    auto* log = h.Find<VirtualListView>("ListView2");
    QCOMPARE(h.Rows(log).first().section(u'|', 1),
             QString("[错误]|登陆已失效，请重新登陆（菜单“操作”→“登陆”）"));
    QCOMPARE(h.Rows(log).size(), 2);
    // The login dialog offers the number again.
    QVERIFY(!h.window->IsLoggedIn(u"10001"));

    h.server.Reply("fight", R"({"result":"0","string":"&Win:0&Exp:7;"})");
    h.server.ClearQueries();
    // Logging in again with the same number keeps UserList at one entry. The queries then show the
    // login's visit and view, followed by the same two fights and refresh as a normal run.
    QVERIFY(h.Login(10001));
    QVERIFY(h.window->IsLoggedIn(u"10001"));
    QCOMPARE(h.window->UserList->size(), std::size_t{1});
    QTest::mouseClick(h.Find<QPushButton>("Button1"), Qt::LeftButton);
    QCOMPARE(h.server.Queries(),
             (std::vector<std::string>{"cmd=visit&puin=10001&kind=1", "cmd=view&kind=1&sub=1",
                                       "cmd=fight&puin=20002", "cmd=fight&puin=20001",
                                       "cmd=visit&puin=10001&kind=1"}));
    // Three more rows are added by the second login and its fight, after the two rows kept from
    // before.
    QCOMPARE(h.Rows(log).size(), 5);
}

QTEST_MAIN(ActionButtonsTest)
#include "ActionButtonsTest.moc"
