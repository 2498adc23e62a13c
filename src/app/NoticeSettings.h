// SPDX-License-Identifier: GPL-3.0-or-later
// "通知设置": the notice channels of Config/notify.json, as korvel-daily --notify-list shows
// them (secrets masked), a row of fields to add one, a button to remove the selected one and one
// that sends a test notice through each and shows each service's answer. Every change is saved
// at once, under the file's lock, so that korvel-daily's changes made meanwhile stay.
#pragma once

#include "notify/Channel.h"

#include <QDialog>

#include <array>
#include <memory>
#include <string>

class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class UiQueue;

// The channel file of the window and korvel-daily: Config/notify.json in the working folder.
std::string ChannelFilePath();

class TNoticeSettings : public QDialog {
public:
    // path: the channel file. limits: how each notice of the test is sent.
    TNoticeSettings(std::string path, KorvelSoft::Notify::PostLimits limits = {},
                    QWidget* parent = nullptr);
    ~TNoticeSettings() override;

    static constexpr int DialogWidth = 520;

    QListWidget* Channels;
    QComboBox* Kind;
    QLineEdit* Server;
    QComboBox* Level;
    QLineEdit* Accounts;
    // The kind's secrets, in the order of its fields; a second one hidden for a kind with one.
    std::array<QLabel*, 2> SecretLabels{};
    std::array<QLineEdit*, 2> Secrets{};
    QPushButton* AddButton;
    QPushButton* RemoveButton;
    QPushButton* TestButton;
    // Each service's answer to the last test, a line per channel.
    QPlainTextEdit* Answers;
    // Why the last change could not be made, or that the file was set aside; hidden otherwise.
    QLabel* Problem;

private:
    void Load();
    void KindChanged();
    void AddClick();
    void RemoveClick();
    void TestClick();
    void ShowProblem(const QString& text);

    struct Liveness;
    std::string path_;
    KorvelSoft::Notify::PostLimits limits_;
    std::vector<KorvelSoft::Notify::ChannelSetup> setups_;
    // Shared with the test's worker thread: its answers reach the dialog only while it lives.
    std::shared_ptr<Liveness> alive_;
    // Takes the test's answers over to the UI thread; a child of the dialog, gone with it.
    UiQueue* answers_ = nullptr;
};
