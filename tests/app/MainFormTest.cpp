// SPDX-License-Identifier: GPL-3.0-or-later
// The main window as a form: its controls, caption, menu, hooks, what it does before a login,
// and closing; and the program's display of an exception nothing else handled.
#include "AppTestSupport.h"
#include "app/NoticeSettings.h"

#include "app/QtMessageSink.h"

#include "ui/LinkLabel.h"
#include "ui/Startup.h"
#include "update/Updateexe.h"

#include <QAction>
#include <QFontDatabase>
#include <QFontInfo>
#include <QGroupBox>
#include <QHeaderView>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <stdexcept>

using namespace Qt::Literals::StringLiterals;
using AppTest::Harness;

namespace {

// The label colours the rows below expect; Purple and Teal also decide which labels must be
// disabled, since the test derives enabledness from the colour alone.
const QColor Red(255, 0, 0);
const QColor Blue(0, 0, 255);
const QColor Purple(128, 0, 128);
const QColor Teal(0, 128, 128);

// The lambda captures the string by value, so it outlives the argument; every other hook keeps its
// default.
TMainDialog::Hooks WithVersion(std::u16string version) {
    TMainDialog::Hooks hooks;
    hooks.ProgramVersion = [version] { return version; };
    return hooks;
}

} // namespace

// Slots that need a window build their own Harness, so no window, session or server script carries
// over from one test to the next.
class MainFormTest : public QObject {
    Q_OBJECT

private slots:
    void controlsSitWhereTheFormPutsThem_data();
    void controlsSitWhereTheFormPutsThem();
    void windowIsFixedWithMenuAndColumns();
    void captionCarriesTheVersion_data();
    void captionCarriesTheVersion();
    void programCarriesItsVersion();
    void nothingHappensBeforeLogin();
    void hooksRunWhereTheyBelong();
    void closingDeletesEverySession_data();
    void closingDeletesEverySession();
    void uncaughtExceptionIsShownOnce();
    void qtSinkAsksYesOrNo();
};

// One row per control. The row's tag is the control's object name, which the test function looks
// up through currentDataTag, and positions are relative to the parent widget named in the row.
void MainFormTest::controlsSitWhereTheFormPutsThem_data() {
    QTest::addColumn<QString>("parent");
    QTest::addColumn<QRect>("geometry"); // width and height 0: sized to the caption
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QColor>("colour"); // invalid: the window's own
    // Leaving the colour out gives an invalid QColor, which the test takes as "not checked".
    const auto add = [](const char* name, const char* parent, QRect geometry, QString caption,
                        QColor colour = {}) {
        QTest::newRow(name) << QString::fromLatin1(parent) << geometry << caption << colour;
    };
    // A zero-sized rectangle: only the position is compared, and the size must equal the control's
    // sizeHint, so the label has been fitted to its caption.
    const auto at = [](int x, int y) { return QRect(x, y, 0, 0); };
    add("GroupBox1", "Client", {8, 8, 269, 85}, u"玩家信息"_s);
    add("Label1", "GroupBox1", at(59, 0), u"等待登陆"_s, Red);
    add("Label27", "GroupBox1", at(242, 0), u"刷新"_s, Blue);
    add("Label2", "GroupBox1", at(16, 22), u"等级："_s, Blue);
    add("Label3", "GroupBox1", at(16, 41), u"体力："_s, Blue);
    add("Label4", "GroupBox1", at(16, 60), u"生命："_s, Blue);
    // 7 pixels right of the form's place, so that a 5-digit experience fits before them.
    add("Label5", "GroupBox1", at(156, 22), u"力量："_s, Blue);
    add("Label6", "GroupBox1", at(156, 41), u"敏捷："_s, Blue);
    add("Label7", "GroupBox1", at(156, 60), u"速度："_s, Blue);
    add("Label8", "GroupBox1", at(58, 22), u"-"_s);
    add("Label9", "GroupBox1", at(58, 41), u"-"_s);
    add("Label10", "GroupBox1", at(58, 60), u"-"_s);
    add("Label11", "GroupBox1", at(191, 22), u"-"_s);
    add("Label12", "GroupBox1", at(191, 41), u"-"_s);
    add("Label13", "GroupBox1", at(191, 60), u"-"_s);
    add("GroupBox4", "Client", {8, 99, 269, 106}, u"其它信息"_s);
    add("Label16", "GroupBox4", at(16, 24), u"师傅："_s, Blue);
    add("Label15", "GroupBox4", at(16, 43), u"徒弟："_s, Blue);
    add("Label17", "GroupBox4", at(58, 24), u"-"_s);
    add("Label18", "GroupBox4", at(58, 43), u"-"_s);
    add("Label19", "GroupBox4", at(58, 62), u"-"_s);
    add("Label20", "GroupBox4", at(58, 81), u"-"_s);
    add("Label21", "GroupBox4", at(201, 24), u"还我自由"_s, Purple);
    add("Label22", "GroupBox4", at(200, 43), u"逐出师门"_s, Teal);
    add("Label23", "GroupBox4", at(200, 62), u"逐出师门"_s, Teal);
    add("Label24", "GroupBox4", at(200, 81), u"逐出师门"_s, Teal);
    add("GroupBox2", "Client", {8, 211, 269, 95}, u"快捷操作"_s);
    add("Button2", "GroupBox2", {16, 24, 75, 25}, u"领取礼包"_s);
    add("Button3", "GroupBox2", {97, 24, 75, 25}, u"领取经验"_s);
    add("Button1", "GroupBox2", {178, 24, 75, 25}, u"一键乐斗"_s);
    add("Button4", "GroupBox2", {16, 55, 115, 25}, u"使用体力药水(大)"_s);
    add("Button5", "GroupBox2", {138, 55, 115, 25}, u"使用体力药水(小)"_s);
    add("GroupBox5", "Client", {283, 8, 203, 298}, u"好友列表"_s);
    add("Label25", "GroupBox5", at(59, 0), u"好友"_s, Blue);
    add("Label26", "GroupBox5", at(90, 0), u"公会"_s, Blue);
    add("ListView1", "GroupBox5", {16, 24, 166, 257}, {});
    add("GroupBox3", "Client", {8, 312, 478, 149}, u"工作日志"_s);
    add("ListView2", "GroupBox3", {19, 24, 438, 111}, {});
}

