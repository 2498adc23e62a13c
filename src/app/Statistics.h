// SPDX-License-Identifier: GPL-3.0-or-later
// "操作" → "统计(&T)": the current account's history over the last 30 days, the experience and
// the fights won and lost per day in two charts (Qt Charts), and below them its last rounds
// with each task's outcome. It reads the history again whenever the window says a round of the
// account has been kept.
#pragma once

#include "history/History.h"

#include <QDialog>

#include <array>
#include <string>

class QBarSet;
class QLabel;
class QTreeWidget;

class TStatistics : public QDialog {
    Q_OBJECT
public:
    // The days the charts show, today's included, and the rounds listed below them.
    static constexpr int Days = 30;
    static constexpr int ListedRounds = 20;

    // history: the history file; qq: the account shown.
    TStatistics(std::string history, int qq, QWidget* parent = nullptr);

    // The charts' bars, a value per day, oldest first.
    QBarSet* Experience;
    QBarSet* Won;
    QBarSet* Lost;
    // The last rounds, newest first: time, login, result, experience, won, lost, stamina, level,
    // then a column per task of the task table.
    QTreeWidget* Rounds;
    // Why the history could not be read; hidden when it was.
    QLabel* Problem;

public slots:
    // A round of account qq has been kept: the dialog of that account reads the history again.
    void RoundKept(int qq);
    // Reads the history and fills the charts and the list.
    void Reload();

private:
    std::string history_;
    int qq_;
};
