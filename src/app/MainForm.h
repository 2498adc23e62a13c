// SPDX-License-Identifier: GPL-3.0-or-later
// The main window: the player panel, master and apprentices, the friend/guild list, the work
// log, the quick-action buttons and the menu. It owns every account session and shows the
// current one; sessions reach it only through SessionView.
#pragma once

#include "accounts/DayLogs.h"
#include "app/VirtualList.h"
#include "login/LoginHost.h"
#include "platform/Messages.h"
#include "platform/Settings.h"
#include "session/SessionView.h"
#include "session/Userdata.h"

#include <QColor>
#include <QFont>
#include <QMainWindow>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

struct DailyRoundResult;
class QAction;
class QGroupBox;
class QLabel;
class QPushButton;
class TBusyGate;
class TLinkLabel;
class VIDUZRequest;

class TMainDialog : public QMainWindow, public SessionView, public LoginHost {
    Q_OBJECT
public:
    // What the window runs but does not implement itself.
    struct Hooks {
        // The update check, run by the constructor after the session list exists, before the
        // window can be shown. What it leaves running it gives to the window (a child object),
        // so that it ends with the window.
        std::function<void(TMainDialog&)> UpdateCheck;
        // The start-up login, run once by StartupLogin after the window has been shown.
        std::function<void(TMainDialog&)> StartupLogin;
        // The menu's "登陆(&L)".
        std::function<void(TMainDialog&)> Login;
        // The program's "FileVersion" for the caption; empty when it cannot be read.
        std::function<std::u16string()> ProgramVersion;
        // The Logs folder whose per-day files every session's work log is appended to, as
        // korvel-daily appends to them; empty: the log stays in the window.
        std::string LogsFolder;
    };

    // settings and messages must outlive the window. The window frees itself when closed.
    TMainDialog(const KorvelSoft::Settings& settings, KorvelSoft::MessageSink& messages,
                Hooks hooks, QWidget* parent = nullptr);
    ~TMainDialog() override;

    // Runs the start-up login hook; returns when the user has logged in or given up.
    void StartupLogin();

    // The one way an action sends game commands: runs action on the current session as the
    // window's one run at a time (TBusyGate: the window repaints while a command waits, takes no
    // input, shows the busy cursor, and closes only after the run). Does nothing without a
    // current session or while another run is under way. An exception action lets out is shown.
    // Every handler that sends commands calls it with what the handler does, its enabling and
    // disabling of controls included.
    void RunAction(const std::function<void(UserData&)>& action);
    // Whether a run is under way.
    bool IsBusy() const;

    // Whether a session with the QQ number in qqText is open. The text is read as a wide-text
    // integer conversion does: leading blanks, a sign and the digits that follow; 0 without.
    bool IsLoggedIn(std::u16string_view qqText) const override;
    // Hands a logged-in client over to a new session, makes it current and runs its start
    // sequence as a run of the window. False, with the client left to the caller, while another
    // run is under way.
    bool AddUser(VIDUZRequest* request, int qq) override;
    // An information entry in the work log of qq's session.
    void NoteLogin(int qq, std::u16string_view text) override;
    // The window that owns the login dialog opened from the menu.
    QWidget* OwnerWidget() override { return this; }

    // SessionView
    void ShowUserInfo(UserData* session) override;
    void ShowList(UserData* session) override;
    void RefreshLog(UserData* session) override;
    void ShowMessage(const KorvelSoft::MessageBox& box) override;

    // The question closing the window asks while accounts are logged in.
    static constexpr std::u16string_view ExitQuestionText =
        u"退出程序将结束所有已登陆帐号的会话，确定要退出吗？";

    // The session the window shows and acts on (not owning); none before the first login.
    UserData* CurrentUser = nullptr;
    // Every session of the run; deleted by FormClose.
    std::unique_ptr<UserDataList> UserList;

public slots:
    // Handlers, named as the controls and events that start them.
    void Action1Execute();
    void Action2Execute();
    // The menu's "每日任务(&D)": the daily round of the current session, with the tasks switched
    // on for its account ("任务设置(&S)").
    void Action3Execute();
    // The menu's "任务设置(&S)": the current account's task switches (TTaskSettings).
    void Action4Execute();
    // The menu's "统计(&T)": the current account's history (TStatistics).
    void Action5Execute();
    void Button1Click();
    void Button2Click();
    void Button3Click();
    void Button4Click();
    void Button5Click();
    void Label25Click();
    void Label26Click();
    void Label27Click();

signals:
    // A daily round of account qq has been written into the history.
    void RoundKept(int qq);

public:
    // The list views' events: a row's texts, a row's text colour (none: the view's own).
    void ListView1Data(int row, ListItem& item);
    std::optional<QColor> ListView1CustomDrawItem(int row);
    void ListView2Data(int row, ListItem& item);

    // The form's controls.
    QGroupBox* GroupBox1;
    QLabel* Label1;
    TLinkLabel* Label27;
    QLabel* Label2;
    QLabel* Label3;
    QLabel* Label4;
    QLabel* Label5;
    QLabel* Label6;
    QLabel* Label7;
    QLabel* Label8;
    QLabel* Label9;
    QLabel* Label10;
    QLabel* Label11;
    QLabel* Label12;
    QLabel* Label13;
    QGroupBox* GroupBox4;
    QLabel* Label16;
    QLabel* Label15;
    QLabel* Label17;
    QLabel* Label18;
    QLabel* Label19;
    QLabel* Label20;
    TLinkLabel* Label21;
    TLinkLabel* Label22;
    TLinkLabel* Label23;
    TLinkLabel* Label24;
    QGroupBox* GroupBox2;
    QPushButton* Button2;
    QPushButton* Button3;
    QPushButton* Button1;
    QPushButton* Button4;
    QPushButton* Button5;
    QGroupBox* GroupBox5;
    TLinkLabel* Label25;
    TLinkLabel* Label26;
    VirtualListView* ListView1;
    QGroupBox* GroupBox3;
    VirtualListView* ListView2;
    QAction* Login;
    QAction* Exit;
    QAction* Daily;
    QAction* Tasks;
    QAction* Statistics;
    QAction* Notices;

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void CreateControls();
    // Writes a round into the history (none: it broke off) and says so with RoundKept.
    void KeepRound(UserData& session, std::int64_t started, const DailyRoundResult* result);
    // The buttons and menu items that act on a session: disabled until the first login.
    void EnableSessionControls(bool enabled);
    // Whether a session's login is still valid.
    bool HasLoggedInAccounts() const;
    void FormCreate();
    void FormClose();
    // Runs a handler; an exception it lets out is shown and the window goes on.
    template <class Handler>
    void Guarded(Handler&& handler);

    const KorvelSoft::Settings& settings_;
    KorvelSoft::MessageSink& messages_;
    Hooks hooks_;
    VirtualListModel* friendModel_;
    VirtualListModel* logModel_;
    TBusyGate* busy_;
    // The session whose log the log view follows (not owning).
    const UserData* logShown_ = nullptr;
    // Each account's day file, by QQ number; made at its first entry.
    std::map<int, std::unique_ptr<KorvelSoft::DayLogFile>> dayFiles_;
    // Appends the session's entries not yet filed to its day file; says once per account when
    // that fails.
    void FileLog(UserData& session);
    bool shown_ = false;
    // The user has agreed to close the window with accounts logged in.
    bool closeConfirmed_ = false;
};
