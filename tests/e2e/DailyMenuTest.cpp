// SPDX-License-Identifier: GPL-3.0-or-later
// The menu's "每日任务(&D)" against the sandbox: the same round as korvel-daily for the current
// session, logged as the buttons log, with the menu's first two items unchanged before it.
#include "E2eWorld.h"

#include "accounts/AccountFile.h"
#include "app/Statistics.h"
#include "app/TaskSettings.h"
#include "history/History.h"
#include "session/Userdata.h"

#include <QAction>
#include <QBarSet>
#include <QCheckBox>
#include <QDate>
#include <QFile>
#include <QLabel>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTreeWidget>

using E2e::LoginRun;
using E2e::LoginScript;
using E2e::Rows;

namespace {

// The work log's messages, oldest first.
QStringList LogTexts(TMainDialog& w) {
    QStringList texts;
    for (const QString& row : Rows(w.ListView2)) {
        texts.prepend(row.section(u'|', 2));
    }
    return texts;
}

// The texts of an account's day file in the working folder, oldest first: each line is
// "hh:mm:ss QQ [type] text".
QStringList DayFileTexts(int qq) {
    QFile file(QStringLiteral("Logs/%1/%2.log")
                   .arg(qq)
                   .arg(QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"))));
    QStringList texts;
    if (!file.open(QIODevice::ReadOnly)) {
        return texts;
    }
    for (const QString& line : QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts)) {
        texts.append(line.section(u' ', 3));
    }
    return texts;
}

int Starting(const QStringList& texts, const QString& start) {
    return static_cast<int>(std::count_if(texts.begin(), texts.end(),
                                          [&](const QString& t) { return t.startsWith(start); }));
}

} // namespace

class DailyMenuTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<E2e::World> world_;

private slots:
    void init() { world_ = std::make_unique<E2e::World>(); }
    void cleanup() { world_.reset(); }

    void withoutASessionTheItemDoesNothing() {
        TMainDialog& w = *world_->OpenWindow();
        // Without a session it does nothing.
        w.Daily->trigger();
        QVERIFY(w.CurrentUser == nullptr);
        QVERIFY(world_->messages.Shown().empty());
    }

