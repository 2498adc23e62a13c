// SPDX-License-Identifier: GPL-3.0-or-later
// The login dialog: the QQ number (typed, or chosen from the accounts saved in the account
// file), the password, the captcha when the login service asks for one, and the login. A login
// hands the dialog's HTTP session over to the main window, which makes an account session of it;
// the account is then recorded in the account file and the dialog closes.
//
// Its tabs, in order: "普通登陆" (the password), "扫码登陆" (a QR code scanned with the QQ phone
// app), "导入Cookie" (the game's cookies pasted from a browser) and "帮助说明" (the help page). The
// two session tabs end as a password login does once the game has taken the session: the client
// goes to the main window and the dialog closes.
//
// The dialog is a view of the login controller (accounts/LoginController): each handler makes
// one controller call, and each outcome the controller reports has one render function here.
// Checks, captcha fetches, the QR code's polls and session checks run on the controller's
// workers; the login runs on the UI thread as the dialog's one run (ui/BusyGate): it keeps
// painting meanwhile, takes no input and closes only after it. The QR code's polls start when the
// player first opens its tab and stop when the dialog closes. Tests find the controls by their
// object names (the designer names: "ComboBox1", "Edit1", "Edit2", "Image1", "Label5",
// "Button1", "Button2", "CheckBox1", "CheckBox2", "PageControl1", "TabSheet2", "WebBrowser1";
// the QR tab "TabSheet3" with "Image2", "Label6", "Button3"; the cookie tab "TabSheet4" with
// "Label7", "Memo1", "Button4").
#pragma once

#include "accounts/LoginController.h"
#include "login/LoginHost.h"
#include "platform/Messages.h"
#include "platform/Settings.h"

#include <QDialog>
#include <QPointer>

#include <memory>
#include <string>
#include <string_view>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTabWidget;
class QUrl;
class QtUiThread;
class TBusyGate;
class TClickLabel;
class THelpBrowser;

class TQQLogin : public QDialog, private KorvelSoft::Login::LoginView {
    Q_OBJECT
public:
    // host, settings and messages must outlive the dialog. owner is the main window when the
    // dialog is opened from the menu, none at start-up. Reads the account file, fills the
    // form and starts the first check.
    TQQLogin(LoginHost& host, const KorvelSoft::Settings& settings,
             KorvelSoft::MessageSink& messages, QWidget* owner, bool useLastLogin);
    ~TQQLogin() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    // Every way the dialog is left (a login, a close, Esc) comes here: the QR code's polls stop.
    void done(int result) override;

private:
    void CreateControls();
    void Connect();

    // Handlers, named as the controls and events that start them.
    void ComboBox1Select(int index);
    // Key handlers: true when they used the key.
    bool ComboBox1KeyPress(int key);
    bool Edit1KeyPress(int key);
    bool Edit2KeyPress(int key);
    void Button2Click();
    void Button1Click();
    void Edit2Change();
    void Label4Click();
    void PageControl1Enter();
    void PageControl1Change(int index);
    void Button3Click(); // "刷新二维码"
    void Button4Click(); // "导入"
    void FocusChanged(QWidget* now);
    void OpenHelpLink(const QUrl& link);

    // The controller's outcomes.
    void Show(const KorvelSoft::Login::AccountsShown& shown) override;
    void Show(const KorvelSoft::Login::PasswordShown& shown) override;
    void Show(const KorvelSoft::Login::CheckStarted& started) override;
    void Show(const KorvelSoft::Login::CheckEnded& ended) override;
    void Show(const KorvelSoft::Login::CaptchaStarted& started) override;
    void Show(const KorvelSoft::Login::CaptchaEnded& ended) override;
    void Show(const KorvelSoft::Login::AutoLogin& login) override;
    void Show(const KorvelSoft::Login::LoginEnded& ended) override;
    void Show(const KorvelSoft::Login::HandedOver& handed) override;
    void Show(const KorvelSoft::Login::SessionStarted& started) override;
    void Show(const KorvelSoft::Login::SessionEnded& ended) override;
    void Show(const KorvelSoft::Login::ImportRefused& refused) override;
    void Show(const KorvelSoft::Login::QrCodeShown& shown) override;
    void Show(const KorvelSoft::Login::QrStateShown& shown) override;
    void Show(const KorvelSoft::Login::LoginNotice& notice) override;
    bool Ask(std::u16string_view question) override;
    void ShowHelpPage(bool received, const std::string& body, const std::u16string& failure);
    // A new QR code login: the old one's polls end, the picture goes until the new code comes.
    void StartQrLogin();

    std::u16string ComboText() const;
    void SetStatus(std::u16string_view text);
    // The standard error box: the application's title, the text, the error icon.
    void ShowError(std::u16string_view text);
    void Message(std::u16string_view text, std::u16string_view caption,
                 KorvelSoft::MessageIcon icon);
    // A focus move, skipped when the control is disabled.
    void FocusControl(QWidget* control);
    // Runs a handler; an exception it lets out is shown in the standard error box.
    template <class Handler>
    void Handle(Handler&& handler);

    QTabWidget* PageControl1 = nullptr;
    QWidget* TabSheet1 = nullptr;
    QGroupBox* GroupBox1 = nullptr;
    QLabel* Label1 = nullptr;
    QComboBox* ComboBox1 = nullptr;
    QLabel* Label2 = nullptr;
    QLineEdit* Edit1 = nullptr; // the password box
    QLabel* Label3 = nullptr;
    QLineEdit* Edit2 = nullptr; // the captcha box
    TClickLabel* Image1 = nullptr;
    TClickLabel* Label5 = nullptr; // the captcha status text
    QPushButton* Button2 = nullptr;
    QPushButton* Button1 = nullptr;
    TClickLabel* Label4 = nullptr;
    QCheckBox* CheckBox2 = nullptr; // "自动提交登陆"
    QCheckBox* CheckBox1 = nullptr; // "记住用户密码"
    QWidget* TabSheet2 = nullptr;
    THelpBrowser* WebBrowser1 = nullptr;
    QWidget* TabSheet3 = nullptr; // "扫码登陆"
    QLabel* Image2 = nullptr;     // the QR code, or why it cannot be shown
    QLabel* Label6 = nullptr;     // the QR login's state
    QPushButton* Button3 = nullptr;
    QWidget* TabSheet4 = nullptr; // "导入Cookie"
    QLabel* Label7 = nullptr;     // where the cookie text comes from
    QPlainTextEdit* Memo1 = nullptr;
    QPushButton* Button4 = nullptr;

    TBusyGate* busy_ = nullptr;
    KorvelSoft::MessageSink& messages_;
    // The hop of the controller's workers, kept by them as well; closed when the dialog goes.
    std::shared_ptr<QtUiThread> ui_;
    std::unique_ptr<KorvelSoft::Login::LoginController> controller_;
    QPointer<QWidget> lastFocus_; // the focus widget inside the dialog, for PageControl1Enter
    QMetaObject::Connection focusWatch_;
    bool qrStarted_ = false;  // the QR tab has been opened: its polls have begun
    bool qrChecking_ = false; // a scanned code's session is being checked with the game
};

// Shows the login dialog modally and deletes it when it returns. The start-up login passes
// useLastLogin set: no owner, the last login offered. The menu's login passes it clear: owned
// by host.OwnerWidget(), the first saved account selected.
void RunLoginDialog(LoginHost& host, const KorvelSoft::Settings& settings,
                    KorvelSoft::MessageSink& messages, bool useLastLogin);