// Runs once per row with a fresh window that nobody has logged into, so the buttons are still
// disabled when checked.
void MainFormTest::controlsSitWhereTheFormPutsThem() {
    QFETCH(QString, parent);
    QFETCH(QRect, geometry);
    QFETCH(QString, caption);
    QFETCH(QColor, colour);
    Harness h;
    // Find stops the whole run through qFatal when the name is missing, so a renamed control fails
    // loudly rather than being skipped.
    QWidget* control = h.Find<QWidget>(QTest::currentDataTag());
    QCOMPARE(control->parentWidget()->objectName(), parent);
    QCOMPARE(control->pos(), geometry.topLeft());
    if (geometry.width() > 0) {
        QCOMPARE(control->size(), geometry.size());
    } else {
        QCOMPARE(control->size(), control->sizeHint());
    }
    // The casts are tried in this order and at most one branch runs, so each control's caption is
    // compared once, against the property its kind shows.
    if (auto* box = qobject_cast<QGroupBox*>(control)) {
        QCOMPARE(box->title(), caption);
    } else if (auto* button = qobject_cast<QPushButton*>(control)) {
        QCOMPARE(button->text(), caption);
        QVERIFY(!button->isEnabled()); // until a session exists
    } else if (auto* label = qobject_cast<QLabel*>(control)) {
        QCOMPARE(label->text(), caption);
        if (colour.isValid()) {
            // Only the Active group's WindowText role is compared; other palette groups are not
            // looked at.
            QCOMPARE(label->palette().color(QPalette::Active, QPalette::WindowText), colour);
        }
        // Links are underlined under a pointing hand; the four with no action stay disabled.
        const bool link = qobject_cast<TLinkLabel*>(control) != nullptr;
        QCOMPARE(label->font().underline(), link);
        if (link) {
            QCOMPARE(label->cursor().shape(), Qt::PointingHandCursor);
        }
        // Label21 to Label24, the purple and teal rows, must be disabled and every other label
        // enabled, including the red Label1.
        const bool disabled = colour == Purple || colour == Teal;
        QCOMPARE(label->isEnabled(), !disabled);
        // Only the waiting-for-login caption is bold: the Label1 row expects true, and for example
        // the Label27 row expects false.
        QCOMPARE(label->font().bold(), caption == u"等待登陆"_s);
    }
}

