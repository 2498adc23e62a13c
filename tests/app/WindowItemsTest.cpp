// SPDX-License-Identifier: GPL-3.0-or-later
// What the window offers around the game's actions: controls that wait for a login, a close that
// asks while accounts are logged in, a work log whose long entries can be read and copied, Qt's
// own texts in Chinese, the task settings' width and note, and the menu round's closing line.
#include "AppTestSupport.h"
#include "accounts/AccountFile.h"
#include "app/RoundReport.h"
#include "app/TaskSettings.h"
#include "ui/Startup.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QListWidget>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>

using namespace AppTest;
using namespace Qt::Literals::StringLiterals;

namespace {

// An account file at path with account 10001 and its choices; false when it cannot be written.
bool SaveAccount(const std::string& path, const TaskChoices& choices) {
    AccountFile file{KorvelSoft::DataProtector()};
    file.Reset();
    file.Remember(u"10001", "");
    KorvelSoft::Failure failure;
    return file.SetChoices(u"10001", choices) && file.SaveFile(path, failure);
}

// The choices the file at path keeps for 10001; none when it cannot be read.
TaskChoices SavedChoices(const std::string& path) {
    AccountFile file{KorvelSoft::DataProtector()};
    return file.LoadFile(path) ? file.Choices(u"10001") : TaskChoices{};
}

} // namespace

class WindowItemsTest : public QObject {
    Q_OBJECT

private slots:
    void sessionControlsWaitForTheFirstLogin();
    void closingAsksWhileAccountsAreLoggedIn_data();
    void closingAsksWhileAccountsAreLoggedIn();
    void longLogEntriesShowWholeAsTooltipAndCopy();
    void taskSettingsIsWideEnoughForItsNote();
    void taskSettingsSavesTheBagsListsAndTheGuardiansFood();
    void taskSettingsKeepsTheChosenSceneAndStage();
    void itemIdsAreReadAsTyped_data();
    void itemIdsAreReadAsTyped();
    void roundEndLineGroupsTheTasksByOutcome_data();
    void roundEndLineGroupsTheTasksByOutcome();
    // Last: the set-up's translations stay installed for the rest of the process.
    void standardButtonsAreChineseUnderTheProgramsSetUp();
};

void WindowItemsTest::sessionControlsWaitForTheFirstLogin() {
    Harness h;
    const char* const buttons[] = {"Button1", "Button2", "Button3", "Button4", "Button5"};
    for (const char* name : buttons) {
        QVERIFY2(!h.Find<QPushButton>(name)->isEnabled(), name);
    }
    QVERIFY(!h.window->Daily->isEnabled());
    QVERIFY(!h.window->Tasks->isEnabled());
    QVERIFY(!h.window->Statistics->isEnabled());
    QVERIFY(h.window->Login->isEnabled());
    QVERIFY(h.window->Exit->isEnabled());

    QVERIFY(h.Login(10001) != nullptr);
    // The claim buttons as the player info offers (both flags 1), the others on.
    for (const char* name : buttons) {
        QVERIFY2(h.Find<QPushButton>(name)->isEnabled(), name);
    }
    QVERIFY(h.window->Daily->isEnabled());
    QVERIFY(h.window->Tasks->isEnabled());
    QVERIFY(h.window->Statistics->isEnabled());
}

void WindowItemsTest::closingAsksWhileAccountsAreLoggedIn_data() {
    QTest::addColumn<bool>("fromMenu");
    QTest::addColumn<bool>("loggedIn");
    QTest::addColumn<bool>("answer");
    QTest::addColumn<bool>("closes");
    QTest::newRow("menu, nobody logged in") << true << false << false << true;
    QTest::newRow("menu, answered no") << true << true << false << false;
    QTest::newRow("menu, answered yes") << true << true << true << true;
    QTest::newRow("close box, answered no") << false << true << false << false;
    QTest::newRow("close box, answered yes") << false << true << true << true;
}

