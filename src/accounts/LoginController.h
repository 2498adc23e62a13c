// SPDX-License-Identifier: GPL-3.0-or-later
// The login as a window or a terminal drives it, without Qt: what the login dialog keeps (the
// number checked, the verify code of its check, the saved accounts with their hashes, whether
// the account it opened with logs in by itself, the client being logged in with) and the steps
// of a way in, each reporting its outcome as a value to a view on the UI thread.
//
// The password way in is three steps: Check (the number check, on a worker), FetchCaptcha (the
// captcha image, on a worker) and Login (the login, its hand-over to the session host and its
// record in the account book, on the calling thread). The driver decides what follows an
// outcome: the dialog fetches a captcha as soon as a check asks for one and checks again after
// a refused login; LoginWithSavedHash stops at a failed check. The saved-session way in is one
// step, the session's check with the game (on a worker), for the dialog and for
// LoginWithSavedSession alike, so a session is judged in one place. A new way in is a new sequence
// here, new outcome types and a view of its own.
//
// Threads: every public member is called on the UI thread, and every view call comes on it. A
// worker hands its outcome over through platform/UiThread and is dropped when the controller has
// gone by then (the check runs on the UI thread, inside the step).
#pragma once

#include "accounts/LoginFlow.h"
#include "client/SessionCheck.h"
#include "platform/Messages.h"
#include "platform/Settings.h"
#include "platform/UiThread.h"
#include "qq/QrLogin.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace KorvelSoft::Login {

// ---- The client being logged in with ----------------------------------------------------------

// Shared between the controller and its workers. A worker keeps it alive while it runs, so
// letting go of the controller never pulls the client from under a request; and once a login
// has handed the client over, no worker sends on it.
class SharedClient {
public:
    explicit SharedClient(std::unique_ptr<VIDUZRequest> request) : request_(std::move(request)) {}

    // A worker's request: runs use with the client and returns true, or returns false without
    // running it once the client has been handed over or retired. Holds the hand-over gate, not
    // the UI thread: use must not wait for the UI thread.
    bool Use(const std::function<void(VIDUZRequest&)>& use);

    // UI thread: the login. Runs login with the client under the same gate, after a worker's
    // request under way (requests end within their time-outs, and none waits for the UI
    // thread); the wait calls the thread's wait hook, as a transfer does. When login returns
    // true the client is handed over within the same hold and returned: no worker request comes
    // between the login and the hand-over, nor after it, so the login's cookies reach the first
    // game command. Otherwise returns none and the client stays here.
    std::unique_ptr<VIDUZRequest>
    LoginThenHandOver(const std::function<bool(VIDUZRequest&)>& login);

    // Workers that have not sent their request yet do not send it. Does not wait.
    void Retire();

private:
    std::mutex gate_;
    std::atomic<bool> retired_{false};
    std::unique_ptr<VIDUZRequest> request_;
};

// ---- Outcomes ----------------------------------------------------------------------------------

// A saved account: its QQ text and, when its record has a "PSD", the stored hash it holds
// (empty when that is empty or does not unprotect), and whether it keeps a saved session.
struct SavedRecord {
    std::u16string qq;
    std::optional<std::string> hash;
    bool session = false;
};

// The number box: the saved accounts without a session as its list, the number shown (its list
// entry selected when it has one), and the password box's new text (none: left as it is).
struct AccountsShown {
    std::vector<std::u16string> offered;
    std::u16string number;
    std::optional<std::u16string> password;
};

// A list entry was chosen whose record has a "PSD": the password box shows its hash.
struct PasswordShown {
    std::u16string password;
};

// A check has begun for a number not checked before: the captcha picture is hidden and, when
// a request goes out, the status says an image is on its way.
struct CheckStarted {
    bool requesting = false;
};

// A check has ended. A failed request is said (its failure's text, in the standard error box);
// either way the captcha box is enabled when a captcha is needed, and the status says none is
// when it is not.
struct CheckEnded {
    bool captchaNeeded = true;
    bool replied = false; // the check was sent and answered
    Failure failure;
};

// A captcha fetch has begun: the picture is hidden, the status says an image is on its way.
struct CaptchaStarted {};

// A captcha fetch has ended: the picture, or the status saying it failed (with the request's
// failure said first when it was one; a reply that is no picture is not).
struct CaptchaEnded {
    std::shared_ptr<const QQ::Image> image;
    std::string jpeg; // the image as the service sent it
    Failure failure;
};