    void roundClaimsFightsAndLogsLikeTheButtons() {
        TMainDialog& w = *world_->OpenWindow();
        LoginRun run;
        world_->QueueLogin({QStringLiteral("10001"), QStringLiteral("abc123"), false, {}}, run);
        w.StartupLogin();
        QVERIFY2(run.finished && run.failure.isEmpty(), qPrintable(run.failure));
        QVERIFY(w.Button2->isEnabled());
        QVERIFY(w.Button3->isEnabled());
        QSignalSpy kept(&w, &TMainDialog::RoundKept);

        w.Daily->trigger();
        const QJsonObject state = world_->State(10001);
        const QJsonObject pet = state.value(u"pet").toObject();
        QCOMPARE(pet.value(u"giftflag").toInt(), 0);
        QCOMPARE(pet.value(u"expflag").toInt(), 0);
        QVERIFY(pet.value(u"sp").toInt() < 10);
        // 65 stamina: the guild's two sparring opponents, then friends.
        const int sparred = static_cast<int>(state.value(u"sparred").toArray().size());
        const int fought = sparred + static_cast<int>(state.value(u"fought").toArray().size());
        QCOMPARE(sparred, 2);
        QCOMPARE(fought, 6);
        QVERIFY(!w.Button2->isEnabled());
        QVERIFY(!w.Button3->isEnabled());
        QCOMPARE(w.Label9->text(), QStringLiteral("%1/80").arg(pet.value(u"sp").toInt()));

        // Between the round's first and last lines, the entries the buttons post, in the buttons'
        // order, and those of the daily gifts (4), the sign-in, the task rewards (one before the
        // fights, one they finished), the bag's items (10 slips, 2 pouches, a chest, a food box),
        // the daily chests (3), the wish (3), the calendar (2), the claw machine, the wheel, the
        // login gifts (2), the
        // guild's tasks (one left to the player, 4 claimed) and the liveness (3 gifts, the
        // guild's reward, 2 active gifts); the tower's twelve floors, its share and the limit
        // after it, the run's end, the share's gift and the tally; 历练's five fights and their
        // tally; the zodiac's sweep; the misty stage's entry, three fights, their tally, two boxes
        // and the leaving; the escort's reward, two refreshes, the escort, three interceptions and
        // their tally; the mine's reward, its opening, three fights and their tally; no potion
        // without --potions.
        QStringList texts = LogTexts(w);
        QCOMPARE(texts.size(), 1 + 1 + 2 + 4 + 1 + 1 + fought + 14 + 3 + 3 + 2 + 1 + 1 + 1 + 2 + 5 +
                                   17 + 6 + 1 + 8 + 8 + 6 + 6 + 1);
        QCOMPARE(Starting(texts, QStringLiteral("使用经验木简：")), 10);
        QCOMPARE(texts[1], QStringLiteral("每日任务开始"));
        QVERIFY(texts[2].startsWith(QStringLiteral("成功领取今日奖励：")));
        QVERIFY(texts[3].startsWith(QStringLiteral("成功领取今日经验+75 (")));
        QCOMPARE(Starting(texts, QStringLiteral("领取每日礼包：")), 4);
        QVERIFY(texts[8].startsWith(QStringLiteral("签到成功：")));
        QCOMPARE(Starting(texts, QStringLiteral("领取任务奖励（")), 2);
        QCOMPARE(Starting(texts, QStringLiteral("你成功的击败了")) +
                     Starting(texts, QStringLiteral("与")),
                 fought);
        QCOMPARE(Potions(state), 7); // 2 + 3, the gift's and a daily gift's small one: none used
        QCOMPARE(Starting(texts, QStringLiteral("领取帮派任务奖励（")), 4);
        QCOMPARE(Starting(texts, QStringLiteral("领取活跃度礼包：")), 3);
        QCOMPARE(Starting(texts, QStringLiteral("斗神塔第")), 12);
        QVERIFY(texts.contains(QStringLiteral("斗神塔：挑战12层，胜11场，负1场")));
        QCOMPARE(Starting(texts, QStringLiteral("历练第")), 5);
        QVERIFY(texts.contains(QStringLiteral("历练：挑战5次，胜4场，负1场")));
        QCOMPARE(texts.last(),
                 QStringLiteral("每日任务结束。完成：领取礼包、收取徒弟经验、每日礼包、"
                                "签到、领取任务奖励、公会切磋、一键乐斗、开启背包物品、每日宝箱、"
                                "许愿、乐斗黄历、娃娃机、神魔转盘、"
                                "登录有礼、帮派任务、斗神塔、历练、十二宫、幻境、镖行天下、矿洞、"
                                "活跃度礼包；"
                                "无事可做：使用体力药水；"
                                "未开启：供奉守护神"));

        // Again: nothing left to claim, no stamina to fight with, and no box about it; the
        // sign-in says it was done today, and the last line that nothing was to be done.
        w.Daily->trigger();
        const QStringList again = LogTexts(w).mid(texts.size());
        QCOMPARE(LogTexts(w).mid(0, texts.size()), texts);
        // The experience slips' daily limit, the guild's task left to the player and 历练's
        // spent energy are said.
        QCOMPARE(again.size(), 6);
        QCOMPARE(again[0], QStringLiteral("每日任务开始"));
        QVERIFY(again[1].startsWith(QStringLiteral("今天已经签到过了：")));
        QVERIFY(again[2].startsWith(QStringLiteral("使用经验木简：")));
        QVERIFY(again[3].startsWith(QStringLiteral("帮派任务（")));
        QCOMPARE(again[4], QStringLiteral("历练：活力未满（0/50），今天不再历练"));
        QCOMPARE(again[5],
                 QStringLiteral("每日任务结束。无事可做：领取礼包、收取徒弟经验、每日礼包、"
                                "签到、领取任务奖励、公会切磋、一键乐斗、使用体力药水、"
                                "开启背包物品、每日宝箱、许愿、乐斗黄历、娃娃机、神魔转盘、"
                                "登录有礼、帮派任务、斗神塔、历练、十二宫、幻境、镖行天下、矿洞、"
                                "活跃度礼包；未开启：供奉守护神"));
        QVERIFY(world_->messages.Shown().empty());
        // Every entry the window shows is in the account's day file too, where korvel-daily
        // writes its own.
        QCOMPARE(DayFileTexts(10001), LogTexts(w));

        // Each round left its row in the history beside Config/, and said so.
        QCOMPARE(kept.size(), 2);
        QCOMPARE(kept[0][0].toInt(), 10001);
        std::string notice;
        const auto history = KorvelSoft::History::Store::Open(
            KorvelSoft::History::HistoryPathFor(AccountFilePath()), notice);
        QVERIFY2(history, notice.c_str());
        const std::vector<KorvelSoft::History::RoundRecord> rounds = history->Rounds(0, "10001");
        QCOMPARE(rounds.size(), std::size_t{2});
        for (const KorvelSoft::History::RoundRecord& round : rounds) {
            QCOMPARE(round.login, std::string("window"));
            QCOMPARE(round.result, std::string("ran"));
            // Every task but the guardian's food, which is off by default.
            QCOMPARE(round.tasks.size(), DailyTaskCount - 1);
        }
        QCOMPARE(rounds[0].won + rounds[0].lost, fought);
        QCOMPARE(rounds[0].stamina, pet.value(u"sp").toInt());
        QVERIFY(rounds[0].experience > 0);
        QCOMPARE(rounds[1].won + rounds[1].lost, 0);
    }