// Equal minimum and maximum sizes mean the window cannot be resized. WA_DeleteOnClose is why the
// Harness holds the window through a QPointer.
void MainFormTest::windowIsFixedWithMenuAndColumns() {
    Harness h;
    TMainDialog* w = h.window;
    QCOMPARE(w->centralWidget()->size(), QSize(494, 470));
    QCOMPARE(w->minimumSize(), w->maximumSize());
    QVERIFY(!(w->windowFlags() & Qt::WindowMaximizeButtonHint));
    QVERIFY(w->windowFlags() & Qt::WindowMinimizeButtonHint);
    QVERIFY(w->testAttribute(Qt::WA_DeleteOnClose));

    // Tahoma's metrics from the font file the set-up installs, and Chinese from the CJK font.
    const QFont face = h.Find<QLabel>("Label2")->font();
    // QFontInfo reports the font actually resolved, not the one requested, so this proves the
    // installed Tahoma file was picked up.
    const QFontInfo font(face);
    QCOMPARE(font.family(), u"Tahoma"_s);
    QCOMPARE(font.pixelSize(), 11);
    // On failure the message lists the families the label's font carries.
    QVERIFY2(face.families().contains(u"Noto Sans CJK SC"_s),
             qPrintable(face.families().join(u',')));
    QVERIFY(QFontDatabase::families().contains(u"Noto Sans CJK SC"_s));
    // The font's own digits: six pixels each, as Tahoma draws them at 8 points.
    QCOMPARE(QFontMetrics(face).horizontalAdvance(u"0123456789"_s), 60);

    // One menu with eight entries: login at 0, exit at 2, separators at 1 and 3, then the four
    // named items.
    const QList<QAction*> menus = w->menuBar()->actions();
    QCOMPARE(menus.size(), 1);
    QCOMPARE(menus[0]->text(), u"操作(&O)"_s);
    const QList<QAction*> items = menus[0]->menu()->actions();
    QCOMPARE(items.size(), 8);
    QCOMPARE(items[0]->text(), u"登陆(&L)"_s);
    QCOMPARE(items[0]->objectName(), u"Login"_s);
    QVERIFY(items[1]->isSeparator());
    QCOMPARE(items[2]->text(), u"退出(&E)"_s);
    QCOMPARE(items[2]->objectName(), u"Exit"_s);
    QVERIFY(items[3]->isSeparator());
    QCOMPARE(items[4]->text(), u"每日任务(&D)"_s); // the daily round, after the two
    QCOMPARE(items[4]->objectName(), u"Daily"_s);
    QCOMPARE(items[5]->text(), u"任务设置(&S)"_s); // its task switches
    QCOMPARE(items[5]->objectName(), u"Tasks"_s);
    QCOMPARE(items[6]->text(), u"统计(&T)"_s); // the rounds' history
    QCOMPARE(items[6]->objectName(), u"Statistics"_s);
    QCOMPARE(items[7]->text(), u"通知设置(&N)"_s); // the notice channels, with no session too
    QCOMPARE(items[7]->objectName(), u"Notices"_s);
    // The notice settings must open even with no session; the dialog becomes a child of the window
    // and must be gone after closing. QTRY polls, so a deferred deletion still passes.
    QVERIFY(items[7]->isEnabled());
    items[7]->trigger();
    auto* notices = w->findChild<TNoticeSettings*>();
    QVERIFY(notices != nullptr);
    QVERIFY(notices->isVisible());
    notices->close();
    QTRY_VERIFY(w->findChild<TNoticeSettings*>() == nullptr);

    // Column widths, and the log's message column taking the rest (the frame aside).
    QHeaderView* friends = w->ListView1->Header();
    QVERIFY(!friends->isHidden());
    QCOMPARE(
        (QList<int>{friends->sectionSize(0), friends->sectionSize(1), friends->sectionSize(2)}),
        (QList<int>{30, 76, 39}));
    QHeaderView* log = w->ListView2->Header();
    QCOMPARE(log->sectionSize(0), 52);
    QCOMPARE(log->sectionSize(1), 44);
    // The message column takes what the first two leave: 52 + 44 = 96 pixels subtracted from the
    // viewport width.
    QCOMPARE(log->sectionSize(2), w->ListView2->viewport()->width() - 96);

    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w));
    // The focus goes to Button1 once it can take it: at the first login.
    QVERIFY(h.Login(10001) != nullptr);
    // The cast gives both sides the same pointer type, which QCOMPARE needs.
    QCOMPARE(w->focusWidget(), static_cast<QWidget*>(w->Button1));
}