// The check of the account the view opened with found no captcha needed and the view submits
// by itself: the view logs in as if its button had been pressed, once, if it still shows
// number and still submits by itself.
struct AutoLogin {
    std::u16string number;
};

// A login has been sent. The captcha box is emptied. Refused or failed, notice says why and
// the number is checked anew by the dialog.
struct LoginEnded {
    LoginReply reply;
    std::optional<LoginNotice> notice; // set unless the login went through
    std::u16string qq;                 // the number text sent
};

// A login went through and its client was offered to the host. saved: the account book
// recorded it (or keeps nothing); the dialog then closes.
struct HandedOver {
    bool accepted = false;
    bool saved = false;
};

// A saved session's login has begun: its check with the game is on its way (on a worker).
struct SessionStarted {
    std::u16string qq;
};

// A saved session's check has ended. Refused: notice says why and nothing more follows (a
// saved session is kept: it may be a passing failure); or, for a saved account that logs in by
// itself with a remembered password, passwordNext is set instead of notice and that password is
// tried: AutoLogin follows once its check asks for no captcha, and otherwise notice comes as a
// LoginNotice then. Good: HandedOver follows; limited says the game's play-time limit is in
// force (the login goes on).
struct SessionEnded {
    std::u16string qq;
    SessionCheck check;
    std::optional<LoginNotice> notice;
    bool passwordNext = false;
};

// A cookie import read nothing to log in with: notice says what is missing. Nothing is sent.
struct ImportRefused {
    LoginNotice notice;
};

// A QR-code login's new code: the PNG's bytes as the service sent them.
struct QrCodeShown {
    std::string png;
};

// A QR-code login's state changed: text says it in the player's words (a failure's message
// for Failed). Done is followed by the session's check (SessionStarted, SessionEnded).
struct QrStateShown {
    QQ::QrState state = QQ::QrState::Waiting;
    std::u16string text;
};

// ---- The views ---------------------------------------------------------------------------------
// The outcomes are rendered by views: one interface for what every way in shows and one for
// each way in. The login dialog renders them all (LoginView); a terminal's driver implements
// only the notices and the view of the way it drives. Every call comes on the UI thread.

// What every way in shows: a message box, and a logged-in client handed over.
class NoticeView {
public:
    virtual ~NoticeView() = default;
    virtual void Show(const HandedOver& handed) = 0;
    // A message box, then its field focused or selected.
    virtual void Show(const LoginNotice& notice) = 0;
};

// The saved accounts and the number box: the accounts offered, a remembered password filled
// in, a saved account that logs in by itself, and the question of "清除记录".
class BookView {
public:
    virtual ~BookView() = default;
    virtual void Show(const AccountsShown& shown) = 0;
    virtual void Show(const PasswordShown& shown) = 0;
    virtual void Show(const AutoLogin& login) = 0;
    // A yes/no question of "清除记录"; true for yes.
    virtual bool Ask(std::u16string_view question) = 0;
};

// The password way in: the number check, the captcha, the login.
class PasswordView {
public:
    virtual ~PasswordView() = default;
    virtual void Show(const CheckStarted& started) = 0;
    virtual void Show(const CheckEnded& ended) = 0;
    virtual void Show(const CaptchaStarted& started) = 0;
    virtual void Show(const CaptchaEnded& ended) = 0;
    virtual void Show(const LoginEnded& ended) = 0;
};

// A session's check with the game, the end of the saved-session, cookie and QR-code ways in.
class SessionCheckView {
public:
    virtual ~SessionCheckView() = default;
    virtual void Show(const SessionStarted& started) = 0;
    virtual void Show(const SessionEnded& ended) = 0;
};

// The cookie import, before its session is checked.
class ImportView {
public:
    virtual ~ImportView() = default;
    virtual void Show(const ImportRefused& refused) = 0;
};

// The QR-code login, before its session is checked.
class QrView {
public:
    virtual ~QrView() = default;
    virtual void Show(const QrCodeShown& shown) = 0;
    virtual void Show(const QrStateShown& shown) = 0;
};

// Every way in, as the login dialog renders them.
class LoginView : public NoticeView,
                  public BookView,
                  public PasswordView,
                  public SessionCheckView,
                  public ImportView,
                  public QrView {
public:
    using BookView::Show;
    using ImportView::Show;
    using NoticeView::Show;
    using PasswordView::Show;
    using QrView::Show;
    using SessionCheckView::Show;
};

