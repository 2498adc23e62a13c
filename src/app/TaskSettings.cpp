// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/TaskSettings.h"

#include "accounts/LoginFlow.h"
#include "game/Guilds.h"
#include "ui/FormFont.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QSpinBox>
#include <QVBoxLayout>

#include <algorithm>
#include <filesystem>
#include <initializer_list>

std::string AccountFilePath() {
    return (std::filesystem::path(KorvelSoft::Login::WorkingFolder()) / AccountFile::FolderName /
            AccountFile::FileName)
        .string();
}

DailyTaskSet SwitchedOnTasks(const std::string& path, std::u16string_view qq) {
    AccountFile file{KorvelSoft::DataProtector()};
    file.Load(path);
    return file.Tasks(qq);
}

int SavedPotions(const std::string& path, std::u16string_view qq) {
    AccountFile file{KorvelSoft::DataProtector()};
    file.Load(path);
    return file.Potions(qq);
}

TaskChoices SavedChoices(const std::string& path, std::u16string_view qq) {
    AccountFile file{KorvelSoft::DataProtector()};
    file.Load(path);
    return file.Choices(qq);
}

std::optional<std::vector<int>> ParseItemIds(const QString& text) {
    static const QRegularExpression separators(QStringLiteral("[,，、\\s]+"));
    std::vector<int> ids;
    for (const QString& piece : text.split(separators, Qt::SkipEmptyParts)) {
        bool number = false;
        const int id = piece.toInt(&number);
        if (!number || id <= 0) {
            return std::nullopt;
        }
        ids.push_back(id);
    }
    return ids;
}

namespace {

QString IdText(const std::vector<int>& ids) {
    QStringList pieces;
    for (const int id : ids) {
        pieces << QString::number(id);
    }
    return pieces.join(QStringLiteral(", "));
}

QString Caption(const TaskRow& row) {
    return QString::fromUtf16(row.caption.data(), static_cast<qsizetype>(row.caption.size()));
}

// How far the settings under a task's box are indented: under its caption.
constexpr int Indent = 20;

// A setting of a task: usable only while the task's box is checked.
void FollowBox(QCheckBox* box, QWidget* setting) {
    setting->setEnabled(box->isChecked());
    QObject::connect(box, &QCheckBox::toggled, setting, &QWidget::setEnabled);
}

// A task's box and the settings beside it, on one line in the grid's cell at.
void PlaceBeside(QGridLayout* grid, int at, QCheckBox* box,
                 std::initializer_list<QWidget*> settings) {
    auto* line = new QHBoxLayout;
    line->addWidget(box);
    for (QWidget* setting : settings) {
        line->addWidget(setting);
    }
    line->addStretch();
    grid->addLayout(line, at / 2, at % 2);
}

} // namespace

