// The login dialog: the QQ number (typed, or chosen from the accounts saved in the account
// file), the password, the captcha when the login service asks for one, and the login. A login
// hands the dialog's HTTP session over to the main window, which makes an account session of it;
// the account is then recorded in the account file and the dialog closes.
//
// Checks and captcha fetches run on TMyThread workers; the login runs on the UI thread as the
// dialog's one run (ui/BusyGate): it keeps painting meanwhile, takes no input and closes only
// after it. What is checked, sent and saved is the login flow's (accounts/LoginFlow); the dialog
// shows it.
#pragma once

#include "accounts/LoginFlow.h"
#include "login/LoginHost.h"
#include "login/MyThread.h"
#include "login/SessionShare.h"
#include "platform/Messages.h"
#include "platform/Settings.h"
#include "qq/Qqrequest.h"

#include <QDialog>
#include <QFont>
#include <QPointer>

#include <memory>
#include <string>
#include <string_view>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTabWidget;
class QUrl;
class TBusyGate;
class TClickLabel;
class THelpBrowser;

// Texts the dialog shows, beside the login flow's.
namespace LoginText {
inline constexpr std::u16string_view Fetching = u"正在获取验证码...";
inline constexpr std::u16string_view NoCaptcha = u"不需要输入验证码!!";
inline constexpr std::u16string_view CaptchaFailed = u"获取验证码出错！点击重试";
// The caption of the standard error box: the application's title.
inline constexpr std::u16string_view ErrorCaption = u"KorvelQ宠大乐斗辅助";
} // namespace LoginText

class TQQLogin : public QDialog {
    Q_OBJECT
public:
    // host, settings and messages must outlive the dialog. owner is the main window when the
    // dialog is opened from the menu, none at start-up. Reads the account file and runs
    // FormCreate, which starts the first check.
    TQQLogin(LoginHost& host, const KorvelSoft::Settings& settings,
             KorvelSoft::MessageSink& messages, QWidget* owner, bool useLastLogin);
    ~TQQLogin() override;

    // The controls, by their designer names.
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
    QCheckBox* CheckBox2 = nullptr;
    QCheckBox* CheckBox1 = nullptr; // "记住用户密码"
    QWidget* TabSheet2 = nullptr;
    THelpBrowser* WebBrowser1 = nullptr;

    // The full path of the account file: the current folder, then "Config/main.xml".
    std::string ConfigFile;
    // The QQ number text of the last check started; empty at first and after a failed login.
    std::u16string CheckedQQ;
    // The verify-code field of the last check reply: four characters mean no captcha.
    std::u16string VerifyCode;
    // The account file's document with its "LLI" and "UPS" elements, at its place.
    KorvelSoft::Login::AccountBook Document;
    const bool UseLastLogin;
    // The session the dialog logs in with, shared with its workers; replaced after a hand-over.
    std::shared_ptr<SessionShare> Request;
    // ComboBox1's selected list entry: set when an entry is chosen or selected by the program,
    // -1 when none is and once the user edits the text.
    int ItemIndex = -1;

    // Handlers, named as the controls and events that start them.
    void FormCreate();
    void FormDestroy();
    void ComboBox1Select();
    void ComboBox1Exit();
    // Key handlers: true when they used the key.
    bool ComboBox1KeyPress(int key);
    bool Edit1KeyPress(int key);
    bool Edit2KeyPress(int key);
    void Button2Click();
    void Image1Click();
    void Label5Click();
    void Label4Click();
    void PageControl1Enter();
    // "清除记录": after a yes, forgets the saved record of the number shown, or, when it has
    // none, every saved record; the list and the password box follow.
    void Button1Click();
    // "自动提交登陆": a check that found no captcha needed logs the account the dialog opened
    // with in by itself, once; a fourth captcha character typed submits.
    void CheckEnded(bool captchaNeeded);
    void Edit2Change();

    // Fills the list with the saved accounts that have no session; with useLastLogin, offers
    // the last login with its remembered hash, else selects the first entry.
    void LoadAccounts(bool useLastLogin);
    // The account record of a QQ number text; an empty node when there is none.
    pugi::xml_node FindAccount(std::u16string_view qq);
    // Starts a check of the number in ComboBox1 on a worker and returns at once.
    void StartCheck();
    // Sends the login and acts on its result code.
    void DoLogin(std::u16string_view qq, const std::string& hash, std::u16string_view verifyCode);
    // Records the login in the account file and writes it; false, after showing why, when the
    // file could not be written.
    bool SaveAccount(std::u16string_view qq, const std::string& hash);

    // For the workers' steps and the handlers (UI thread).
    std::u16string ComboText() const;
    void SetStatus(std::u16string_view text);
    void ShowCaptcha(const KorvelSoft::QQ::Image& image);
    void ShowHelpPage(bool received, const std::string& body, const std::u16string& failure);
    // The standard error box: the application's title, the text, the error icon.
    void ShowError(std::u16string_view text);
    // A message of the login flow, then its field focused or selected.
    void ShowNotice(const KorvelSoft::Login::LoginNotice& notice);
    DialogRef Ref() const { return DialogRef(state_); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void CreateControls();
    std::shared_ptr<SessionShare> NewSession() const;
    void Message(std::u16string_view text, std::u16string_view caption,
                 KorvelSoft::MessageIcon icon);
    // A yes/no question of "清除记录"; true for yes.
    bool Ask(std::u16string_view question);
    // A focus move, skipped when the control is disabled.
    void FocusControl(QWidget* control);
    void SelectItem(int index);
    // The saved accounts without a session, as ComboBox1's list.
    void FillAccountList();
    // Puts text in ComboBox1, its list entry selected when it has one.
    void ShowNumber(const QString& text);
    void FocusChanged(QWidget* now);
    void OpenHelpLink(const QUrl& link);
    // Runs a handler; an exception it lets out is shown in the standard error box.
    template <class Handler>
    void Handle(Handler&& handler);

    TBusyGate* busy_ = nullptr;
    // Set while the dialog shows the saved account with its remembered password that it opened
    // with and nothing was sent for it: the first check without a captcha then logs it in.
    bool autoLogin_ = false;
    LoginHost& host_;
    KorvelSoft::MessageSink& messages_;
    std::shared_ptr<DialogState> state_;
    QPointer<QWidget> lastFocus_; // the focus widget inside the dialog, for PageControl1Enter
    QMetaObject::Connection focusWatch_;
};

// Worker procedures, each run by a TMyThread with its dialog.
void CheckProc(DialogRef& dialog);
void VerifyImageProc(DialogRef& dialog);
// Fetches the help page (from the web or the installed file) and shows it in WebBrowser1.
void HelpPageProc(DialogRef& dialog);

// Shows the login dialog modally and deletes it when it returns. The start-up login passes
// useLastLogin set: no owner, the last login offered. The menu's login passes it clear: owned
// by host.OwnerWidget(), the first saved account selected.
void RunLoginDialog(LoginHost& host, const KorvelSoft::Settings& settings,
                    KorvelSoft::MessageSink& messages, bool useLastLogin);