// The views a controller reports to, taken from one object: its notices, and each way's view
// that the object implements (none for the others). A way whose view is missing is not
// started: its members throw std::logic_error before anything is sent or shown.
struct LoginViews {
    template <class View>
    requires std::is_base_of_v<NoticeView, View>
    LoginViews(View& view) // implicit: a controller is given its view object as it is
        : notices(view), book(As<BookView>(view)), password(As<PasswordView>(view)),
          session(As<SessionCheckView>(view)), cookies(As<ImportView>(view)), qr(As<QrView>(view)) {
    }

    NoticeView& notices;
    BookView* book;
    PasswordView* password;
    SessionCheckView* session;
    ImportView* cookies;
    QrView* qr;

private:
    template <class Way, class View>
    static Way* As(View& view) {
        if constexpr (std::is_base_of_v<Way, View>) {
            return &view;
        } else {
            return nullptr;
        }
    }
};

// ---- The controller ---------------------------------------------------------------------------

// What the login form holds when it is submitted.
struct LoginInput {
    std::u16string qq;        // the number box
    std::u16string password;  // the password box: a stored hash filled in, or typed text
    std::u16string typedCode; // the captcha box
    bool remember = true;     // "记住用户密码"
    // A stored hash the password box holds as it is (a runner's saved account); empty: the
    // one of the saved account the number box shows, when it shows a list entry.
    std::string storedHash;
};

class LoginController {
public:
    // Starts job on a thread of its own, or (a program without a window) runs it at once.
    enum class Workers { Threads, Inline };

    // settings, host and the views must outlive the controller; ui is kept by its workers as
    // well.
    LoginController(const Settings& settings, SessionHost& host, std::shared_ptr<UiThread> ui,
                    LoginViews views, Workers workers = Workers::Threads);
    // Workers still running finish on their own, with the client they hold; nothing they
    // report reaches the view any more.
    ~LoginController();
    LoginController(const LoginController&) = delete;
    LoginController& operator=(const LoginController&) = delete;

    // How a login's request is run: the dialog runs it as its one run (ui/BusyGate). Called
    // only when the input passed its checks. By default it is run at once.
    void SetLoginRunner(std::function<void(const std::function<void()>&)> runner);

    // ---- The account book (Open needs a BookView and a PasswordView, Forget a BookView)
    // Reads the account file below folder (AccountBook::Open) and returns what to say about it.
    std::vector<MessageBox> OpenBook(const std::string& folder);
    const std::string& BookPath() const;
    // The view's opening: the saved accounts without a session, then the last login with its
    // remembered hash (useLastLogin) or the first account with its own; a check of the number
    // shown follows. The start-up view logs the last login in by itself (AutoLogin) when it
    // opened with it and its remembered password and the check asks for no captcha.
    void Open(bool useLastLogin);
    // "清除记录": asks, then forgets the saved record of qq or, when it has none, every saved
    // record; the list follows, the number stays, and a password box showing a forgotten hash
    // is emptied.
    void Forget(std::u16string_view qq, std::u16string_view password);

    // ---- The number box (Choose needs a BookView and a PasswordView)
    // A list entry was chosen: its remembered hash (when its record has a "PSD") goes to the
    // password box, and the number is checked.
    void Choose(std::u16string_view qq);
    // The user typed into the number or the password box: the number box no longer shows a
    // list entry (number only) and the dialog no longer logs in by itself.
    void NumberEdited();
    void PasswordEdited();
    // "自动提交登陆" checked or not.
    void SetAutoSubmit(bool on) { autoSubmit_ = on; }

    // ---- The password way in (needs a PasswordView)
    // Checks qq on a worker, unless it is the number checked last: CheckStarted now,
    // CheckEnded later.
    void Check(std::u16string_view qq);
    // Forgets the last check, then checks qq.
    void CheckAgain(std::u16string_view qq);
    // Fetches a captcha for the number checked last on a worker: CaptchaStarted now,
    // CaptchaEnded later (dropped, like a CheckEnded, when another check has started by then).
    void FetchCaptcha();
    // The input checks, then the login: a LoginNotice when the input is refused (nothing is
    // sent); else LoginEnded, and when it went through HandedOver (after "帐号%s已经登陆！" when
    // the host would not take it, and the book's failure when it could not be written).
    void Login(const LoginInput& input);

    // ---- The saved-session ways in (each needs a SessionCheckView)
    // Each ends, when the game takes the session, as a password login does: the client goes
    // to the host (HandedOver) and an open book keeps the session (AccountBook::SaveSession).