TTaskSettings::TTaskSettings(std::string path, std::u16string qq, QWidget* parent)
    : QDialog(parent), path_(std::move(path)), qq_(std::move(qq)) {
    setObjectName(QStringLiteral("TaskSettings"));
    setWindowTitle(QString::fromUtf16(u"任务设置 - ") + QString::fromStdU16String(qq_));
    setFont(FormFont());
    auto* layout = new QVBoxLayout(this);
    Note = new QLabel(QString::fromUtf16(NoteText.data(), static_cast<qsizetype>(NoteText.size())),
                      this);
    Note->setObjectName(QStringLiteral("Note"));
    Note->setWordWrap(true);
    // The note sets the dialog's width (the layout fixes the size at its content's): wide enough
    // for two columns of check boxes and the title in full.
    const QMargins margins = layout->contentsMargins();
    Note->setFixedWidth(DialogWidth - margins.left() - margins.right());
    layout->addWidget(Note);

    const DailyTaskSet tasks = SwitchedOnTasks(path_, qq_);
    const TaskChoices choices = SavedChoices(path_, qq_);
    // The plain switches fill two columns in the table's order, row by row; the bag and the
    // guardian's food, which have settings of their own, follow below them.
    // An edit of a task's choice: it follows the task's box and is saved when it is left.
    const auto choiceEdit = [this](QCheckBox* box, const QString& name, const QString& text) {
        auto* edit = new QLineEdit(text, this);
        edit->setObjectName(name);
        FollowBox(box, edit);
        connect(edit, &QLineEdit::editingFinished, this, [this] { Save(); });
        return edit;
    };
    // A number of a task's choice, four digits wide. Empty is an accepted value (the default),
    // so that leaving it empty saves it.
    const auto numberEdit = [&choiceEdit](QCheckBox* box, const QString& name, int chosen,
                                          const QString& pattern, const char16_t* placeholder,
                                          const char16_t* tip) {
        QLineEdit* edit = choiceEdit(box, name, chosen > 0 ? QString::number(chosen) : QString());
        edit->setValidator(new QRegularExpressionValidator(QRegularExpression(pattern), edit));
        edit->setPlaceholderText(QString::fromUtf16(placeholder));
        edit->setToolTip(QString::fromUtf16(tip));
        edit->setFixedWidth(edit->fontMetrics().horizontalAdvance(u'0') * 4 + 12);
        return edit;
    };
    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(12);
    grid->setVerticalSpacing(2);
    layout->addLayout(grid);
    int cell = 0;
    for (const TaskRow& row : DailyTasks) {
        const auto task = static_cast<std::size_t>(row.id);
        QCheckBox* box = new QCheckBox(Caption(row), this);
        box->setObjectName(
            QString::fromUtf8(row.name.data(), static_cast<qsizetype>(row.name.size())));
        box->setChecked(tasks[task]);
        connect(box, &QCheckBox::toggled, this, [this] { Save(); });
        Boxes[task] = box;
        if (row.id == DailyTask::Bag || row.id == DailyTask::Feed) {
            continue;
        }
        const int at = cell++;
        if (row.id == DailyTask::Zodiac || row.id == DailyTask::Misty) {
            // The scene or stage sits beside its box: empty for the game's default.
            const bool zodiac = row.id == DailyTask::Zodiac;
            QLineEdit* number = numberEdit(
                box, zodiac ? QStringLiteral("ZodiacScene") : QStringLiteral("MistyStage"),
                zodiac ? choices.zodiacScene : choices.mistyStage,
                QStringLiteral("[1-9][0-9]{0,2}|"), u"默认",
                zodiac ? u"扫荡的关卡；空白为最高关卡" : u"进入的关卡；空白为已开启的最后一关");
            (zodiac ? ZodiacScene : MistyStage) = number;
            PlaceBeside(grid, at, box, {number});
            continue;
        }
        if (row.id == DailyTask::Mine) {
            // The floor and the mode sit beside the mine's box: empty for the first of each.
            MineFloor = numberEdit(box, QStringLiteral("MineFloor"), choices.mineFloor,
                                   QStringLiteral("[1-%1]|").arg(Entity::Mine::Floors), u"楼层",
                                   u"开启的楼层，1～5；空白为第1层");
            MineMode = numberEdit(box, QStringLiteral("MineMode"), choices.mineMode,
                                  QStringLiteral("[1-%1]|").arg(Entity::Mine::Modes), u"模式",
                                  u"开启的模式，1～3；空白为模式1");
            PlaceBeside(grid, at, box, {MineFloor, MineMode});
            continue;
        }
        if (row.id == DailyTask::Lilian) {
            // 历练's boss maps in the order to fight them sit beside its box: empty for the
            // game's order.
            QStringList maps;
            for (const int map : choices.lilianBosses) {
                maps << QString::number(map);
            }
            LilianBosses = choiceEdit(box, QStringLiteral("LilianBosses"), maps.join(u','));
            LilianBosses->setValidator(new QRegularExpressionValidator(
                QRegularExpression(QStringLiteral("[0-9,，、 ]*")), LilianBosses));
            const QString order = QStringLiteral("2,3,4,5,6,7,8,9,10");
            LilianBosses->setPlaceholderText(order);
            LilianBosses->setToolTip(
                QString::fromUtf16(u"首领地图的挑战顺序（2到10，用逗号隔开）；空白为默认顺序 ") +
                order);
            LilianBosses->setFixedWidth(LilianBosses->fontMetrics().horizontalAdvance(order) + 12);
            PlaceBeside(grid, at, box, {LilianBosses});
            continue;
        }
        if (row.id != DailyTask::Potions) {
            grid->addWidget(box, at / 2, at % 2);
            continue;
        }
        // The potions' number sits beside their box, and counts only while it is checked.
        Potions = new QSpinBox(this);
        Potions->setObjectName(QStringLiteral("PotionCount"));
        Potions->setRange(0, AccountFile::MaxPotions);
        Potions->setSpecialValueText(QString::fromUtf16(u"不用"));
        Potions->setPrefix(QString::fromUtf16(u"最多 "));
        Potions->setSuffix(QString::fromUtf16(u" 瓶"));
        Potions->setValue(SavedPotions(path_, qq_));
        FollowBox(box, Potions);
        connect(Potions, &QSpinBox::valueChanged, this, [this] { Save(); });
        PlaceBeside(grid, at, box, {Potions});
    }

    // The bag: further ids to open, ids never to touch, saved when an edit is left.
    QCheckBox* bag = Boxes[static_cast<std::size_t>(DailyTask::Bag)];
    layout->addSpacing(4);
    layout->addWidget(bag);
    auto* bagForm = new QFormLayout;
    bagForm->setContentsMargins(Indent, 0, 0, 0);
    const auto idEdit = [&choiceEdit, bag](const char16_t* name, const std::vector<int>& ids) {
        QLineEdit* edit = choiceEdit(bag, QString::fromUtf16(name), IdText(ids));
        edit->setPlaceholderText(QString::fromUtf16(u"物品 ID，用逗号隔开"));
        return edit;
    };
    BagOpen = idEdit(u"BagOpen", choices.bagOpen);
    BagKeep = idEdit(u"BagKeep", choices.bagKeep);
    bagForm->addRow(QString::fromUtf16(u"另外开启 ID："), BagOpen);
    bagForm->addRow(QString::fromUtf16(u"从不动用 ID："), BagKeep);
    layout->addLayout(bagForm);

    // The guardian's food: a list of item names, each editable in place, and a name to add.
    QCheckBox* feed = Boxes[static_cast<std::size_t>(DailyTask::Feed)];
    layout->addWidget(feed);
    auto* feedLine = new QHBoxLayout;
    feedLine->setContentsMargins(Indent, 0, 0, 0);
    FeedItems = new QListWidget(this);
    FeedItems->setObjectName(QStringLiteral("FeedItems"));
    for (const std::u16string& name : choices.feed) {
        auto* item = new QListWidgetItem(QString::fromStdU16String(name), FeedItems);
        item->setFlags(item->flags() | Qt::ItemIsEditable);
    }
    FeedItems->setFixedHeight(4 * FeedItems->fontMetrics().height() + 8);
    connect(FeedItems, &QListWidget::itemChanged, this, [this] { Save(); });
    feedLine->addWidget(FeedItems, 1);
    auto* feedButtons = new QVBoxLayout;
    FeedName = new QComboBox(this);
    FeedName->setObjectName(QStringLiteral("FeedName"));
    FeedName->setEditable(true);
    FeedName->setInsertPolicy(QComboBox::NoInsert);
    FeedName->lineEdit()->setPlaceholderText(QString::fromUtf16(u"物品名称"));
    FeedAdd = new QPushButton(QString::fromUtf16(u"添加"), this);
    FeedAdd->setObjectName(QStringLiteral("FeedAdd"));
    FeedRemove = new QPushButton(QString::fromUtf16(u"删除"), this);
    FeedRemove->setObjectName(QStringLiteral("FeedRemove"));
    connect(FeedAdd, &QPushButton::clicked, this, [this] { AddFeedName(); });
    connect(FeedName->lineEdit(), &QLineEdit::returnPressed, this, [this] { AddFeedName(); });
    connect(FeedRemove, &QPushButton::clicked, this, [this] {
        const QList<QListWidgetItem*> chosen = FeedItems->selectedItems();
        if (chosen.isEmpty()) {
            return;
        }
        qDeleteAll(chosen);
        Save();
    });
    feedButtons->addWidget(FeedName);
    feedButtons->addWidget(FeedAdd);
    feedButtons->addWidget(FeedRemove);
    feedButtons->addStretch();
    feedLine->addLayout(feedButtons);
    for (QWidget* part : {static_cast<QWidget*>(FeedItems), static_cast<QWidget*>(FeedName),
                          static_cast<QWidget*>(FeedAdd), static_cast<QWidget*>(FeedRemove)}) {
        part->setEnabled(feed->isChecked());
        connect(feed, &QCheckBox::toggled, part, &QWidget::setEnabled);
    }
    layout->addLayout(feedLine);

    Problem = new QLabel(this);
    Problem->setObjectName(QStringLiteral("Problem"));
    Problem->setWordWrap(true);
    Problem->hide();
    layout->addWidget(Problem);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

void TTaskSettings::OfferItems(const QStringList& names) {
    const QString typed = FeedName->currentText();
    FeedName->clear();
    FeedName->addItems(names);
    FeedName->setEditText(typed);
}

void TTaskSettings::AddFeedName() {
    const QString name = FeedName->currentText().trimmed();
    // A comma separates the names in the account file: such a name cannot be kept.
    if (name.isEmpty() || name.contains(u',') ||
        !FeedItems->findItems(name, Qt::MatchExactly).isEmpty()) {
        return;
    }
    auto* item = new QListWidgetItem(name);
    item->setFlags(item->flags() | Qt::ItemIsEditable);
    // Added before it is saved, so the list's own change signal saves nothing half made.
    const QSignalBlocker quiet(FeedItems);
    FeedItems->addItem(item);
    FeedName->setEditText(QString());
    Save();
}

void TTaskSettings::Save() {
    DailyTaskSet tasks;
    for (std::size_t task = 0; task < DailyTaskCount; ++task) {
        tasks[task] = Boxes[task]->isChecked();
    }
    const std::optional<std::vector<int>> open = ParseItemIds(BagOpen->text());
    const std::optional<std::vector<int>> keep = ParseItemIds(BagKeep->text());
    if (!open || !keep) {
        Problem->setText(QString::fromUtf16(u"物品 ID 只能是数字，用逗号隔开；设置没有保存"));
        Problem->show();
        return;
    }
    const std::optional<std::vector<int>> bosses = ParseItemIds(LilianBosses->text());
    if (!bosses) {
        Problem->setText(
            QString::fromUtf16(u"历练的首领地图只能是2到10的数字，用逗号隔开；设置没有保存"));
        Problem->show();
        return;
    }
    TaskChoices choices;
    choices.bagOpen = *open;
    choices.bagKeep = *keep;
    for (int i = 0; i < FeedItems->count(); ++i) {
        const QString name = FeedItems->item(i)->text().trimmed();
        if (!name.isEmpty()) {
            choices.feed.push_back(name.toStdU16String());
        }
    }
    // Empty, or anything the validator let half through, is the default.
    choices.zodiacScene = std::max(ZodiacScene->text().toInt(), 0);
    choices.mistyStage = std::max(MistyStage->text().toInt(), 0);
    choices.mineFloor = std::max(MineFloor->text().toInt(), 0);
    choices.mineMode = std::max(MineMode->text().toInt(), 0);
    // Maps outside 2 to 10, and a map again, are passed over.
    choices.lilianBosses = BossMaps(*bosses);
    // The change is made to the file as it is now, under its lock, so that what another window
    // or korvel-daily saved since stays.
    // No file is begun for switches alone: an account is in the file once it logged in.
    AccountFile file{KorvelSoft::DataProtector()};
    bool known = false;
    KorvelSoft::Failure failure;
    std::error_code ec;
    const bool saved = !std::filesystem::exists(path_, ec) ||
                       file.SaveChange(
                           path_,
                           [&] {
                               known = file.SetTasks(qq_, tasks) &&
                                       file.SetPotions(qq_, Potions->value()) &&
                                       file.SetChoices(qq_, choices);
                           },
                           failure);
    if (saved && known) {
        Problem->hide();
        return;
    }
    Problem->setText(saved ? QString::fromUtf16(u"帐号文件中没有这个帐号，设置没有保存")
                           : QString::fromUtf16(u"设置没有保存：") +
                                 QString::fromStdU16String(failure.text));
    Problem->show();
}
