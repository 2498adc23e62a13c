// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/NoticeSettings.h"

#include "accounts/LoginFlow.h"
#include "app/UiQueue.h"
#include "notify/Broadcast.h"
#include "notify/ChannelFile.h"
#include "platform/Text.h"
#include "ui/FormFont.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <mutex>
#include <thread>

using namespace Qt::Literals::StringLiterals;
namespace Notify = KorvelSoft::Notify;

namespace {

// Passing the size explicitly means a string_view that is not null-terminated still converts in
// full.
QString Q(std::string_view utf8) {
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

// What a person is asked for, by secret's name and kind.
QString SecretCaption(Notify::ChannelKind kind, std::string_view name) {
    using K = Notify::ChannelKind;
    // Only the token's caption depends on the kind, where one kind marks it optional. A name not
    // matched below falls through to the last line, which picks between two key captions by kind.
    if (name == "token") {
        return kind == K::Ntfy ? u"访问令牌（可空）"_s : u"令牌（token）"_s;
    }
    if (name == "secret") {
        return u"加签密钥（可空）"_s;
    }
    if (name == "chat") {
        return u"聊天 ID"_s;
    }
    if (name == "topic") {
        return u"主题"_s;
    }
    if (name == "url") {
        return u"地址"_s;
    }
    return kind == K::Bark ? u"设备密钥"_s : u"密钥（key）"_s;
}

// The numeric value of Notify::Level indexes this array in RowText, and AddClick turns the Level
// combo's row into a Level. Its order must therefore follow the enum's values.
const QString LevelCaptions[] = {u"登陆失效"_s, u"失效和失败"_s, u"全部（含汇总）"_s};

// A channel as the list shows it: its kind, level, numbers, server and masked secrets.
QString RowText(std::size_t number, const Notify::ChannelSetup& setup) {
    const Notify::KindRow& row = Notify::RowOf(setup.kind);
    // For example, number 2 with no accounts, level 0 and an empty server reads as "2", the kind's
    // name, the first level caption, the all-accounts caption and then the kind's default server,
    // each separated by two spaces.
    QString text = QString::number(number) + u"  "_s + Q(row.name) + u"  "_s +
                   LevelCaptions[static_cast<int>(setup.level)] + u"  "_s;
    // An empty account list means the channel serves every account.
    if (setup.accounts.empty()) {
        text += u"全部帐号"_s;
    } else {
        for (std::size_t i = 0; i < setup.accounts.size(); ++i) {
            text += (i > 0 ? u","_s : QString()) + Q(setup.accounts[i]);
        }
    }
    // A webhook has no server, because its address is one of its secrets. Other kinds show the
    // typed server, or the kind's default when none was typed.
    if (setup.kind != Notify::ChannelKind::Webhook) {
        text += u"  "_s + Q(setup.server.empty() ? row.defaultServer : setup.server);
    }
    for (const Notify::SecretField& field : row.secrets) {
        // Only secrets that hold a value are listed, and each appears only in masked form.
        if (const std::string secret = setup.Secret(field.name); !secret.empty()) {
            text += u"  "_s + Q(field.name) + u"="_s + Q(Notify::Mask(secret));
        }
    }
    return text;
}

// Digits only, at most ten: a QQ number.
bool IsNumber(const QString& text) {
    // A part made only of spaces trims to empty and is rejected here. Eleven or more characters
    // are rejected before any digit is checked.
    if (text.isEmpty() || text.size() > 10) {
        return false;
    }
    for (const QChar c : text) {
        // QChar::isDigit accepts any Unicode decimal digit, not only ASCII 0-9.
        if (!c.isDigit()) {
            return false;
        }
    }
    return true;
}

} // namespace

// The lock guards dialog. The destructor clears it under the lock, and the test thread posts only
// while it holds the lock and sees dialog non-null, so no post is made after the destructor has
// run.
struct TNoticeSettings::Liveness {
    std::mutex lock;
    TNoticeSettings* dialog = nullptr; // null once the dialog is gone
};

// The working folder is joined with the account folder name, and ChannelFile places its file
// within that folder.
std::string ChannelFilePath() {
    return Notify::ChannelFile::PathIn(
        (std::filesystem::path(KorvelSoft::Login::WorkingFolder()) / AccountFile::FolderName)
            .string());
}

// The constructor builds the widgets, wires their signals, sets up the secret fields for the first
// kind and then loads the list.
TNoticeSettings::TNoticeSettings(std::string path, Notify::PostLimits limits, QWidget* parent)
    : QDialog(parent), path_(std::move(path)), limits_(std::move(limits)),
      alive_(std::make_shared<Liveness>()) {
    alive_->dialog = this;
    answers_ = new UiQueue(this);
    setObjectName(u"NoticeSettings"_s);
    setWindowTitle(u"通知设置"_s);
    setFont(FormFont());
    auto* layout = new QVBoxLayout(this);
    auto* note = new QLabel(u"登陆失效、每日任务失败和汇总通过这些渠道推送到手机（korvel-daily "
                            u"和定时器也使用）。密钥加密保存，列表中只显示首尾。"_s,
                            this);
    note->setWordWrap(true);
    layout->addWidget(note);

    Channels = new QListWidget(this);
    Channels->setObjectName(u"Channels"_s);
    Channels->setFixedHeight(110);
    layout->addWidget(Channels);

    auto* form = new QFormLayout;
    Kind = new QComboBox(this);
    Kind->setObjectName(u"Kind"_s);
    // The combo's rows follow the order of ChannelKinds, which KindChanged and AddClick rely on
    // when they index ChannelKinds by the current row.
    for (const Notify::KindRow& row : Notify::ChannelKinds()) {
        Kind->addItem(Q(row.name));
    }
    form->addRow(u"类型"_s, Kind);
    Server = new QLineEdit(this);
    Server->setObjectName(u"Server"_s);
    form->addRow(u"服务器"_s, Server);
    Level = new QComboBox(this);
    Level->setObjectName(u"Level"_s);
    for (const QString& caption : LevelCaptions) {
        Level->addItem(caption);
    }
    form->addRow(u"通知"_s, Level);
    Accounts = new QLineEdit(this);
    Accounts->setObjectName(u"Accounts"_s);
    Accounts->setPlaceholderText(u"全部帐号；或用逗号分隔的QQ号码"_s);
    form->addRow(u"帐号"_s, Accounts);
    // The secret rows are created once; KindChanged relabels, hides and clears them for each kind
    // instead of rebuilding the form.
    for (std::size_t i = 0; i < Secrets.size(); ++i) {
        SecretLabels[i] = new QLabel(this);
        Secrets[i] = new QLineEdit(this);
        Secrets[i]->setObjectName(u"Secret"_s + QString::number(i + 1));
        // Typed secrets are not shown, as a password is not.
        Secrets[i]->setEchoMode(QLineEdit::Password);
        form->addRow(SecretLabels[i], Secrets[i]);
    }
    layout->addLayout(form);

    auto* buttons = new QHBoxLayout;
    AddButton = new QPushButton(u"添加(&A)"_s, this);
    AddButton->setObjectName(u"AddButton"_s);
    RemoveButton = new QPushButton(u"删除(&R)"_s, this);
    RemoveButton->setObjectName(u"RemoveButton"_s);
    TestButton = new QPushButton(u"发送测试通知(&T)"_s, this);
    TestButton->setObjectName(u"TestButton"_s);
    buttons->addWidget(AddButton);
    buttons->addWidget(RemoveButton);
    buttons->addStretch();
    buttons->addWidget(TestButton);
    layout->addLayout(buttons);

    Answers = new QPlainTextEdit(this);
    Answers->setObjectName(u"Answers"_s);
    Answers->setReadOnly(true);
    Answers->setFixedHeight(100);
    Answers->setPlaceholderText(u"测试通知的结果显示在这里"_s);
    layout->addWidget(Answers);
    Problem = new QLabel(this);
    Problem->setObjectName(u"Problem"_s);
    Problem->setWordWrap(true);
    Problem->hide();
    layout->addWidget(Problem);
    auto* close = new QDialogButtonBox(QDialogButtonBox::Close, this);
    connect(close, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(close);
    setFixedWidth(DialogWidth);

    connect(Kind, &QComboBox::currentIndexChanged, this, [this] { KindChanged(); });
    connect(AddButton, &QPushButton::clicked, this, [this] { AddClick(); });
    connect(RemoveButton, &QPushButton::clicked, this, [this] { RemoveClick(); });
    connect(TestButton, &QPushButton::clicked, this, [this] { TestClick(); });
    // Remove is enabled only while a row is selected, and Load disables it again after it clears
    // the list.
    connect(Channels, &QListWidget::currentRowChanged, this,
            [this](int row) { RemoveButton->setEnabled(row >= 0); });
    // This is called directly because Kind was filled before its signal was connected, so no
    // change signal has set up the secret fields yet.
    KindChanged();
    Load();
}

TNoticeSettings::~TNoticeSettings() {
    // A test still running finds no dialog to show its answers in.
    const std::lock_guard hold(alive_->lock);
    alive_->dialog = nullptr;
}

// Empty text hides the label, so ShowProblem({}) clears an earlier message.
void TNoticeSettings::ShowProblem(const QString& text) {
    Problem->setText(text);
    Problem->setVisible(!text.isEmpty());
}

void TNoticeSettings::Load() {
    Notify::ChannelFile file{KorvelSoft::DataProtector()};
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    const Notify::ChannelFile::Opened opened = file.Open(path_, local);
    // An unreadable file is reported in one of two ways: either it was moved to the path in
    // movedTo, or it was left in place with the reason in keptBecause. Whatever channels the file
    // object holds are still listed.
    if (opened.result == Notify::ChannelFile::LoadResult::Unreadable) {
        ShowProblem(opened.movedTo ? u"通知设置文件无法读取，已移到 "_s + Q(*opened.movedTo) +
                                         u"；请重新添加通知渠道。"_s
                                   : u"通知设置文件无法读取，已保持原样："_s +
                                         QString::fromStdU16String(opened.keptBecause.text));
    }
    // setups_ mirrors the list row for row, so RemoveClick can use a list row directly as an index
    // into setups_.
    setups_ = std::move(file.Channels);
    Channels->clear();
    for (std::size_t i = 0; i < setups_.size(); ++i) {
        Channels->addItem(RowText(i + 1, setups_[i]));
    }
    // Clearing the list drops the selection, so Remove starts disabled. Test needs at least one
    // channel.
    RemoveButton->setEnabled(false);
    TestButton->setEnabled(!setups_.empty());
}

void TNoticeSettings::KindChanged() {
    // Kind's current row indexes ChannelKinds, so the combo must have a current row when this
    // runs.
    const Notify::KindRow& row =
        Notify::ChannelKinds()[static_cast<std::size_t>(Kind->currentIndex())];
    Server->setPlaceholderText(row.kind == Notify::ChannelKind::Webhook
                                   ? u"（不用：地址填在下面）"_s
                                   : Q(row.defaultServer));
    Server->setEnabled(row.kind != Notify::ChannelKind::Webhook);
    // Fields past the kind's secret count are hidden. Every field is cleared, so a secret typed
    // for one kind never carries over to another.
    for (std::size_t i = 0; i < Secrets.size(); ++i) {
        const bool used = i < row.secrets.size();
        SecretLabels[i]->setVisible(used);
        Secrets[i]->setVisible(used);
        Secrets[i]->clear();
        if (used) {
            SecretLabels[i]->setText(SecretCaption(row.kind, row.secrets[i].name));
            // A webhook's address is shown as it is typed: it is long and must be right.
            Secrets[i]->setEchoMode(row.kind == Notify::ChannelKind::Webhook ? QLineEdit::Normal
                                                                             : QLineEdit::Password);
        }
    }
}

// The form is checked in order, and the first problem shows a message and returns with nothing
// saved. Otherwise the channel is appended through SaveChange and the list is reloaded from the
// file.
void TNoticeSettings::AddClick() {
    Notify::ChannelSetup setup;
    const Notify::KindRow& row =
        Notify::ChannelKinds()[static_cast<std::size_t>(Kind->currentIndex())];
    setup.kind = row.kind;
    // The Level combo's row is used as the enum value, which relies on LevelCaptions being in enum
    // order.
    setup.level = static_cast<Notify::Level>(Level->currentIndex());
    // An empty server is left unset, so the kind's default applies, as RowText shows.
    const QString server = Server->text().trimmed();
    if (!server.isEmpty()) {
        if (!server.startsWith(u"https://"_s) && !server.startsWith(u"http://"_s)) {
            ShowProblem(u"服务器地址必须以 https:// 或 http:// 开头"_s);
            return;
        }
        setup.server = server.toStdString();
    }
    // For example, "123, 456,," splits into "123" and " 456" after the empty parts are skipped,
    // and each part is trimmed before it is checked and kept. An empty field gives no accounts,
    // which means all accounts.
    for (const QString& part : Accounts->text().split(u',', Qt::SkipEmptyParts)) {
        if (!IsNumber(part.trimmed())) {
            ShowProblem(u"帐号须为用逗号分隔的QQ号码"_s);
            return;
        }
        setup.accounts.push_back(part.trimmed().toStdString());
    }
    // Only the kind's own secrets are read, in field order. An optional secret left empty is left
    // out of the map rather than stored as empty.
    for (std::size_t i = 0; i < row.secrets.size(); ++i) {
        const QString value = Secrets[i]->text().trimmed();
        if (value.isEmpty() && !row.secrets[i].optional) {
            ShowProblem(SecretLabels[i]->text() + u"不能为空"_s);
            return;
        }
        if (!value.isEmpty()) {
            setup.secrets[std::string(row.secrets[i].name)] = value.toStdString();
        }
    }
    const std::string url = setup.Secret("url");
    // rfind with position 0 matches only at the start, so this is a prefix test on the webhook's
    // url secret.
    if (setup.kind == Notify::ChannelKind::Webhook && url.rfind("https://", 0) != 0 &&
        url.rfind("http://", 0) != 0) {
        ShowProblem(u"webhook 地址必须以 https:// 或 http:// 开头"_s);
        return;
    }
    Notify::ChannelFile file{KorvelSoft::DataProtector()};
    KorvelSoft::Failure failure;
    // SaveChange is given a lambda that edits file.Channels as read under the file's lock.
    // Channels added elsewhere meanwhile are therefore kept, not overwritten by this dialog's
    // copy.
    if (!file.SaveChange(
            path_, [&] { file.Channels.push_back(setup); }, failure)) {
        ShowProblem(u"通知渠道没有保存："_s + QString::fromStdU16String(failure.text));
        return;
    }
    ShowProblem({});
    // The secret fields are cleared only after a successful save. The other fields keep their
    // values.
    for (QLineEdit* secret : Secrets) {
        secret->clear();
    }
    Load();
}

void TNoticeSettings::RemoveClick() {
    const int row = Channels->currentRow();
    // This guards against no selection (-1) and against a row past the end of setups_.
    if (row < 0 || static_cast<std::size_t>(row) >= setups_.size()) {
        return;
    }
    // The channel goes by what it is, not by its place: the file may have changed meanwhile.
    const Notify::ChannelSetup gone = setups_[static_cast<std::size_t>(row)];
    Notify::ChannelFile file{KorvelSoft::DataProtector()};
    KorvelSoft::Failure failure;
    const auto remove = [&] {
        // std::find compares with ChannelSetup's equality, so of two equal channels only the first
        // is removed. A channel already gone from the file leaves the list as it is.
        const auto found = std::find(file.Channels.begin(), file.Channels.end(), gone);
        if (found != file.Channels.end()) {
            file.Channels.erase(found);
        }
    };
    if (!file.SaveChange(path_, remove, failure)) {
        ShowProblem(u"通知渠道没有删除："_s + QString::fromStdU16String(failure.text));
        return;
    }
    ShowProblem({});
    Load();
}

void TNoticeSettings::TestClick() {
    // The button stays disabled until the worker's answers are shown. If the dialog closes first,
    // the answers are never shown.
    TestButton->setEnabled(false);
    Answers->setPlainText(u"正在发送测试通知..."_s);
    // Each service may take up to the time limit: the notices go from a thread of their own,
    // and the answers come back to the dialog while it is still open.
    std::thread([setups = setups_, limits = limits_, alive = alive_] {
        // Each answer carries its channel's index, which is shown one-based to match the list's
        // numbers.
        const std::vector<Notify::ChannelAnswer> answers =
            Notify::Broadcast(setups, Notify::TestNotice(), limits);
        QString text;
        for (const Notify::ChannelAnswer& answer : answers) {
            // Each line reads as the number, the kind's name and then either the sent caption or
            // the failure text. The final newline is trimmed when the text is shown.
            text += QString::number(answer.index + 1) + u" "_s +
                    Q(Notify::RowOf(answer.kind).name) + u"："_s +
                    (answer.answer.sent ? u"已发送"_s : u"失败："_s + Q(answer.answer.text)) +
                    u"\n"_s;
        }
        // Posting happens while the lock is held, so the destructor cannot clear dialog between
        // the check and the Post call. The posted step runs later on the UI thread.
        const std::lock_guard hold(alive->lock);
        if (alive->dialog != nullptr) {
            TNoticeSettings* dialog = alive->dialog;
            dialog->answers_->Post([dialog, text] {
                dialog->Answers->setPlainText(text.trimmed());
                // Test is re-enabled according to setups_ as it stands then.
                dialog->TestButton->setEnabled(!dialog->setups_.empty());
            });
        }
    }).detach();
}
