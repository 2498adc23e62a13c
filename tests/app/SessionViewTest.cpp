// SPDX-License-Identifier: GPL-3.0-or-later
// The main window over real sessions whose client talks to a scripted game server: the start
// sequence, the player panel, the friend/guild list, the work log and several sessions.
#include "AppTestSupport.h"

#include "app/VirtualList.h"
#include "session/Userdata.h"
#include "ui/LinkLabel.h"

#include <QHeaderView>
#include <QPushButton>
#include <QRegularExpression>

using namespace Qt::Literals::StringLiterals;
using AppTest::Harness;
using AppTest::VisitReply;

namespace {

// These tests check the main window against real sessions whose client talks to a scripted game
// server. Each test builds a Harness holding the window, the server and a recorder of message
// boxes, then logs a number in. It checks label texts, list rows and colours, the exact query
// strings the server received, and which boxes were shown. A login sends the visit query first,
// then the friend view. The guild view is sent only when the guild link is clicked. The strings
// here are the queries recorded for those three requests, and the two colours are the black and
// grey used for fightable and not fightable rows.
const std::string Visit10001 = "cmd=visit&puin=10001&kind=1";
const std::string ViewFriends = "cmd=view&kind=1&sub=1";
const std::string ViewMember = "cmd=viewmember";

const QColor Black(0, 0, 0);
const QColor Grey(128, 128, 128);

} // namespace

class SessionViewTest : public QObject {
    Q_OBJECT

private slots:
    void startSequenceFillsTheWindow();
    void failedStartRequestLeavesItsPartEmpty_data();
    void failedStartRequestLeavesItsPartEmpty();
    void playerPanelTexts_data();
    void playerPanelTexts();
    void masterAndApprentices_data();
    void masterAndApprentices();
    void longestPlausibleTextsFitTheirLabels();
    void refreshRereadsPlayerInfoAndSetsGiftButton();
    void friendAndGuildRowsAreNumberedAndGreyWhenNotFightable();
    void guildListIsFetchedOnceWhileHeld();
    void failedGuildListIsFetchedAgain();
    void logShowsNewestFirst();
    void secondLoginBecomesCurrentAndOthersStayUnseen();
    void unreadablePlayerInfoIsShownAndTheWindowGoesOn();
};

// With the harness's default replies, the login shows the player 小乐, three friends and a single
// start message in the log.
void SessionViewTest::startSequenceFillsTheWindow() {
    Harness h;
    UserData* session = h.Login(10001);
    QVERIFY(session != nullptr);
    QCOMPARE(h.window->CurrentUser, session);
    // The player info first, then the friend list.
    QCOMPARE(h.server.Queries(), (std::vector<std::string>{Visit10001, ViewFriends}));

    // A log row joins time, type and text with "|"; the time is checked only for its hh:mm:ss
    // shape.
    const QStringList log = h.Rows(h.window->ListView2);
    QCOMPARE(log.size(), 1);
    QVERIFY2(QRegularExpression(u"^\\d\\d:\\d\\d:\\d\\d\\|\\[系统\\]\\|登陆成功，程序开始运行$"_s)
                 .match(log[0])
                 .hasMatch(),
             qPrintable(log[0]));
    QCOMPARE(h.Text("Label1"), u"小乐 (10001)"_s);
    QCOMPARE(h.Rows(h.window->ListView1),
             (QStringList{u"1|大熊|52"_s, u"2|小乐|35"_s, u"3|静香|30"_s}));
    QVERIFY(h.messages.Shown().empty());
}

// When the visit fails, the panel keeps its waiting texts but the friends still load. When the
// view fails, the panel fills but the list stays empty.
void SessionViewTest::failedStartRequestLeavesItsPartEmpty_data() {
    QTest::addColumn<QString>("failing");
    QTest::addColumn<QString>("label1");
    QTest::addColumn<QString>("label8");
    QTest::addColumn<int>("friendRows");
    QTest::newRow("player info") << "visit" << u"等待登陆"_s << u"-"_s << 3;
    QTest::newRow("friend list") << "view" << u"小乐 (10001)"_s << u"Lv35 (200/500)"_s << 0;
}