void WindowItemsTest::closingAsksWhileAccountsAreLoggedIn() {
    QFETCH(bool, fromMenu);
    QFETCH(bool, loggedIn);
    QFETCH(bool, answer);
    QFETCH(bool, closes);
    Harness h;
    if (loggedIn) {
        QVERIFY(h.Login(10001) != nullptr);
    }
    h.messages.Answer(answer);
    if (fromMenu) {
        h.window->Exit->trigger();
    } else {
        h.window->close();
    }
    const auto shown = h.messages.Shown();
    QCOMPARE(shown.size(), std::size_t(loggedIn ? 1 : 0));
    if (loggedIn) {
        QVERIFY(shown[0].text == TMainDialog::ExitQuestionText);
        QVERIFY(shown[0].icon == KorvelSoft::MessageIcon::Question);
        QVERIFY(shown[0].owner == static_cast<const QWidget*>(h.window.data()));
    }
    if (closes) {
        QTRY_VERIFY(h.window.isNull());
        return;
    }
    // Kept open with its session, which still acts.
    QTest::qWait(20);
    QVERIFY(!h.window.isNull());
    QVERIFY(h.window->isVisible());
    QVERIFY(h.window->CurrentUser != nullptr);
    h.server.ClearQueries();
    h.window->Label27Click();
    QCOMPARE(h.server.Queries(), std::vector<std::string>{"cmd=visit&puin=10001&kind=1"});
}

void WindowItemsTest::longLogEntriesShowWholeAsTooltipAndCopy() {
    Harness h;
    UserData* session = h.Login(10001);
    QVERIFY(session != nullptr);
    const QString whole = u"与一个名字很长很长的好友 (Lv35)的乐斗记请求失败："_s +
                          QString(40, QChar(u'长')) + u"，到此为止"_s;
    session->Log(ltError, whole.toStdU16String());
    session->Log(ltInfo, u"短");
    VirtualListView* log = h.window->ListView2;
    QCOMPARE(log->Model()->rowCount(), 3); // newest first: 短, the long one, the start's entry

    // The message column's cell of a row: the long one is cut on screen, so its tooltip is the
    // whole message; the short one fits and has none.
    const int messageX = log->Header()->sectionPosition(2) + 10;
    const auto middleOf = [&](int row) {
        return QPoint(messageX, (row - log->TopRow()) * log->RowHeight() + log->RowHeight() / 2);
    };
    QCOMPARE(log->ToolTipAt(middleOf(1)), whole);
    QCOMPARE(log->ToolTipAt(middleOf(0)), QString());
    QCOMPARE(log->ToolTipAt(QPoint(messageX, log->RowHeight() * 5 + 1)), QString()); // no row

    // A click selects the long row; Ctrl+C copies it whole, its cells separated by tabs.
    QApplication::clipboard()->clear();
    QTest::mouseClick(log->viewport(), Qt::LeftButton, {}, middleOf(1));
    QCOMPARE(log->SelectedRow(), 1);
    QTest::keyClick(log, Qt::Key_C, Qt::ControlModifier);
    const QStringList cells = QApplication::clipboard()->text().split(u'\t');
    QCOMPARE(cells.size(), 3);
    QCOMPARE(cells[1], u"[错误]"_s);
    QCOMPARE(cells[2], whole);

    // The context menu's "复制全部": every row, newest first, a line each.
    QCOMPARE(log->CopyAllAction()->text(), u"复制全部"_s);
    QCOMPARE(log->CopyAction()->text(), u"复制"_s);
    log->CopyAllAction()->trigger();
    const QStringList lines = QApplication::clipboard()->text().split(u'\n');
    QCOMPARE(lines.size(), 3);
    QVERIFY(lines[0].endsWith(u"\t短"_s));
    QVERIFY(lines[1].endsWith(whole));
    QVERIFY(lines[2].endsWith(u"登陆成功，程序开始运行"_s));
}

void WindowItemsTest::taskSettingsIsWideEnoughForItsNote() {
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    TTaskSettings dialog((folder.path() + u"/main.xml"_s).toStdString(), u"10001");
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QCOMPARE(dialog.width(), TTaskSettings::DialogWidth);
    // The note is shown whole, on the lines its width needs, above the first check box.
    QVERIFY(dialog.Note->isVisible());
    QVERIFY(dialog.Note->text().contains(u"korvel-daily"_s));
    QVERIFY(dialog.Note->height() >= dialog.Note->heightForWidth(dialog.Note->width()));
    QVERIFY(dialog.Note->geometry().bottom() < dialog.Boxes[0]->geometry().top());
    // Every caption fits its box, no two boxes overlap, and the switches take two columns: the
    // dialog stays about as tall as half its tasks.
    QSet<int> columns;
    for (const QCheckBox* box : dialog.Boxes) {
        QVERIFY2(box->isVisible(), qPrintable(box->text()));
        QVERIFY2(box->width() >= box->sizeHint().width(), qPrintable(box->text()));
        QVERIFY2(dialog.rect().contains(box->geometry()), qPrintable(box->text()));
        columns << box->x();
        for (const QCheckBox* other : dialog.Boxes) {
            QVERIFY2(box == other || !box->geometry().intersects(other->geometry()),
                     qPrintable(box->text() + u" / "_s + other->text()));
        }
    }
    QVERIFY(columns.size() >= 2);
    // The potions' number beside their box, the bag's ids and the guardian's food under theirs.
    const QCheckBox* potions = dialog.Boxes[static_cast<std::size_t>(DailyTask::Potions)];
    QVERIFY(qAbs(dialog.Potions->geometry().center().y() - potions->geometry().center().y()) <= 2);
    const QCheckBox* bag = dialog.Boxes[static_cast<std::size_t>(DailyTask::Bag)];
    const QCheckBox* feed = dialog.Boxes[static_cast<std::size_t>(DailyTask::Feed)];
    QVERIFY(bag->geometry().bottom() < dialog.BagOpen->geometry().top());
    QVERIFY(dialog.BagOpen->geometry().bottom() < dialog.BagKeep->geometry().top());
    QVERIFY(dialog.BagKeep->geometry().bottom() < feed->geometry().top());
    QVERIFY(feed->geometry().bottom() < dialog.FeedItems->geometry().top());
    QVERIFY(dialog.rect().contains(dialog.FeedRemove->geometry()));
}