    // Logs qq in with the saved session of its record: SessionStarted now, SessionEnded later.
    // When the game refuses it while the number box shows qq from the list, its record keeps a
    // remembered password and the dialog submits by itself, that password logs in next (see
    // SessionEnded), and the host notes it in the session's work log (SessionHost::NoteLogin).
    // False, doing nothing, when the record keeps no session that reads.
    bool LoginWithSession(std::u16string_view qq);
    // Logs in with a session kept elsewhere (a runner's account file): SessionStarted now,
    // SessionEnded later. No password follows a refusal.
    void LoginWithSession(QQ::SavedSession session);
    // Reads a pasted cookie text (QQ::ReadCookieText): ImportRefused when something is missing,
    // else the session is checked as a saved one is. The text is not kept. Needs an
    // ImportView as well.
    void ImportCookies(std::string_view text);
    // A QR-code login on a worker (after stopping one under way): QrCodeShown for each code,
    // QrStateShown for each state; Done goes on to the session's check. Needs a QrView as
    // well.
    void StartQr();
    // Ends a QR-code login under way at its next poll; its later outcomes are dropped.
    void StopQr();
    // Whether qq's record keeps a saved session.
    bool HasSession(std::u16string_view qq) const;

    // What the last check found: whether a captcha is needed, and its verify-code field.
    bool CaptchaNeeded() const { return NeedsCaptcha(verifyCode_); }
    const std::u16string& CheckedNumber() const { return checked_; }

    const Settings& Config() const;

    // Workers started and not yet finished, in the whole program.
    static int RunningWorkers();
    // Starts job on a detached thread of its own; an error that escapes it ends the worker
    // quietly. Counted in RunningWorkers.
    static void StartWorker(std::function<void()> job);

private:
    struct Shared;

    // The view of a way in; std::logic_error when the controller was given none.
    template <class Way>
    static Way& Need(Way* view);
    std::shared_ptr<SharedClient> NewClient() const;
    void Start(std::function<void()> job);
    void ShowAccounts(std::u16string number, std::optional<std::u16string> password);
    const SavedRecord* FindRecord(std::u16string_view qq) const;
    void ReadRecords();
    // UI thread, from a worker's step.
    void CheckArrived(const CheckResult& checked);
    void CaptchaArrived(CaptchaImage& captcha);
    // Worker: checks session on a new client, then hands both to SessionArrived.
    // Dropped when stop is set by then.
    // fromBook: the session is the saved one of its record (it may fall back to the password).
    static void CheckOnWorker(const std::shared_ptr<Shared>& shared,
                              const QQ::SavedSession& session,
                              const std::shared_ptr<std::atomic<bool>>& stop = nullptr,
                              bool fromBook = false);
    void CheckSessionOf(std::u16string qq, QQ::SavedSession session, bool fromBook);
    void SessionArrived(std::unique_ptr<VIDUZRequest> client, const SessionCheck& check,
                        const QQ::SavedSession& session, bool fromBook);
    // A refused saved session of qq: true when its remembered password logs in next.
    bool FallBackToPassword(const std::u16string& qq, const SessionCheck& check,
                            const LoginNotice& refusal);
    // The check of qq ended (or had already): the fallback's login goes by itself, or, when
    // the check asks for a captcha or failed, the refusal is said and the player decides.
    void ContinueFallback();

    std::shared_ptr<Shared> shared_;
    SessionHost& host_;
    LoginViews views_;
    Workers workers_;
    std::function<void(const std::function<void()>&)> loginRunner_;

    std::optional<AccountBook> book_;
    std::vector<SavedRecord> records_; // every saved account, in the file's order
    SavedRecord lastLogin_;
    std::u16string checked_;    // the number of the last check started
    std::u16string verifyCode_; // the verify-code field of its reply
    bool checkEnded_ = false;   // that check's outcome has arrived
    std::uint64_t checks_ = 0;  // checks started: a worker's outcome of an older one is dropped
    std::shared_ptr<SharedClient> client_;
    bool listed_ = false;    // the number box shows one of its list entries
    bool autoLogin_ = false; // the account opened with logs in by itself after its check
    bool autoSubmit_ = true;
    std::shared_ptr<std::atomic<bool>> qrStop_; // the QR-code login under way, if any
    // A refused saved session whose remembered password logs in next: the number, the work
    // log's note for when that login goes through, and the refusal to say when it cannot go.
    // Gone once that login is sent or the player takes over.
    struct Fallback {
        std::u16string qq;
        std::u16string note;
        LoginNotice refusal;
    };
    std::optional<Fallback> fallback_;
};

} // namespace KorvelSoft::Login