void SessionViewTest::failedStartRequestLeavesItsPartEmpty() {
    QFETCH(QString, failing);
    QFETCH(QString, label1);
    QFETCH(QString, label8);
    QFETCH(int, friendRows);
    Harness h;
    h.server.Fail(failing.toStdString());
    UserData* session = h.Login(10001);
    QVERIFY(session != nullptr);

    // UserInfo and FriendList are each null exactly when their own request failed.
    QCOMPARE(session->UserInfo == nullptr, failing == u"visit"_s);
    QCOMPARE(session->FriendList == nullptr, failing == u"view"_s);
    QCOMPARE(h.Text("Label1"), label1);
    QCOMPARE(h.Text("Label8"), label8);
    QCOMPARE(h.window->ListView1->Model()->rowCount(), friendRows);
    // The start message is there in any case, and nothing is shown in a box.
    QCOMPARE(h.window->ListView2->Model()->rowCount(), 1);
    QVERIFY(h.Rows(h.window->ListView2)[0].endsWith(u"|[系统]|登陆成功，程序开始运行"_s));
    QVERIFY(h.messages.Shown().empty());
}

void SessionViewTest::playerPanelTexts_data() {
    QTest::addColumn<QString>("reply");
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("expected");
    // The reply is carried as a QString column and turned back into std::string in the test.
    const auto row = [](const char* name, const std::string& reply, const char* label,
                        const QString& expected) {
        QTest::newRow(name) << QString::fromStdString(reply) << label << expected;
    };
    // The label shows exp−beginexp = 1200−1000 = 200, and that plus maxexp, 200+300 = 500.
    row("level and experience",
        VisitReply(R"({"lilian":"35","exp":"1200","beginexp":"1000","maxexp":"300"})"), "Label8",
        u"Lv35 (200/500)"_s);
    // The stamina maximum of 80 is fixed in the text and not read from the reply.
    row("stamina", VisitReply(R"({"sp":"47"})"), "Label9", u"47/80"_s);
    row("no stamina", VisitReply(R"({"sp":"0"})"), "Label9", u"0/80"_s);
    row("hp above base", VisitReply(R"({"hp":"350","basehp":"300"})"), "Label10",
        u"350 (300+50)"_s);
    // The bonus is hp minus basehp, printed after a literal "+", so 300−320 gives "+-20".
    row("hp below base", VisitReply(R"({"hp":"300","basehp":"320"})"), "Label10",
        u"300 (320+-20)"_s);
    row("strength", VisitReply(R"({"strong":"120","basestrong":"100"})"), "Label11",
        u"120 (100+20)"_s);
    row("agility", VisitReply(R"({"minjie":"90","baseminjie":"95"})"), "Label12", u"90 (95+-5)"_s);
    row("speed", VisitReply(R"({"speed":"80","basespeed":"80"})"), "Label13", u"80 (80+0)"_s);
    row("name and uin", VisitReply(R"({"name":"小乐"})"), "Label1", u"小乐 (10001)"_s);
    // With an empty uin argument the number in the label reads 0.
    row("uin missing", VisitReply(R"({"name":"小乐"})", ""), "Label1", u"小乐 (0)"_s);
    // Absent keys read as empty text and 0; the fixed parts stay.
    row("empty baseinfo, level", VisitReply("{}"), "Label8", u"Lv0 (0/0)"_s);
    row("empty baseinfo, stamina", VisitReply("{}"), "Label9", u"0/80"_s);
    // The missing hp and basehp appear as empty text, while the bonus computed from them is 0.
    row("empty baseinfo, hp", VisitReply("{}"), "Label10", u" (+0)"_s);
    // Only a leading number is read, so "35级" gives 35. With no experience keys the counts stay at
    // 0/0.
    row("numbers with trailing text", VisitReply(R"({"lilian":"35级","sp":"-3x"})"), "Label8",
        u"Lv35 (0/0)"_s);
}

void SessionViewTest::playerPanelTexts() {
    QFETCH(QString, reply);
    QFETCH(QString, label);
    QFETCH(QString, expected);
    Harness h;
    h.server.Reply("visit", reply.toStdString());
    QVERIFY(h.Login(10001) != nullptr);
    QCOMPARE(h.Text(label.toLatin1().constData()), expected);
    // A label grows with its text.
    QLabel* shown = h.Find<QLabel>(label.toLatin1().constData());
    // The label must be at least as wide as its size hint, so the text is not clipped.
    QVERIFY(shown->width() >= shown->sizeHint().width());
}

