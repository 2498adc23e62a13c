// SPDX-License-Identifier: GPL-3.0-or-later
// "任务设置": a check box per task of the daily round for one account, in two columns; beside the
// potions' box the most potions a round uses; beside the zodiac's and the misty stage's boxes
// the scene and the stage they enter (empty: the game's default); beside 历练's box the order of
// its boss maps (empty: the game's order); beside the mine's its floor and mode (empty: the
// first); under the bag's box the account's
// further item ids to open and ids never to touch; under the guardian's box the names of the items
// to feed it with. Each change is saved to the account file at once (AccountFile::SetTasks,
// SetPotions and SetChoices through SaveChange). The window's "每日任务" and korvel-daily run only
// the tasks checked here, with these settings.
#pragma once

#include "routine/Round.h"

#include <QDialog>
#include <QStringList>

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QSpinBox;

// The account file of the window and korvel-daily: Config/main.xml in the working folder.
std::string AccountFilePath();

// The tasks switched on for the account in the account file at path; every task when the file
// cannot be read or holds no switches for it.
DailyTaskSet SwitchedOnTasks(const std::string& path, std::u16string_view qq);

// The most stamina potions the account's round uses, from the account file at path; none when
// the file cannot be read or sets no number.
int SavedPotions(const std::string& path, std::u16string_view qq);

// The account's choices inside its tasks from the account file at path; none when the file
// cannot be read or holds none.
TaskChoices SavedChoices(const std::string& path, std::u16string_view qq);

// Item ids as a person types them, separated by commas (also "，" and "、") or blanks; none when
// a piece is no positive whole number.
std::optional<std::vector<int>> ParseItemIds(const QString& text);

class TTaskSettings : public QDialog {
public:
    TTaskSettings(std::string path, std::u16string qq, QWidget* parent = nullptr);

    // The dialog's width: two columns of check boxes in the form font.
    static constexpr int DialogWidth = 400;
    // The line above the check boxes: they govern more than the menu's round.
    static constexpr std::u16string_view NoteText =
        u"勾选的任务由菜单“每日任务”执行，也用于无人值守的每日任务（korvel-daily 和定时器）。"
        u"每项改动立即保存。";
    QLabel* Note;

    // The check boxes, by DailyTask.
    std::array<QCheckBox*, DailyTaskCount> Boxes{};
    // The most potions a round uses, beside the potions' box ("不用" for none).
    QSpinBox* Potions = nullptr;
    // Beside the zodiac's and the misty stage's boxes: the scene and the stage to enter, a
    // number from 1 to 999; empty for the game's default (the highest scene, the last stage).
    QLineEdit* ZodiacScene = nullptr;
    QLineEdit* MistyStage = nullptr;
    // Beside the mine's box: the floor (1 to 5) and the mode (1 to 3) to open it on; empty for
    // the first of each.
    QLineEdit* MineFloor = nullptr;
    QLineEdit* MineMode = nullptr;
    // Beside 历练's box: its boss maps in the order to fight them, numbers from 2 to 10
    // separated by commas; empty for the game's order (2 to 10).
    QLineEdit* LilianBosses = nullptr;
    // Under the bag's box: further item ids to open, and ids never to touch.
    QLineEdit* BagOpen = nullptr;
    QLineEdit* BagKeep = nullptr;
    // Under the guardian's box: the names of the items to feed it with (each editable in
    // place), a name to add (typed, or one of the bag's offered) and the buttons.
    QListWidget* FeedItems = nullptr;
    QComboBox* FeedName = nullptr;
    QPushButton* FeedAdd = nullptr;
    QPushButton* FeedRemove = nullptr;
    // Why the last change could not be saved; hidden when it was.
    QLabel* Problem;

    // Offers these item names (the bag's) to pick from for the guardian's food.
    void OfferItems(const QStringList& names);

private:
    void Save();
    void AddFeedName();

    std::string path_;
    std::u16string qq_;
};
