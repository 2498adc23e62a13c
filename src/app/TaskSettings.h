// SPDX-License-Identifier: GPL-3.0-or-later
// "任务设置": a check box per task of the daily round for one account, and beside the potions'
// box the most potions a round uses, each change saved to the account file at once
// (AccountFile::SetTasks and SetPotions through SaveChange). The window's "每日任务" and
// korvel-daily run only the tasks checked here, with that many potions.
#pragma once

#include "routine/Round.h"

#include <QDialog>

#include <array>
#include <string>
#include <string_view>

class QCheckBox;
class QLabel;
class QSpinBox;

// The account file of the window and korvel-daily: Config/main.xml in the working folder.
std::string AccountFilePath();

// The tasks switched on for the account in the account file at path; every task when the file
// cannot be read or holds no switches for it.
DailyTaskSet SwitchedOnTasks(const std::string& path, std::u16string_view qq);

// The most stamina potions the account's round uses, from the account file at path; none when
// the file cannot be read or sets no number.
int SavedPotions(const std::string& path, std::u16string_view qq);

class TTaskSettings : public QDialog {
public:
    TTaskSettings(std::string path, std::u16string qq, QWidget* parent = nullptr);

    // The dialog's width; the form's other dialogs are about as wide.
    static constexpr int DialogWidth = 264;
    // The line above the check boxes: they govern more than the menu's round.
    static constexpr std::u16string_view NoteText =
        u"勾选的任务由菜单“每日任务”执行，也用于无人值守的每日任务（korvel-daily 和定时器）。"
        u"每项改动立即保存。";
    QLabel* Note;

    // The check boxes, by DailyTask.
    std::array<QCheckBox*, DailyTaskCount> Boxes{};
    // The most potions a round uses, beside the potions' box ("不用" for none).
    QSpinBox* Potions = nullptr;
    // Why the last change could not be saved; hidden when it was.
    QLabel* Problem;

private:
    void Save();

    std::string path_;
    std::u16string qq_;
};