void SessionViewTest::masterAndApprentices_data() {
    QTest::addColumn<QString>("rest");
    QTest::addColumn<QString>("expflag");
    // Label17 holds the master; Label18 to Label20 hold the first three apprentices, so a fourth
    // apprentice is never shown.
    QTest::addColumn<QStringList>("labels"); // Label17 to Label20
    QTest::addColumn<bool>("expButton");
    const std::string four =
        R"("tudi":[{"name":"甲","level":"12","flag":"%"},{"name":"乙","level":"8","flag":"0"},)"
        R"({"name":"丙","level":"5","flag":"1"},{"name":"丁","level":"3","flag":"0"}])";
    // Replaces the single '%' placeholder with the first apprentice's flag, leaving the other
    // flags as written.
    const auto tudi = [&four](char firstFlag) {
        std::string text = four;
        text[text.find('%')] = firstFlag;
        return QString::fromStdString(text);
    };
    const QStringList shown{u""_s, u"甲 (Lv12)"_s, u"乙 (Lv8)"_s, u"丙 (Lv5)"_s};
    const QStringList none{u""_s, u""_s, u""_s, u""_s};

    QTest::newRow("no master") << u""_s << u"0"_s << none << false;
    QTest::newRow("empty master") << u"\"shifu\":{}"_s << u"0"_s << none << false;
    QTest::newRow("master") << u"\"shifu\":{\"name\":\"老王\",\"level\":\"60\"}"_s << u"0"_s
                            << QStringList{u"老王 (Lv60)"_s, u""_s, u""_s, u""_s} << false;
    // Button3 is enabled only when expflag is 1 and the apprentices are shown.
    QTest::newRow("four apprentices, first flag 0") << tudi('0') << u"1"_s << shown << true;
    QTest::newRow("apprentices, no experience") << tudi('0') << u"0"_s << shown << false;
    // The first apprentice's flag alone decides. When it is 1, every apprentice label stays empty,
    // whatever the other flags are.
    QTest::newRow("first flag 1 hides them all") << tudi('1') << u"1"_s << none << false;
    QTest::newRow("no apprentices") << u"\"tudi\":[]"_s << u"1"_s << none << false;
}

void SessionViewTest::masterAndApprentices() {
    QFETCH(QString, rest);
    QFETCH(QString, expflag);
    QFETCH(QStringList, labels);
    QFETCH(bool, expButton);
    Harness h;
    h.server.Reply("visit", VisitReply(R"({"expflag":")" + expflag.toStdString() + R"("})", "10001",
                                       rest.isEmpty() ? "" : "," + rest.toStdString()));
    QVERIFY(h.Login(10001) != nullptr);
    QCOMPARE(
        (QStringList{h.Text("Label17"), h.Text("Label18"), h.Text("Label19"), h.Text("Label20")}),
        labels);
    QCOMPARE(h.Find<QPushButton>("Button3")->isEnabled(), expButton);
}

void SessionViewTest::longestPlausibleTextsFitTheirLabels() {
    // A 7-character pet name on a 10-digit QQ number, a two-digit level with a 5-digit
    // experience, a 4-digit health and 3-digit attributes with their bonuses, and master and
    // apprentices with 7-character names.
    Harness h;
    h.server.Reply(
        "visit",
        VisitReply(R"({"name":"乐斗小企鹅大王","lilian":"99","exp":"112345","beginexp":"100000",)"
                   R"("maxexp":"2311","sp":"80","hp":"1998","basehp":"1000","strong":"998",)"
                   R"("basestrong":"880","minjie":"888","baseminjie":"777","speed":"999",)"
                   R"("basespeed":"888","giftflag":"1","expflag":"1"})",
                   "2147483647",
                   R"(,"shifu":{"name":"天下第一大师傅","level":"99"},"tudi":[)"
                   R"({"name":"小石头大石头","level":"88","flag":"0"},)"
                   R"({"name":"阿花阿草阿树","level":"77","flag":"0"},)"
                   R"({"name":"豆豆豆豆豆豆豆","level":"66","flag":"0"}])"));
    QVERIFY(h.Login(10001) != nullptr);
    // 112345−100000 = 12345 and 12345+2311 = 14656, so a two-digit level and a five-digit
    // experience are the widest panel text checked.
    QCOMPARE(h.Text("Label8"), u"Lv99 (12345/14656)"_s);
    QCOMPARE(h.Text("Label10"), u"1998 (1000+998)"_s);

    // Each text, drawn in the window's font, ends before the control to its right begins:
    // with a pixel between them, and inside its group box's frame.
    const QList<std::pair<const char*, const char*>> neighbours = {
        {"Label1", "Label27"},  {"Label8", "Label5"},   {"Label9", "Label6"},
        {"Label10", "Label7"},  {"Label5", "Label11"},  {"Label6", "Label12"},
        {"Label7", "Label13"},  {"Label11", nullptr},   {"Label12", nullptr},
        {"Label13", nullptr},   {"Label17", "Label21"}, {"Label18", "Label22"},
        {"Label19", "Label23"}, {"Label20", "Label24"}};
    for (const auto& [name, next] : neighbours) {
        QLabel* label = h.Find<QLabel>(name);
        // Where the text would end if drawn from the label's left edge in the label's own font.
        const int textEnd = label->x() + label->fontMetrics().horizontalAdvance(label->text());
        // QRect::right() is x+width−1, so one is added before comparing it with the text's end.
        QVERIFY2(label->geometry().right() + 1 >= textEnd, name); // the label holds its text
        const int limit =
            next != nullptr ? h.Find<QWidget>(next)->x() : label->parentWidget()->width() - 2;
        // The strict comparison against limit−1 keeps at least one free pixel before the
        // neighbour.
        QVERIFY2(label->geometry().right() < limit - 1,
                 qPrintable(u"%1 \"%2\" ends at %3, next control at %4"_s.arg(
                     QLatin1String(name), label->text(), QString::number(label->geometry().right()),
                     QString::number(limit))));
    }
}