void WindowItemsTest::taskSettingsSavesTheBagsListsAndTheGuardiansFood() {
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const std::string path = (folder.path() + u"/main.xml"_s).toStdString();
    TaskChoices saved;
    saved.bagKeep = {3180};
    QVERIFY(SaveAccount(path, saved));
    TTaskSettings dialog(path, u"10001");
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QCOMPARE(dialog.BagKeep->text(), u"3180"_s);
    QVERIFY(dialog.BagOpen->text().isEmpty());

    // Ids are saved when the edit is left, as typed with Chinese commas too.
    dialog.BagOpen->setFocus();
    dialog.BagOpen->insert(u"3181，3182"_s);
    QTest::keyClick(dialog.BagOpen, Qt::Key_Return);
    QCOMPARE(SavedChoices(path).bagOpen, (std::vector<int>{3181, 3182}));
    QCOMPARE(SavedChoices(path).bagKeep, (std::vector<int>{3180}));
    QVERIFY(dialog.Problem->isHidden());
    // Something that is no id is said, and nothing is saved until it is mended.
    dialog.BagKeep->setFocus();
    dialog.BagKeep->insert(u" 孟婆汤"_s);
    QTest::keyClick(dialog.BagKeep, Qt::Key_Return);
    QVERIFY(dialog.Problem->isVisible());
    QCOMPARE(SavedChoices(path).bagKeep, (std::vector<int>{3180}));
    dialog.BagKeep->setText(u"3180 3037"_s);
    QTest::keyClick(dialog.BagKeep, Qt::Key_Return);
    QVERIFY(dialog.Problem->isHidden());
    QCOMPARE(SavedChoices(path).bagKeep, (std::vector<int>{3180, 3037}));

    // The guardian's food waits for its switch, which is off by default.
    QCheckBox* feed = dialog.Boxes[static_cast<std::size_t>(DailyTask::Feed)];
    QVERIFY(!feed->isChecked());
    QVERIFY(!dialog.FeedAdd->isEnabled());
    feed->click();
    QVERIFY(dialog.FeedAdd->isEnabled());
    // A name offered from the bag, and one typed.
    dialog.OfferItems({u"强化石"_s, u"黄金卷轴"_s});
    QCOMPARE(dialog.FeedName->count(), 2);
    dialog.FeedName->setCurrentIndex(1);
    QTest::mouseClick(dialog.FeedAdd, Qt::LeftButton);
    dialog.FeedName->setEditText(u"经验木简"_s);
    QTest::mouseClick(dialog.FeedAdd, Qt::LeftButton);
    // A name already listed, and one with the file's separator, are not added.
    dialog.FeedName->setEditText(u"黄金卷轴"_s);
    QTest::mouseClick(dialog.FeedAdd, Qt::LeftButton);
    dialog.FeedName->setEditText(u"a,b"_s);
    QTest::mouseClick(dialog.FeedAdd, Qt::LeftButton);
    QCOMPARE(dialog.FeedItems->count(), 2);
    QCOMPARE(SavedChoices(path).feed, (std::vector<std::u16string>{u"黄金卷轴", u"经验木简"}));
    {
        AccountFile file{KorvelSoft::DataProtector()};
        QVERIFY(file.LoadFile(path));
        QVERIFY(file.Tasks(u"10001")[static_cast<std::size_t>(DailyTask::Feed)]);
    }
    // Renamed in place, then removed.
    dialog.FeedItems->item(0)->setText(u"白银卷轴"_s);
    QCOMPARE(SavedChoices(path).feed, (std::vector<std::u16string>{u"白银卷轴", u"经验木简"}));
    dialog.FeedItems->setCurrentRow(1);
    QTest::mouseClick(dialog.FeedRemove, Qt::LeftButton);
    QCOMPARE(SavedChoices(path).feed, (std::vector<std::u16string>{u"白银卷轴"}));
    QCOMPARE(SavedChoices(path).bagOpen, (std::vector<int>{3181, 3182}));
}