// The caption is the program name, " - v", the version and then the forum address from the Harness
// settings. A null version leaves a bare "v" followed by the space.
void MainFormTest::captionCarriesTheVersion_data() {
    QTest::addColumn<QString>("version");
    QTest::addColumn<QString>("caption");
    QTest::newRow("version") << u"1.2.0.5"_s
                             << u"KorvelQ宠大乐斗辅助 - v1.2.0.5 https://bbs.korvel.example"_s;
    QTest::newRow("no version resource")
        << QString() << u"KorvelQ宠大乐斗辅助 - v https://bbs.korvel.example"_s;
}

void MainFormTest::captionCarriesTheVersion() {
    QFETCH(QString, version);
    QFETCH(QString, caption);
    // A null QString converts to an empty u16string, which stands for the case with no version
    // resource.
    Harness h(WithVersion(version.toStdU16String()));
    QCOMPARE(h.window->windowTitle(), caption);
}

// The macro is pasted after u"" to turn the build-time path into a UTF-16 literal. Only the built
// program's FileVersion is compared, and no window is created.
void MainFormTest::programCarriesItsVersion() {
    QCOMPARE(
        QString::fromStdU16String(GetVersionInfoValue(u"" KORVEL_PROGRAM_PATH, u"FileVersion")),
        QStringLiteral(KORVEL_PROGRAM_VERSION));
}

// Every button, link and the login action is used before anyone has logged in. Nothing may reach
// the server or show a message, and the labels, lists and buttons must stay as the form sets them.
void MainFormTest::nothingHappensBeforeLogin() {
    Harness h;
    for (const char* name : {"Button1", "Button2", "Button3", "Button4", "Button5"}) {
        QTest::mouseClick(h.Find<QPushButton>(name), Qt::LeftButton);
    }
    for (const char* name : {"Label25", "Label26", "Label27"}) {
        QTest::mouseClick(h.Find<TLinkLabel>(name), Qt::LeftButton);
    }
    h.window->Login->trigger(); // no login hook: nothing to show
    QVERIFY(h.server.Queries().empty());
    QVERIFY(h.messages.Shown().empty());
    QVERIFY(h.window->CurrentUser == nullptr);
    QCOMPARE(h.Text("Label1"), u"等待登陆"_s);
    QCOMPARE(h.Text("Label8"), u"-"_s);
    QCOMPARE(h.window->ListView1->Model()->rowCount(), 0);
    QCOMPARE(h.window->ListView2->Model()->rowCount(), 0);
    for (const char* name : {"Button1", "Button2", "Button3", "Button4", "Button5"}) {
        QVERIFY(!h.Find<QPushButton>(name)->isEnabled());
    }
    // Neither an unknown number nor an empty one counts as logged in.
    QVERIFY(!h.window->IsLoggedIn(u"10001"));
    QVERIFY(!h.window->IsLoggedIn(u""));
}

// UpdateCheck only counts its calls, StartupLogin records the window it was given, and the menu's
// Login hook throws, to show how an escaping exception is handled.
void MainFormTest::hooksRunWhereTheyBelong() {
    int updateChecks = 0;
    QStringList logins;
    TMainDialog::Hooks hooks;
    hooks.UpdateCheck = [&](TMainDialog&) { ++updateChecks; };
    hooks.StartupLogin = [&](TMainDialog& window) {
        // Appending objectName makes the expected "start-upMainDialog" also check that the hook
        // received this window.
        logins << u"start-up"_s + window.objectName();
    };
    hooks.Login = [&](TMainDialog&) -> void {
        logins << u"menu"_s;
        throw std::runtime_error("login failed");
    };
    Harness h(std::move(hooks));
    // The check ran inside the constructor, before anyone could show the window.
    QCOMPARE(updateChecks, 1);
    QVERIFY(logins.isEmpty());

    // StartupLogin is called directly; triggering the Login action is what reaches the Login hook.
    h.window->StartupLogin();
    h.window->Login->trigger();
    QCOMPARE(logins, (QStringList{u"start-upMainDialog"_s, u"menu"_s}));
    // What the menu's login let out is shown, and the window goes on.
    const auto shown = h.messages.Shown();
    QCOMPARE(shown.size(), std::size_t{1});
    QCOMPARE(shown[0].text, std::u16string(u"login failed"));
    QVERIFY(!h.window.isNull());
    QCOMPARE(updateChecks, 1);
}