void SessionViewTest::refreshRereadsPlayerInfoAndSetsGiftButton() {
    Harness h;
    h.server.Reply("visit", VisitReply(R"({"name":"小乐","giftflag":"0","sp":"47"})"));
    QVERIFY(h.Login(10001) != nullptr);
    auto* gift = h.Find<QPushButton>("Button2");
    QVERIFY(!gift->isEnabled());
    QCOMPARE(h.Text("Label9"), u"47/80"_s);

    // Queries are cleared so that the comparison below sees only what the refresh link sends.
    h.server.ClearQueries();
    h.server.Reply("visit", VisitReply(R"({"name":"小乐","giftflag":"1","sp":"12"})"));
    QTest::mouseClick(h.Find<TLinkLabel>("Label27"), Qt::LeftButton);
    // Only the player info is read again.
    QCOMPARE(h.server.Queries(), std::vector<std::string>{Visit10001});
    QVERIFY(gift->isEnabled());
    QCOMPARE(h.Text("Label9"), u"12/80"_s);

    // A failed refresh leaves the panel and the buttons as they were.
    h.server.Fail("visit");
    QTest::mouseClick(h.Find<TLinkLabel>("Label27"), Qt::LeftButton);
    // A failed visit clears UserInfo, yet the labels and the gift button keep the values of the
    // last good reply.
    QVERIFY(h.window->CurrentUser->UserInfo == nullptr);
    QVERIFY(gift->isEnabled());
    QCOMPARE(h.Text("Label9"), u"12/80"_s);
}

void SessionViewTest::friendAndGuildRowsAreNumberedAndGreyWhenNotFightable() {
    Harness h;
    QVERIFY(h.Login(10001) != nullptr);
    VirtualListView* list = h.window->ListView1;
    // Friends: "enable" 2 and 1 black, 0 grey; the level is "lilian".
    QCOMPARE(h.Rows(list), (QStringList{u"1|大熊|52"_s, u"2|小乐|35"_s, u"3|静香|30"_s}));
    QCOMPARE(h.RowColour(list, 0), Black);
    QCOMPARE(h.RowColour(list, 1), Grey);
    QCOMPARE(h.RowColour(list, 2), Black);

    // Guild members: the level is "level", "fight" 0 is grey.
    QTest::mouseClick(h.Find<TLinkLabel>("Label26"), Qt::LeftButton);
    // Guild rows take their level from "level" rather than "lilian", and a "fight" of 0 makes the
    // second row grey.
    QCOMPARE(h.Rows(list), (QStringList{u"1|会长|70"_s, u"2|副会长|66"_s}));
    QCOMPARE(h.RowColour(list, 0), Black);
    QCOMPARE(h.RowColour(list, 1), Grey);

    // A fought friend turns grey when the view next asks.
    QTest::mouseClick(h.Find<TLinkLabel>("Label25"), Qt::LeftButton);
    (*h.window->CurrentUser->FriendList->GetFriends())[0]->Disable();
    QCOMPARE(h.RowColour(list, 0), Grey);

    // The headers and the centred level column.
    VirtualListModel* model = list->Model();
    QCOMPARE(model->headerData(1, Qt::Horizontal, Qt::DisplayRole).toString(), u"好友"_s);
    // The alignment is a flag set, so only the horizontal-centre bit is tested.
    QVERIFY(model->data(model->index(0, 2), Qt::TextAlignmentRole).toInt() & Qt::AlignHCenter);
}

