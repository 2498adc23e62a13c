// SPDX-License-Identifier: GPL-3.0-or-later
// The statistics dialog over a real history file: the days' bars, the last rounds with their
// tasks' outcomes, a history it cannot read.
#include "app/Statistics.h"

#include <QBarSet>
#include <QChartView>
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>

#include <fstream>

namespace History = KorvelSoft::History;

namespace {

// Whole seconds since the epoch; the rounds' times and each store Add in this file take their
// clock from here.
std::int64_t Now() {
    return QDateTime::currentSecsSinceEpoch();
}

// The round ends 30 seconds after it starts. It has three tasks: gift claimed, award failed, and
// fight claimed with a count of won + lost, so won 1 and lost 0 shows in the list as "完成 (1)".
History::RoundRecord Round(const std::string& qq, std::int64_t started, long long experience,
                           int won, int lost) {
    History::RoundRecord round;
    round.qq = qq;
    round.started = started;
    round.ended = started + 30;
    round.login = History::Login::Password;
    round.result = History::Result::Ran;
    round.experience = experience;
    round.won = won;
    round.lost = lost;
    round.stamina = 3;
    round.level = 35;
    round.tasks = {{"gift", "claimed", std::nullopt},
                   {"award", "failed", std::nullopt},
                   {"fight", "claimed", won + lost}};
    return round;
}

QStringList RowTexts(QTreeWidgetItem* item) {
    QStringList texts;
    for (int i = 0; i < item->columnCount(); ++i) {
        texts.append(item->text(i));
    }
    return texts;
}

} // namespace

class StatisticsTest : public QObject {
    Q_OBJECT

private slots:
    void barsFollowTheDaysAndTheListShowsTheLastRoundsNewestFirst() {
        QTemporaryDir folder;
        const std::string path = (folder.path() + QStringLiteral("/history.sqlite")).toStdString();
        std::string notice;
        {
            // The store is opened in its own block so it is closed before the dialog reads the
            // same file.
            const auto store = History::Store::Open(path, notice);
            QVERIFY(store);
            // The test treats this as the start of the last bar, since rounds at today + 60 and
            // today + 120 must land in it.
            const std::int64_t today = History::DaysBack(Now(), 1);
            std::string why;
            // Two rounds today, one five days ago, one of another account, one too old to draw.
            for (const History::RoundRecord& round :
                 {Round("10001", today - 5 * 86400 + 3600, 100, 4, 1),
                  Round("10001", today + 60, 200, 6, 2), Round("10001", today + 120, 50, 1, 0),
                  Round("10002", today + 60, 999, 9, 9),
                  Round("10001", today - 40 * 86400, 777, 7, 7)}) {
                QVERIFY(store->Add(round, why, Now()));
            }
        }
        // The account is passed as a number, while the records hold it as the string "10001".
        TStatistics dialog(path, 10001);
        QCOMPARE(dialog.Experience->count(), TStatistics::Days);
        // The last bar adds today's two rounds of 10001: experience 200 + 50 = 250, won 6 + 1 = 7,
        // lost 2 + 0 = 2.
        QCOMPARE(dialog.Experience->at(TStatistics::Days - 1), 250.0);
        QCOMPARE(dialog.Won->at(TStatistics::Days - 1), 7.0);
        QCOMPARE(dialog.Lost->at(TStatistics::Days - 1), 2.0);
        // Five days back is six bars from the end, where the 100 of the older round lands.
        QCOMPARE(dialog.Experience->at(TStatistics::Days - 6), 100.0);
        double drawn = 0;
        for (int i = 0; i < TStatistics::Days; ++i) {
            drawn += dialog.Experience->at(i);
        }
        // 250 + 100: the 999 of account 10002 and the 777 from forty days ago draw no bar.
        QCOMPARE(drawn, 350.0);
        QVERIFY(dialog.findChild<QChartView*>(QStringLiteral("ExperienceChart")));
        QVERIFY(dialog.findChild<QChartView*>(QStringLiteral("FightChart")));

        // The list counts every round of 10001, including the forty-day-old one the bars leave
        // out, but not 10002's.
        QCOMPARE(dialog.Rounds->topLevelItemCount(), 4);
        const QStringList newest = RowTexts(dialog.Rounds->topLevelItem(0));
        // The newest is the round at today + 120. Columns 1 to 7 are login, result, experience,
        // won, lost, stamina and level; column 0 is not compared.
        QCOMPARE(newest.mid(1, 7),
                 (QStringList{QStringLiteral("密码"), QStringLiteral("完成"), QStringLiteral("50"),
                              QStringLiteral("1"), QStringLiteral("0"), QStringLiteral("3"),
                              QStringLiteral("35")}));
        // The task columns in the task table's order: gift, exp, dailygift, award, tasks, guild,
        // fight, potions and the rest; a task that did not run is blank.
        QStringList tasks{QStringLiteral("完成"),    QString(), QString(),
                          QStringLiteral("失败"),    QString(), QString(),
                          QStringLiteral("完成 (1)")};
        // Task columns run to DailyTaskCount, so the tail is padded with blanks.
        while (tasks.size() < static_cast<qsizetype>(DailyTaskCount)) {
            tasks.append(QString());
        }
        QCOMPARE(newest.mid(8), tasks);
        // Column 11 is the fourth task column (8 + 3), award, whose failure is drawn in red.
        QCOMPARE(dialog.Rounds->topLevelItem(0)->foreground(11).color(), QColor(0xc8, 0x1e, 0x1e));
        QVERIFY(dialog.Problem->isHidden());

        // A round of another account leaves it as it is; one of its own is read at once.
        {
            const auto store = History::Store::Open(path, notice);
            std::string why;
            QVERIFY(store->Add(Round("10001", Now(), 30, 1, 1), why, Now()));
        }
        dialog.RoundKept(10002);
        QCOMPARE(dialog.Rounds->topLevelItemCount(), 4);
        dialog.RoundKept(10001);
        QCOMPARE(dialog.Rounds->topLevelItemCount(), 5);
        // 250 + 30 from the round just kept.
        QCOMPARE(dialog.Experience->at(TStatistics::Days - 1), 280.0);
    }