void MainFormTest::closingDeletesEverySession_data() {
    QTest::addColumn<bool>("fromMenu");
    QTest::newRow("menu 退出(&E)") << true;
    QTest::newRow("close box") << false;
}

// Two sessions are open, and the quit question is answered yes in advance. The sessions must be
// cleared at once, while the window object still exists; the window is freed later, which the
// QPointer turning null reveals.
void MainFormTest::closingDeletesEverySession() {
    QFETCH(bool, fromMenu);
    Harness h;
    h.window->show();
    QVERIFY(QTest::qWaitForWindowExposed(h.window));
    QVERIFY(h.Login(10001) != nullptr);
    QVERIFY(h.Login(10002) != nullptr);
    h.messages.Answer(true); // to "quit with accounts logged in?"
    if (fromMenu) {
        h.window->Exit->trigger();
    } else {
        QVERIFY(h.window->close());
    }
    // The sessions are gone at once; the window frees itself afterwards. Anything the sessions
    // owned and did not free shows under LeakSanitizer.
    QVERIFY(!h.window.isNull());
    QVERIFY(!h.window->UserList);
    QVERIFY(h.window->CurrentUser == nullptr);
    QCOMPARE(h.window->ListView1->Model()->rowCount(), 0);
    QCOMPARE(h.window->ListView2->Model()->rowCount(), 0);
    QTRY_VERIFY(h.window.isNull());
}

// A std::exception is shown with its text, a non-standard throw with empty text, and a handler
// that returns normally shows nothing, so 3 calls give 2 boxes.
void MainFormTest::uncaughtExceptionIsShownOnce() {
    KorvelSoft::RecordingMessageSink messages;
    RunHandler(messages, nullptr, [] { throw std::runtime_error("等级 bad"); });
    RunHandler(messages, nullptr, [] { throw 42; });
    RunHandler(messages, nullptr, [] {});
    const auto shown = messages.Shown();
    QCOMPARE(shown.size(), std::size_t{2});
    for (const KorvelSoft::MessageBox& box : shown) {
        QCOMPARE(box.caption, std::u16string(u"KorvelQ宠大乐斗辅助"));
        QCOMPARE(box.icon, KorvelSoft::MessageIcon::Error);
    }
    QCOMPARE(shown[0].text, std::u16string(u"等级 bad"));
    QCOMPARE(shown[1].text, std::u16string());
}

// Uses the real QMessageBox. The zero-delay timer is queued before Ask and fires inside the box's
// own event loop, where it records the title and text and then clicks the button or presses
// Escape.
void MainFormTest::qtSinkAsksYesOrNo() {
    QtMessageSink sink;
    // The answer given in the box: its Yes, its No, or Escape, which answers No.
    const QList<std::pair<QMessageBox::StandardButton, bool>> answers = {
        {QMessageBox::Yes, true}, {QMessageBox::No, false}, {QMessageBox::NoButton, false}};
    for (const auto& [button, yes] : answers) {
        QString seen;
        // The binding is copied into the lambda by an init-capture; seen is captured by reference
        // so the answer can be read after Ask returns.
        QTimer::singleShot(0, [button = button, &seen] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (box == nullptr) {
                return;
            }
            seen = box->windowTitle() + u'|' + box->text();
            if (button == QMessageBox::NoButton) {
                QTest::keyClick(box, Qt::Key_Escape);
            } else {
                box->button(button)->click();
            }
        });
        // The fields are caption, text, icon and parent, as the recorded "title|text" string on
        // the next line confirms.
        QCOMPARE(sink.Ask({u"清除记录", u"确定吗？", KorvelSoft::MessageIcon::Question, nullptr}),
                 yes);
        QCOMPARE(seen, u"清除记录|确定吗？"_s);
    }
}

// QTEST_MAIN creates the application and runs the slots. The .moc include is needed because the
// Q_OBJECT class is declared in this .cpp.
QTEST_MAIN(MainFormTest)
#include "MainFormTest.moc"