void SessionViewTest::guildListIsFetchedOnceWhileHeld() {
    Harness h;
    UserData* session = h.Login(10001);
    QVERIFY(session != nullptr);
    h.server.ClearQueries();
    auto* guild = h.Find<TLinkLabel>("Label26");
    auto* friends = h.Find<TLinkLabel>("Label25");

    // Guild, friends, guild: the member list is requested on the first click only and is reused
    // when the guild view is shown again.
    QTest::mouseClick(guild, Qt::LeftButton);
    QVERIFY(session->ShowMembers);
    QCOMPARE(h.window->ListView1->Model()->rowCount(), 2);
    QTest::mouseClick(friends, Qt::LeftButton);
    QVERIFY(!session->ShowMembers);
    QCOMPARE(h.window->ListView1->Model()->rowCount(), 3);
    QTest::mouseClick(guild, Qt::LeftButton);
    QCOMPARE(h.window->ListView1->Model()->rowCount(), 2);
    QCOMPARE(h.server.Queries(), std::vector<std::string>{ViewMember});
}

void SessionViewTest::failedGuildListIsFetchedAgain() {
    Harness h;
    QVERIFY(h.Login(10001) != nullptr);
    h.server.ClearQueries();
    h.server.Fail("viewmember");
    auto* guild = h.Find<TLinkLabel>("Label26");

    QTest::mouseClick(guild, Qt::LeftButton);
    // A failed member request leaves the list empty and caches nothing, so the next click asks the
    // server again.
    QCOMPARE(h.window->ListView1->Model()->rowCount(), 0);
    h.server.Reply("viewmember", AppTest::DefaultMembers);
    QTest::mouseClick(guild, Qt::LeftButton);
    QCOMPARE(h.window->ListView1->Model()->rowCount(), 2);
    QCOMPARE(h.server.Queries(), (std::vector<std::string>{ViewMember, ViewMember}));
    // A failed member request shows no message box.
    QVERIFY(h.messages.Shown().empty());
}

void SessionViewTest::logShowsNewestFirst() {
    Harness h;
    UserData* session = h.Login(10001);
    QVERIFY(session != nullptr);
    session->Log(ltInfo, u"A");
    session->Log(ltError, u"B");
    // An unknown log type such as 7 is labelled [未知], and the format's %d is filled in (C3).
    session->LogFormat(7, u"C%d", 3);
    session->Log(ltInfo, u"");

    const QStringList rows = h.Rows(h.window->ListView2);
    // Four new entries plus the start message; the expected list runs newest first.
    QCOMPARE(rows.size(), 5);
    const QStringList expected{u"[提示]|"_s, u"[未知]|C3"_s, u"[错误]|B"_s, u"[提示]|A"_s,
                               u"[系统]|登陆成功，程序开始运行"_s};
    const QRegularExpression time(u"^(\\d\\d):(\\d\\d):(\\d\\d)\\|"_s);
    for (int i = 0; i < rows.size(); ++i) {
        const QRegularExpressionMatch match = time.match(rows[i]);
        QVERIFY2(match.hasMatch(), qPrintable(rows[i]));
        // Checks that the hours and minutes fall in range, which a malformed time format would not
        // satisfy.
        QVERIFY(match.captured(1).toInt() < 24 && match.captured(2).toInt() < 60);
        QCOMPARE(rows[i].mid(match.capturedLength()), expected[i]);
    }
    // The log view has no header; its type column is centred.
    QVERIFY(h.window->ListView2->Header()->isHidden());
    VirtualListModel* model = h.window->ListView2->Model();
    QVERIFY(model->data(model->index(0, 1), Qt::TextAlignmentRole).toInt() & Qt::AlignHCenter);
}