    void withoutAHistoryTheChartsAreEmptyAndNoFileIsMade() {
        QTemporaryDir folder;
        const std::string path = (folder.path() + QStringLiteral("/history.sqlite")).toStdString();
        TStatistics dialog(path, 10001);
        QCOMPARE(dialog.Experience->count(), TStatistics::Days);
        QCOMPARE(dialog.Won->sum(), 0.0);
        QCOMPARE(dialog.Rounds->topLevelItemCount(), 0);
        // Reading a missing history must not create the file.
        QVERIFY(!QFile::exists(QString::fromStdString(path)));
    }

    void aHistoryOfANewerProgramIsSaidInTheDialog() {
        QTemporaryDir folder;
        const std::string path = (folder.path() + QStringLiteral("/history.sqlite")).toStdString();
        {
            std::string notice;
            const auto store = History::Store::Open(path, notice);
            QVERIFY(store);
        }
        // A schema this program does not know yet: its version is a number in the file's header
        // (offset 60).
        {
            std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
            // The header holds this number as four big-endian bytes, so the bytes written make it
            // 99.
            file.seekp(60);
            const char version[4] = {0, 0, 0, 99};
            file.write(version, 4);
        }
        TStatistics dialog(path, 10001);
        QVERIFY(!dialog.Problem->isHidden());
        // A history the program cannot read is reported in the Problem label, not as a failure,
        // and the list stays empty.
        QVERIFY(dialog.Problem->text().contains(QStringLiteral("newer")));
        QCOMPARE(dialog.Rounds->topLevelItemCount(), 0);
    }
};

QTEST_MAIN(StatisticsTest)
#include "StatisticsTest.moc"
