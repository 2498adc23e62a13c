// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/TaskSettings.h"

#include "accounts/LoginFlow.h"
#include "ui/FormFont.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QSpinBox>
#include <QVBoxLayout>

#include <filesystem>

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
    // for the note on a few lines and the title in full.
    const QMargins margins = layout->contentsMargins();
    Note->setFixedWidth(DialogWidth - margins.left() - margins.right());
    layout->addWidget(Note);
    const DailyTaskSet tasks = SwitchedOnTasks(path_, qq_);
    for (const TaskRow& row : DailyTasks) {
        const auto task = static_cast<std::size_t>(row.id);
        QCheckBox* box = new QCheckBox(
            QString::fromUtf16(row.caption.data(), static_cast<qsizetype>(row.caption.size())),
            this);
        box->setObjectName(
            QString::fromUtf8(row.name.data(), static_cast<qsizetype>(row.name.size())));
        box->setChecked(tasks[task]);
        connect(box, &QCheckBox::toggled, this, [this] { Save(); });
        Boxes[task] = box;
        if (row.id != DailyTask::Potions) {
            layout->addWidget(box);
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
        Potions->setEnabled(box->isChecked());
        connect(box, &QCheckBox::toggled, Potions, &QWidget::setEnabled);
        connect(Potions, &QSpinBox::valueChanged, this, [this] { Save(); });
        auto* line = new QHBoxLayout;
        line->addWidget(box);
        line->addWidget(Potions);
        line->addStretch();
        layout->addLayout(line);
    }
    Problem = new QLabel(this);
    Problem->setWordWrap(true);
    Problem->hide();
    layout->addWidget(Problem);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

void TTaskSettings::Save() {
    DailyTaskSet tasks;
    for (std::size_t task = 0; task < DailyTaskCount; ++task) {
        tasks[task] = Boxes[task]->isChecked();
    }
    // The change is made to the file as it is now, under its lock, so that what another window
    // or korvel-daily saved since stays.
    // No file is begun for switches alone: an account is in the file once it logged in.
    AccountFile file{KorvelSoft::DataProtector()};
    bool known = false;
    KorvelSoft::Failure failure;
    std::error_code ec;
    const bool saved =
        !std::filesystem::exists(path_, ec) ||
        file.SaveChange(
            path_,
            [&] { known = file.SetTasks(qq_, tasks) && file.SetPotions(qq_, Potions->value()); },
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