void WindowItemsTest::taskSettingsKeepsTheChosenSceneAndStage() {
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const std::string path = (folder.path() + u"/main.xml"_s).toStdString();
    TaskChoices saved;
    saved.zodiacScene = 4;
    QVERIFY(SaveAccount(path, saved));
    TTaskSettings dialog(path, u"10001");
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QCOMPARE(dialog.ZodiacScene->text(), u"4"_s);
    QVERIFY(dialog.MistyStage->text().isEmpty());
    // Another change saves the scene as it was.
    dialog.Boxes[static_cast<std::size_t>(DailyTask::Wish)]->click();
    QCOMPARE(SavedChoices(path).zodiacScene, 4);
    // A stage typed is saved when the edit is left; an emptied scene is the default again.
    dialog.MistyStage->setFocus();
    QTest::keyClicks(dialog.MistyStage, u"2"_s);
    QTest::keyClick(dialog.MistyStage, Qt::Key_Return);
    QCOMPARE(SavedChoices(path).mistyStage, 2);
    dialog.ZodiacScene->setFocus();
    dialog.ZodiacScene->clear();
    QTest::keyClick(dialog.ZodiacScene, Qt::Key_Return);
    QCOMPARE(SavedChoices(path).zodiacScene, 0);
    QCOMPARE(SavedChoices(path).mistyStage, 2);
    // 历练's boss order, typed as a person types it: maps outside 2 to 10 and repeats go.
    QVERIFY(dialog.LilianBosses->text().isEmpty());
    QCOMPARE(dialog.LilianBosses->placeholderText(), u"2,3,4,5,6,7,8,9,10"_s);
    dialog.LilianBosses->setFocus();
    QTest::keyClicks(dialog.LilianBosses, u"6, 4 11,6,2"_s);
    QTest::keyClick(dialog.LilianBosses, Qt::Key_Return);
    QCOMPARE(SavedChoices(path).lilianBosses, (std::vector<int>{6, 4, 2}));
    // The number waits for its task's switch.
    dialog.Boxes[static_cast<std::size_t>(DailyTask::Misty)]->click();
    QVERIFY(!dialog.MistyStage->isEnabled());
    // The mine's floor and mode, beside its box: typed and saved, a number out of range not
    // taken, both waiting for the mine's switch.
    QCOMPARE(dialog.MineFloor->toolTip(), u"开启的楼层，1～5；空白为第1层"_s);
    dialog.MineFloor->setFocus();
    QTest::keyClicks(dialog.MineFloor, u"6"_s);
    QVERIFY(dialog.MineFloor->text().isEmpty());
    QTest::keyClicks(dialog.MineFloor, u"3"_s);
    QTest::keyClick(dialog.MineFloor, Qt::Key_Return);
    dialog.MineMode->setFocus();
    QTest::keyClicks(dialog.MineMode, u"2"_s);
    QTest::keyClick(dialog.MineMode, Qt::Key_Return);
    QCOMPARE(SavedChoices(path).mineFloor, 3);
    QCOMPARE(SavedChoices(path).mineMode, 2);
    dialog.Boxes[static_cast<std::size_t>(DailyTask::Mine)]->click();
    QVERIFY(!dialog.MineFloor->isEnabled());
    QVERIFY(!dialog.MineMode->isEnabled());
}

void WindowItemsTest::itemIdsAreReadAsTyped_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("read");
    QTest::addColumn<QList<int>>("ids");
    QTest::newRow("empty") << QString() << true << QList<int>{};
    QTest::newRow("commas and blanks")
        << u" 3180,3181  3182 "_s << true << QList<int>{3180, 3181, 3182};
    QTest::newRow("Chinese separators")
        << u"3180，3181、3182"_s << true << QList<int>{3180, 3181, 3182};
    QTest::newRow("a name") << u"3180, 孟婆汤"_s << false << QList<int>{};
    QTest::newRow("negative") << u"-3037"_s << false << QList<int>{};
    QTest::newRow("zero") << u"0"_s << false << QList<int>{};
    QTest::newRow("too large") << u"99999999999"_s << false << QList<int>{};
}