    void statisticsOpenDuringARoundShowItWhenItEnds() {
        TMainDialog& w = *world_->OpenWindow();
        QVERIFY(!w.Statistics->isEnabled());
        LoginRun run;
        world_->QueueLogin({QStringLiteral("10001"), QStringLiteral("abc123"), false, {}}, run);
        w.StartupLogin();
        QVERIFY2(run.finished && run.failure.isEmpty(), qPrintable(run.failure));
        w.Statistics->trigger();
        auto* dialog = w.findChild<TStatistics*>(QStringLiteral("Statistics"));
        QVERIFY(dialog != nullptr);
        QVERIFY(dialog->isVisible());
        QCOMPARE(dialog->Rounds->topLevelItemCount(), 0);
        QCOMPARE(dialog->Won->sum() + dialog->Lost->sum(), 0.0);

        w.Daily->trigger();
        const QJsonObject state = world_->State(10001);
        const int fought = static_cast<int>(state.value(u"sparred").toArray().size() +
                                            state.value(u"fought").toArray().size());
        QCOMPARE(dialog->Rounds->topLevelItemCount(), 1);
        QCOMPARE(dialog->Won->at(TStatistics::Days - 1) + dialog->Lost->at(TStatistics::Days - 1),
                 static_cast<double>(fought));
        QVERIFY(dialog->Experience->at(TStatistics::Days - 1) > 0);
        QCOMPARE(dialog->Rounds->topLevelItem(0)->text(1), QStringLiteral("窗口"));
        dialog->close();
    }