void SessionViewTest::secondLoginBecomesCurrentAndOthersStayUnseen() {
    Harness h;
    UserData* first = h.Login(10001);
    QVERIFY(first != nullptr);
    h.server.Reply("visit", VisitReply(R"({"name":"二号","sp":"5"})", "10002"));
    h.server.Reply("view", R"({"result":"0","info":[{"name":"孤单","lilian":"9","enable":"1"}]})");
    UserData* second = h.Login(10002);
    QVERIFY(second != nullptr && second != first);
    QCOMPARE(h.window->CurrentUser, second);
    QCOMPARE(h.window->UserList->size(), std::size_t{2});

    QCOMPARE(h.Text("Label1"), u"二号 (10002)"_s);
    QCOMPARE(h.Rows(h.window->ListView1), QStringList{u"1|孤单|9"_s});
    // The second session's log holds only its own start message.
    QCOMPARE(h.window->ListView2->Model()->rowCount(), 1);

    // What the earlier session posts or reads stays out of the view.
    h.server.Reply("visit", AppTest::DefaultVisit);
    h.server.Reply("view", AppTest::DefaultFriends);
    // Each of these acts on the first session, which is no longer current, so the view must stay
    // unchanged.
    first->Log(ltInfo, u"unseen");
    first->Visit();
    first->ViewFriends();
    first->ShowMembers = true;
    first->ViewMember();
    QCOMPARE(h.window->ListView2->Model()->rowCount(), 1);
    QVERIFY(!h.Rows(h.window->ListView2)[0].contains(u"unseen"_s));
    QCOMPARE(h.Text("Label1"), u"二号 (10002)"_s);
    QCOMPARE(h.Rows(h.window->ListView1), QStringList{u"1|孤单|9"_s});
    // The first session kept its start message and "unseen" in its own log.
    QCOMPARE(first->Logs.size(), std::size_t{2});

    // Both numbers are logged in; the text is read like a wide-text integer conversion.
    QVERIFY(h.window->IsLoggedIn(u"10001"));
    // The number is parsed like wcstol: leading spaces are skipped and trailing text is ignored,
    // while "qq" reads as 0, which matches no session.
    QVERIFY(h.window->IsLoggedIn(u" 10001"));
    QVERIFY(h.window->IsLoggedIn(u"10002abc"));
    QVERIFY(!h.window->IsLoggedIn(u"10003"));
    QVERIFY(!h.window->IsLoggedIn(u"qq"));

    // A third login with a number that has a session gives that session the new client: it
    // becomes current, keeps its log and starts again.
    h.server.ClearQueries();
    // Logging in with a number already in the list returns the existing session and sends visit
    // and view again, without adding a session.
    QCOMPARE(h.Login(10001), first);
    QCOMPARE(h.window->CurrentUser, first);
    QCOMPARE(h.window->UserList->size(), std::size_t{2});
    QCOMPARE(h.server.Queries(),
             (std::vector<std::string>{"cmd=visit&puin=10001&kind=1", "cmd=view&kind=1&sub=1"}));
    // The log shows three rows: the old start message, "unseen" and the new start message.
    QCOMPARE(h.Rows(h.window->ListView2).size(), 3);
    QCOMPARE(h.Text("Label1"), u"小乐 (10001)"_s);
}

void SessionViewTest::unreadablePlayerInfoIsShownAndTheWindowGoesOn() {
    // A "uin" that is not a number cannot be read: the start sequence stops with the error
    // shown once, and the session is made all the same (its client is not the caller's any
    // more).
    Harness h;
    // The quoted "abc" makes the uin a string that cannot be read as a number.
    h.server.Reply("visit", VisitReply(R"({"name":"小乐"})", R"("abc")"));
    UserData* session = h.Login(10001);
    QVERIFY(session != nullptr);
    QCOMPARE(h.window->CurrentUser, session);
    const auto shown = h.messages.Shown();
    QCOMPARE(shown.size(), std::size_t{1});
    // The single box carries the program's caption and the error icon; its text is only checked to
    // be non-empty.
    QCOMPARE(shown[0].caption, std::u16string(u"KorvelQ宠大乐斗辅助"));
    QCOMPARE(shown[0].icon, KorvelSoft::MessageIcon::Error);
    QVERIFY(!shown[0].text.empty());
    QCOMPARE(h.Text("Label1"), u"等待登陆"_s);

    // The window works on: the guild link still fetches and shows.
    QTest::mouseClick(h.Find<TLinkLabel>("Label26"), Qt::LeftButton);
    // The guild fetch still works after the failed start, so the session's client is still usable.
    QCOMPARE(h.window->ListView1->Model()->rowCount(), 2);
}

QTEST_MAIN(SessionViewTest)
#include "SessionViewTest.moc"
