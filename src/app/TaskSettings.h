// SPDX-License-Identifier: GPL-3.0-or-later
// "任务设置": a check box per task of the daily round for one account, each change saved to the
// account file at once (AccountFile::SetTasks through SaveChange). The window's "每日任务" and
// korvel-daily run only the tasks checked here.
#pragma once

#include "routine/Round.h"

#include <QDialog>

#include <array>
#include <string>

class QCheckBox;
class QLabel;

// The account file of the window and korvel-daily: Config/main.xml in the working folder.
std::string AccountFilePath();

// The tasks switched on for the account in the account file at path; every task when the file
// cannot be read or holds no switches for it.
DailyTaskSet SwitchedOnTasks(const std::string& path, std::u16string_view qq);

class TTaskSettings : public QDialog {
public:
    TTaskSettings(std::string path, std::u16string qq, QWidget* parent = nullptr);

    // The check boxes, by DailyTask.
    std::array<QCheckBox*, DailyTaskCount> Boxes{};
    // Why the last change could not be saved; hidden when it was.
    QLabel* Problem;

private:
    void Save();

    std::string path_;
    std::u16string qq_;
};