    void tasksSwitchedOffInTheDialogAreLeftOutOfTheRound() {
        TMainDialog& w = *world_->OpenWindow();
        // Without a session there is no account to set.
        w.Tasks->trigger();
        QVERIFY(w.findChild<TTaskSettings*>() == nullptr);
        LoginRun run;
        world_->QueueLogin({QStringLiteral("10001"), QStringLiteral("abc123"), false, {}}, run);
        w.StartupLogin();
        QVERIFY2(run.finished && run.failure.isEmpty(), qPrintable(run.failure));

        w.Tasks->trigger();
        auto* dialog = w.findChild<TTaskSettings*>(QStringLiteral("TaskSettings"));
        QVERIFY(dialog != nullptr);
        QVERIFY(dialog->isVisible());
        // The tasks on by default are on for an account that never had a switch set.
        for (std::size_t task = 0; task < DailyTaskCount; ++task) {
            QVERIFY2(dialog->Boxes[task]->isChecked() == DefaultTasks()[task],
                     qPrintable(dialog->Boxes[task]->text()));
        }
        const auto guild = static_cast<std::size_t>(DailyTask::Guild);
        const auto award = static_cast<std::size_t>(DailyTask::Award);
        QCOMPARE(dialog->Boxes[guild]->text(), QStringLiteral("公会切磋"));
        QCOMPARE(dialog->Boxes[award]->text(), QStringLiteral("签到"));
        dialog->Boxes[guild]->click();
        dialog->Boxes[award]->click();
        // Saved at once, with the account's record otherwise as it was.
        AccountFile file{KorvelSoft::DataProtector()};
        QVERIFY(file.LoadFile("Config/main.xml"));
        DailyTaskSet expected = DefaultTasks();
        expected.reset(guild).reset(award);
        QCOMPARE(file.Tasks(u"10001"), expected);
        QCOMPARE(QString::fromUtf8(file.FindAccount(u"10001").attribute("Off").value()),
                 QStringLiteral("award,guild"));
        QVERIFY(dialog->Problem->isHidden());
        dialog->close();
        QTRY_VERIFY(w.findChild<TTaskSettings*>() == nullptr); // it goes when closed

        w.Daily->trigger();
        const QJsonObject state = world_->State(10001);
        QCOMPARE(state.value(u"sparred").toArray().size(), 0);
        const QStringList texts = LogTexts(w);
        QCOMPARE(Starting(texts, QStringLiteral("签到")), 0);
        QCOMPARE(Starting(texts, QStringLiteral("今天已经签到过了")), 0);
        // The other tasks ran, and the last line names the two left out.
        QCOMPARE(Starting(texts, QStringLiteral("领取每日礼包：")), 4);
        QVERIFY2(texts.last().contains(QStringLiteral("未开启：签到、公会切磋")),
                 qPrintable(texts.last()));
        QVERIFY(state.value(u"fought").toArray().size() > 0);

        // Switched on again, the next round signs in.
        w.Tasks->trigger();
        dialog = w.findChild<TTaskSettings*>(QStringLiteral("TaskSettings"));
        QVERIFY(dialog != nullptr);
        QVERIFY(!dialog->Boxes[award]->isChecked());
        dialog->Boxes[award]->click();
        // No potion until a number is set beside their box; then the round uses that many.
        QCOMPARE(dialog->Potions->value(), 0);
        QCOMPARE(dialog->Potions->text(), QStringLiteral("不用"));
        dialog->Potions->setValue(1);
        QVERIFY(dialog->Problem->isHidden());
        QVERIFY(file.LoadFile("Config/main.xml"));
        QCOMPARE(file.Potions(u"10001"), 1);
        dialog->close();
        const int potions = Potions(world_->State(10001));
        w.Daily->trigger();
        QCOMPARE(Starting(LogTexts(w), QStringLiteral("签到成功：")), 1);
        QCOMPARE(Potions(world_->State(10001)), potions - 1);
        QCOMPARE(world_->State(10001).value(u"sparred").toArray().size(), 0);
    }

private:
    static int Potions(const QJsonObject& state) {
        const QJsonObject potions = state.value(u"potions").toObject();
        return potions.value(u"3003").toInt() + potions.value(u"3001").toInt();
    }
};

QTEST_MAIN(DailyMenuTest)
#include "DailyMenuTest.moc"