void WindowItemsTest::itemIdsAreReadAsTyped() {
    QFETCH(QString, text);
    QFETCH(bool, read);
    QFETCH(QList<int>, ids);
    const std::optional<std::vector<int>> parsed = ParseItemIds(text);
    QCOMPARE(parsed.has_value(), read);
    if (parsed) {
        QCOMPARE(QList<int>(parsed->begin(), parsed->end()), ids);
    }
}

void WindowItemsTest::roundEndLineGroupsTheTasksByOutcome_data() {
    QTest::addColumn<QList<int>>("outcomes"); // by DailyTask
    QTest::addColumn<bool>("expired");
    QTest::addColumn<QString>("line");
    QTest::addColumn<bool>("wrong");
    using O = TaskOutcome;
    // The first eight tasks as given, the later ones switched off.
    const auto row = [](std::initializer_list<O> list) {
        QList<int> values;
        for (O o : list) {
            values << static_cast<int>(o);
        }
        while (values.size() < static_cast<qsizetype>(DailyTaskCount)) {
            values << static_cast<int>(O::Off);
        }
        return values;
    };
    const QString later =
        u"开启背包物品、每日宝箱、许愿、乐斗黄历、娃娃机、神魔转盘、登录有礼、帮派任务、供奉守护神、斗神塔、历练、十二宫、幻境、镖行天下、矿洞、活跃度礼包"_s;
    QTest::newRow("everything claimed")
        << row({O::Claimed, O::Claimed, O::Claimed, O::Claimed, O::Claimed, O::Claimed, O::Claimed,
                O::Claimed})
        << false
        << u"每日任务结束。完成：领取礼包、收取徒弟经验、每日礼包、签到、领取任务奖励、公会切磋、一键乐斗、使用体力药水；未开启："_s +
               later
        << false;
    QTest::newRow("skipped and failed")
        << row({O::Nothing, O::Claimed, O::Off, O::Nothing, O::Claimed, O::Off, O::Failed,
                O::Nothing})
        << false
        << u"每日任务结束。完成：收取徒弟经验、领取任务奖励；无事可做：领取礼包、签到、使用体力药水；未开启：每日礼包、公会切磋、"_s +
               later + u"；失败：一键乐斗"_s
        << true;
    QTest::newRow("login lost")
        << row({O::Claimed, O::Failed, O::Failed, O::Failed, O::Failed, O::Failed, O::Failed,
                O::Off})
        << true
        << u"每日任务中止：登陆已失效。完成：领取礼包；未开启：使用体力药水、"_s + later +
               u"；失败：收取徒弟经验、每日礼包、签到、领取任务奖励、公会切磋、一键乐斗"_s
        << true;
}

void WindowItemsTest::roundEndLineGroupsTheTasksByOutcome() {
    QFETCH(QList<int>, outcomes);
    QFETCH(bool, expired);
    QFETCH(QString, line);
    QFETCH(bool, wrong);
    DailyRoundResult result;
    QCOMPARE(static_cast<std::size_t>(outcomes.size()), DailyTaskCount);
    for (std::size_t i = 0; i < DailyTaskCount; ++i) {
        result.outcomes[i] = static_cast<TaskOutcome>(outcomes[static_cast<qsizetype>(i)]);
    }
    result.expired = expired;
    QCOMPARE(QString::fromStdU16String(RoundEndText(result)), line);
    QCOMPARE(RoundWentWrong(result), wrong);
}

void WindowItemsTest::standardButtonsAreChineseUnderTheProgramsSetUp() {
    SetUpApplication(*qApp);
    QDialogButtonBox close(QDialogButtonBox::Close);
    QCOMPARE(close.button(QDialogButtonBox::Close)->text(), u"关闭"_s);
    QMessageBox box(QMessageBox::Question, u"退出"_s, u"?"_s,
                    QMessageBox::Yes | QMessageBox::No | QMessageBox::Ok);
    QVERIFY2(box.button(QMessageBox::Yes)->text().startsWith(u"是"_s),
             qPrintable(box.button(QMessageBox::Yes)->text()));
    QVERIFY2(box.button(QMessageBox::No)->text().startsWith(u"否"_s),
             qPrintable(box.button(QMessageBox::No)->text()));
    QVERIFY2(box.button(QMessageBox::Ok)->text().startsWith(u"确定"_s),
             qPrintable(box.button(QMessageBox::Ok)->text()));
}

QTEST_MAIN(WindowItemsTest)
#include "WindowItemsTest.moc"
