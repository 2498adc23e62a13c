// SPDX-License-Identifier: GPL-3.0-or-later
#include "accounts/LoginController.h"

#include "accounts/LoginText.h"
#include "platform/Format.h"
#include "platform/Text.h"
#include "platform/Waiting.h"

#include <algorithm>
#include <stdexcept>
#include <thread>

namespace KorvelSoft::Login {

namespace {

// Counts the detached workers of every controller in the process, since it lives at namespace
// scope and not in an instance.
std::atomic<int> running{0};

LoginNotice Box(std::u16string caption, std::u16string text, MessageIcon icon) {
    return {std::move(caption), std::move(text), icon};
}

LoginNotice ErrorBox(std::u16string_view text) {
    return Box(std::u16string(LoginText::ErrorCaption), std::u16string(text), MessageIcon::Error);
}

} // namespace

// What the controller shares with its workers. Created and cleared on the UI thread; deleted by
// whoever lets go of it last.
struct LoginController::Shared {
    Shared(const Settings& config, std::shared_ptr<UiThread> uiThread)
        : settings(config), ui(std::move(uiThread)) {}

    // A copy, so that a worker can read it after the controller has gone.
    const Settings settings;
    // Held by pointer, so a worker that outlives the controller can still post to the UI thread.
    const std::shared_ptr<UiThread> ui;
    // The controller while it lives. Read and written on the UI thread only.
    LoginController* controller = nullptr;

    // Runs step with the controller on the UI thread and waits; dropped once it has gone.
    void OnController(const std::function<void(LoginController&)>& step) {
        // step is captured by reference safely only because RunAndWait blocks until the lambda has
        // run. controller is read there on the UI thread, where the destructor clears it, so a
        // step posted after destruction is dropped.
        ui->RunAndWait([&] {
            if (controller != nullptr) {
                step(*controller);
            }
        });
    }
};

// ---- SharedClient -----------------------------------------------------------------------------

bool SharedClient::Use(const std::function<void(VIDUZRequest&)>& use) {
    // The retired flag is checked under the same lock that LoginThenHandOver holds while it takes
    // request_. This means no Use can reach the request after it has been handed over; such a Use
    // returns false, and workers then give up silently.
    std::lock_guard<std::mutex> gate(gate_);
    if (retired_.load()) {
        return false;
    }
    use(*request_);
    return true;
}

std::unique_ptr<VIDUZRequest>
SharedClient::LoginThenHandOver(const std::function<bool(VIDUZRequest&)>& login) {
    // Polls the lock, pausing WaitHookInterval between tries, instead of blocking in lock(). A
    // check or captcha fetch already using the request finishes first.
    std::unique_lock<std::mutex> gate(gate_, std::try_to_lock);
    while (!gate.owns_lock()) {
        PauseFor(WaitHookInterval);
        gate.try_lock();
    }
    // A failed login keeps the request and leaves the client unretired, so checks can go on using
    // it.
    if (!login(*request_)) {
        return nullptr;
    }
    // Retired is set before request_ is moved out, so any later Use refuses instead of
    // dereferencing the now-empty pointer.
    retired_.store(true);
    return std::move(request_);
}

void SharedClient::Retire() {
    // Retire takes no lock: a Use already under way finishes, and later ones refuse.
    retired_.store(true);
}

// ---- LoginController --------------------------------------------------------------------------

LoginController::LoginController(const Settings& settings, SessionHost& host,
                                 std::shared_ptr<UiThread> ui, LoginViews views, Workers workers)
    : shared_(std::make_shared<Shared>(settings, std::move(ui))), host_(host), views_(views),
      workers_(workers), client_(NewClient()) {
    // Workers reach the controller only through this pointer, via OnController.
    shared_->controller = this;
}

LoginController::~LoginController() {
    // Cleared first, so results already queued for the UI thread find no controller. StopQr then
    // flags any QR worker to stop reporting.
    shared_->controller = nullptr;
    StopQr();
    // Workers that have not sent their request yet do not send it; one under way finishes
    // with the client it holds, which goes when the last of them lets go.
    client_->Retire();
}

void LoginController::SetLoginRunner(std::function<void(const std::function<void()>&)> runner) {
    loginRunner_ = std::move(runner);
}

const Settings& LoginController::Config() const {
    return shared_->settings;
}

int LoginController::RunningWorkers() {
    return running.load();
}

void LoginController::StartWorker(std::function<void()> job) {
    // The count goes up before the thread exists, so RunningWorkers never misses a starting
    // worker. The job's exceptions are swallowed so that the decrement always runs. If the thread
    // cannot be created, the increment is undone and the error rethrown.
    ++running;
    try {
        std::thread([job = std::move(job)] {
            try {
                job();
            } catch (...) {
            }
            --running;
        }).detach();
    } catch (...) {
        --running;
        throw;
    }
}

void LoginController::Start(std::function<void()> job) {
    // Inline runs the job on the calling thread before Start returns.
    if (workers_ == Workers::Inline) {
        job();
        return;
    }
    StartWorker(std::move(job));
}

template <class Way>
Way& LoginController::Need(Way* view) {
    // Throws when the view this way in needs was not supplied. Callers call it first, before they
    // change any state.
    if (view == nullptr) {
        throw std::logic_error("the login controller has no view for this way in");
    }
    return *view;
}

std::shared_ptr<SharedClient> LoginController::NewClient() const {
    return std::make_shared<SharedClient>(std::make_unique<VIDUZRequest>(shared_->settings));
}

// ---- The account book ---------------------------------------------------------------------------

std::vector<MessageBox> LoginController::OpenBook(const std::string& folder) {
    // emplace replaces any book opened before.
    book_.emplace(DataProtector());
    std::vector<MessageBox> said = book_->Open(folder);
    ReadRecords();
    return said;
}

const std::string& LoginController::BookPath() const {
    static const std::string none;
    return book_ ? book_->Path() : none;
}

// Rebuilds records_ and lastLogin_ from the book. Pointers from FindRecord into records_ become
// invalid once this runs.
void LoginController::ReadRecords() {
    records_.clear();
    lastLogin_ = {};
    if (!book_) {
        return;
    }
    const auto record = [this](pugi::xml_node element) {
        SavedRecord saved{Utf8ToUtf16(element.attribute("QQ").value()), std::nullopt, false};
        // A hash is taken only when the element has a PSD attribute, so nullopt means no password
        // remembered.
        if (element.attribute("PSD")) {
            saved.hash = book_->StoredHash(element);
        }
        saved.session = !book_->SavedSessionOf(saved.qq).Empty();
        return saved;
    };
    for (const std::u16string& qq : book_->AccountNumbers()) {
        // Numbers whose account element cannot be found are left out of records_.
        if (const pugi::xml_node account = book_->FindAccount(qq)) {
            records_.push_back(record(account));
        }
    }
    lastLogin_ = record(book_->LastLogin);
}

const SavedRecord* LoginController::FindRecord(std::u16string_view qq) const {
    const auto found = std::find_if(records_.begin(), records_.end(),
                                    [qq](const SavedRecord& saved) { return saved.qq == qq; });
    return found == records_.end() ? nullptr : &*found;
}

void LoginController::ShowAccounts(std::u16string number, std::optional<std::u16string> password) {
    AccountsShown shown;
    if (book_) {
        shown.offered = AccountsToOffer(*book_, host_);
    }
    // listed_ is true only when the number is one of the accounts the list offers.
    listed_ = std::find(shown.offered.begin(), shown.offered.end(), number) != shown.offered.end();
    shown.number = std::move(number);
    shown.password = std::move(password);
    Need(views_.book).Show(shown);
}

void LoginController::Open(bool useLastLogin) {
    Need(views_.book);
    Need(views_.password);
    fallback_.reset();
    std::optional<std::u16string> password;
    std::u16string number;
    if (useLastLogin) {
        number = lastLogin_.qq;
        // Without a remembered hash the password box gets HashText of an empty string.
        password = HashText(lastLogin_.hash.value_or(std::string()));
    } else {
        password = std::u16string();
        if (book_) {
            const std::vector<std::u16string> offered = AccountsToOffer(*book_, host_);
            if (!offered.empty()) {
                number = offered.front();
                const SavedRecord* saved = FindRecord(number);
                if (saved != nullptr && saved->hash) {
                    password = HashText(*saved->hash);
                }
            }
        }
    }
    ShowAccounts(number, password);
    // The start-up view, offering the last login with its remembered password. The view opened
    // from the menu waits for the player, who opened it to choose an account.
    const SavedRecord* saved = FindRecord(number);
    // Auto-login needs a listed number and a non-empty password equal to the text of the hash
    // remembered for that account. So the last login's hash must match the account's record.
    autoLogin_ = useLastLogin && listed_ && saved != nullptr && !password->empty() &&
                 *password == HashText(saved->hash.value_or(std::string()));
    // The check's outcome arrives later in CheckArrived, which is where autoLogin_ may ask the
    // book view to submit.
    Check(number);
    // The last login's saved session logs in by itself before its remembered password would.
    if (useLastLogin && listed_ && autoSubmit_ && saved != nullptr && saved->session) {
        // Cleared so that CheckArrived does not also submit the remembered password while the
        // session login runs.
        autoLogin_ = false;
        LoginWithSession(number);
    }
}

void LoginController::Forget(std::u16string_view qq, std::u16string_view password) {
    BookView& view = Need(views_.book);
    if (!book_) {
        return;
    }
    // The hashes the password box may show from the file: it is emptied when it shows one that
    // goes.
    std::vector<std::string> forgotten;
    // Only non-empty hashes are collected, since only those can fill the password box.
    const auto forget = [&forgotten](const SavedRecord* saved) {
        if (saved != nullptr && saved->hash && !saved->hash->empty()) {
            forgotten.push_back(*saved->hash);
        }
    };
    Failure failure;
    bool saved = false;
    if (const SavedRecord* account = FindRecord(qq)) {
        if (!view.Ask(Format(LoginText::ClearOne, qq))) {
            return;
        }
        forget(account);
        // The last-login record is forgotten with the account when it names the same number.
        if (lastLogin_.qq == qq) {
            forget(&lastLogin_);
        }
        saved = book_->SaveForgetting(qq, failure);
    } else {
        // The number is not a saved record, so clearing every account is offered instead. With
        // none saved, the player is told so and nothing is asked.
        const std::size_t count = book_->AccountNumbers().size();
        if (count == 0) {
            views_.notices.Show(Box(std::u16string(LoginText::ClearCaption),
                                    std::u16string(LoginText::NothingSaved),
                                    MessageIcon::Information));
            return;
        }
        const std::u16string all = Format(LoginText::ClearAll, static_cast<int>(count));
        // Example: for number "123" with three saved accounts, the question is NumberHasNone for
        // 123 followed by ClearAll for 3.
        const std::u16string question =
            qq.empty() ? all : Format(LoginText::NumberHasNone, qq) + all;
        if (!view.Ask(question)) {
            return;
        }
        for (const SavedRecord& record : records_) {
            forget(&record);
        }
        forget(&lastLogin_);
        saved = book_->SaveForgettingAll(failure);
    }
    // A failed save is reported, but records are reread and the views refreshed either way.
    if (!saved) {
        views_.notices.Show(ErrorBox(failure.text));
    }
    ReadRecords();

    // The list offers what is left; the number box keeps its text.
    const bool shown =
        std::any_of(forgotten.begin(), forgotten.end(),
                    [password](const std::string& hash) { return HashText(hash) == password; });
    // The password box is emptied (an empty string) only when it shows the text of a forgotten
    // hash. nullopt leaves it as typed.
    ShowAccounts(std::u16string(qq),
                 shown ? std::optional<std::u16string>(std::u16string()) : std::nullopt);
    autoLogin_ = false;
    fallback_.reset();
}

// ---- The number box -----------------------------------------------------------------------------

void LoginController::Choose(std::u16string_view qq) {
    BookView& view = Need(views_.book);
    Need(views_.password);
    autoLogin_ = false;
    fallback_.reset();
    // A number chosen from the list counts as listed, which the fallback and the stored-hash
    // lookup in Login require.
    listed_ = true;
    const SavedRecord* saved = FindRecord(qq);
    if (saved != nullptr && saved->hash) {
        view.Show(PasswordShown{HashText(*saved->hash)});
    }
    Check(qq);
    // The number check started above and the session login both run, each on its own worker.
    if (saved != nullptr && saved->session) {
        LoginWithSession(qq);
    }
}

void LoginController::NumberEdited() {
    // A typed number is no longer the listed account, and any pending auto or fallback login is
    // called off.
    listed_ = false;
    autoLogin_ = false;
    fallback_.reset();
}

void LoginController::PasswordEdited() {
    autoLogin_ = false;
    fallback_.reset();
}

// ---- The password way in ------------------------------------------------------------------------

void LoginController::Check(std::u16string_view qq) {
    PasswordView& view = Need(views_.password);
    // Only a number different from the last one checked starts a check. checks_ then marks which
    // outcome is current.
    if (qq == checked_) {
        return; // checked already
    }
    checked_ = qq;
    verifyCode_.clear();
    checkEnded_ = false;
    ++checks_;
    view.Show(CheckStarted{NeedsCheck(qq)});
    // shared_ and client_ are copied into the worker, keeping both alive after the controller
    // goes. The number and generation are copied so a later check can be told apart.
    Start([shared = shared_, client = client_, number = checked_, check = checks_] {
        // A number of four characters or fewer is not checked: it needs a captcha.
        CheckResult checked;
        // A number that needs no check skips the request and reports a default CheckResult. If the
        // client has been retired, the worker ends without reporting.
        if (NeedsCheck(number) &&
            !client->Use([&](VIDUZRequest& request) { checked = CheckNumber(request, number); })) {
            return;
        }
        // A check of another number started meanwhile: this outcome is stale.
        shared->OnController([&](LoginController& controller) {
            if (controller.checks_ == check) {
                controller.CheckArrived(checked);
            }
        });
    });
}

void LoginController::CheckAgain(std::u16string_view qq) {
    // Emptying checked_ makes Check treat the same number as new.
    checked_.clear();
    Check(qq);
}

void LoginController::CheckArrived(const CheckResult& checked) {
    if (checked.replied) {
        // Without a reply verifyCode_ stays as Check cleared it.
        verifyCode_ = checked.verifyCode;
    }
    checkEnded_ = true;
    const bool captchaNeeded = NeedsCaptcha(verifyCode_);
    Need(views_.password).Show(CheckEnded{captchaNeeded, checked.replied, checked.failure});
    // A pending password fallback takes precedence over the start-up auto-login.
    if (fallback_) {
        ContinueFallback();
        return;
    }
    if (!autoLogin_) {
        return;
    }
    autoLogin_ = false;
    // autoLogin_ is spent either way. The book view is asked to submit only when no captcha is
    // needed.
    if (!captchaNeeded && autoSubmit_) {
        Need(views_.book).Show(AutoLogin{checked_});
    }
}

void LoginController::FetchCaptcha() {
    Need(views_.password).Show(CaptchaStarted{});
    // The number, the verify code and the generation are captured as they are now, so the captcha
    // matches the check that asked for it.
    Start([shared = shared_, client = client_, number = checked_, vcType = verifyCode_,
           check = checks_] {
        CaptchaImage captcha;
        if (!client->Use([&](VIDUZRequest& request) {
                captcha = Login::FetchCaptcha(request, number, vcType);
            })) {
            return;
        }
        // The picture of a number no longer checked is not shown.
        shared->OnController([&](LoginController& controller) {
            if (controller.checks_ == check) {
                controller.CaptchaArrived(captcha);
            }
        });
    });
}

void LoginController::CaptchaArrived(CaptchaImage& captcha) {
    CaptchaEnded ended;
    // The image moves into a shared pointer so the view can keep it.
    ended.image = std::shared_ptr<const QQ::Image>(std::move(captcha.image));
    ended.jpeg = std::move(captcha.jpeg);
    ended.failure = std::move(captcha.failure);
    Need(views_.password).Show(ended);
}

void LoginController::Login(const LoginInput& input) {
    PasswordView& view = Need(views_.password);
    LoginForm form;
    form.qq = input.qq;
    form.password = input.password;
    form.verifyCode = verifyCode_;
    form.typedCode = input.typedCode;
    // The stored hash of the saved account the list shows: a password box holding it was
    // filled from the file.
    form.storedHash = input.storedHash;
    // The stored hash comes from the record only when the number is the listed one and the input
    // carries none.
    if (form.storedHash.empty() && listed_) {
        if (const SavedRecord* saved = FindRecord(input.qq)) {
            form.storedHash = saved->hash.value_or(std::string());
        }
    }
    const InputCheck check = CheckInput(form);
    // A refused input shows its notice and sends nothing.
    if (!check) {
        views_.notices.Show(*check.refused);
        return;
    }
    const auto send = [this, &view, &check, &input] {
        autoLogin_ = false; // sent once, whoever sent it: a failed login is not repeated by itself
        const LoginAttempt& attempt = check.attempt;
        std::optional<Fallback> fallback;
        // A pending fallback is kept only for the number now being sent, so its note can be
        // recorded after the hand-over.
        if (fallback_ && fallback_->qq == attempt.qq) {
            fallback = std::move(fallback_);
        }
        fallback_.reset();
        LoginEnded ended;
        ended.qq = attempt.qq;
        // Waits for any check still using the client. On success the client is retired and its
        // request returned.
        std::unique_ptr<VIDUZRequest> client =
            client_->LoginThenHandOver([&ended, &attempt](VIDUZRequest& request) {
                ended.reply = SendLogin(request, attempt);
                return ended.reply.LoggedIn();
            });
        if (!client) {
            // A failed login gets its notice from the result code and keeps client_ for the next
            // attempt.
            ended.notice = ResultNotice(ended.reply.resultCode);
        }
        view.Show(ended);
        if (!client) {
            return;
        }

        HandedOver handed;
        try {
            handed.accepted = HandOver(host_, client, attempt.number);
        } catch (...) {
            // client_ was retired by the successful login, so a fresh one replaces it before the
            // error goes on.
            client_ = NewClient();
            throw;
        }
        if (handed.accepted) {
            client_ = NewClient(); // the new account session owns the client
            if (fallback) {
                host_.NoteLogin(attempt.number, fallback->note);
            }
        } else {
            views_.notices.Show(Box(std::u16string(LoginText::AlreadyLoggedInCaption),
                                    Format(LoginText::AlreadyLoggedIn, attempt.qq),
                                    MessageIcon::Information));
            // The host refused the account, so whatever client holds is wrapped in a new,
            // unretired SharedClient for later use.
            client_ = std::make_shared<SharedClient>(std::move(client));
        }
        handed.saved = true;
        if (book_) {
            Failure failure;
            // The login is saved whether or not the host accepted it.
            handed.saved = book_->SaveLogin(attempt.qq, attempt.hash, input.remember, failure);
            if (!handed.saved) {
                views_.notices.Show(ErrorBox(failure.text));
            }
            ReadRecords();
        }
        views_.notices.Show(handed);
    };
    // A runner, when set, decides where send runs. Otherwise it runs right here.
    if (loginRunner_) {
        loginRunner_(send);
    } else {
        send();
    }
}

// ---- The saved-session ways in
// -------------------------------------------------------------------

bool LoginController::HasSession(std::u16string_view qq) const {
    const SavedRecord* saved = FindRecord(qq);
    return saved != nullptr && saved->session;
}

bool LoginController::LoginWithSession(std::u16string_view qq) {
    Need(views_.session);
    // Returns false with no book or no saved session, and then starts nothing.
    if (!book_) {
        return false;
    }
    QQ::SavedSession session = book_->SavedSessionOf(qq);
    if (session.Empty()) {
        return false;
    }
    CheckSessionOf(std::u16string(qq), std::move(session), true);
    return true;
}

void LoginController::LoginWithSession(QQ::SavedSession session) {
    std::u16string qq = Utf8ToUtf16(QQ::SessionQq(session));
    // Passed as not from the book, so a refusal here never falls back to a password.
    CheckSessionOf(std::move(qq), std::move(session), false);
}

void LoginController::ImportCookies(std::string_view text) {
    ImportView& view = Need(views_.cookies);
    Need(views_.session);
    QQ::CookieImport read = QQ::ReadCookieText(text);
    if (read.session.Empty()) {
        // An empty missing list means the text had no session number. Otherwise RefusalText names
        // what was missing.
        const std::u16string why =
            read.missing.empty() ? std::u16string(LoginText::NoSessionNumber) : read.RefusalText();
        view.Show(ImportRefused{
            Box(std::u16string(LoginText::ImportCaption), why, MessageIcon::Warning)});
        return;
    }
    const std::u16string qq = Utf8ToUtf16(QQ::SessionQq(read.session));
    CheckSessionOf(qq, std::move(read.session), false);
}

void LoginController::CheckSessionOf(std::u16string qq, QQ::SavedSession session, bool fromBook) {
    Need(views_.session).Show(SessionStarted{std::move(qq)});
    // The session moves into the worker. A null stop flag means this check cannot be called off.
    Start([shared = shared_, session = std::move(session), fromBook] {
        CheckOnWorker(shared, session, nullptr, fromBook);
    });
}

void LoginController::CheckOnWorker(const std::shared_ptr<Shared>& shared,
                                    const QQ::SavedSession& session,
                                    const std::shared_ptr<std::atomic<bool>>& stop, bool fromBook) {
    // A client of its own: the session's cookies only, none of a password login's.
    auto client = std::make_unique<VIDUZRequest>(shared->settings);
    UseSavedSession(*client, session);
    const SessionCheck check = CheckSession(*client);
    // When stopped, the client is not handed on and is destroyed with this function's pointer.
    shared->OnController([&](LoginController& controller) {
        if (!stop || !stop->load()) {
            controller.SessionArrived(std::move(client), check, session, fromBook);
        }
    });
}

void LoginController::SessionArrived(std::unique_ptr<VIDUZRequest> client,
                                     const SessionCheck& check, const QQ::SavedSession& session,
                                     bool fromBook) {
    SessionCheckView& view = Need(views_.session);
    SessionEnded ended;
    ended.qq = Utf8ToUtf16(QQ::SessionQq(session));
    ended.check = check;
    // A session whose number SessionNumber cannot read is refused like a bad one.
    const std::optional<int> number = SessionNumber(ended.qq);
    if (!check.good || !number) {
        LoginNotice refusal =
            Box(std::u16string(LoginText::LoginFailed),
                Format(LoginText::SessionRefused, check.message), MessageIcon::Error);
        // Only a session taken from the book, with a readable number, may fall back to its
        // remembered password. The refusal notice is then kept for later instead of shown.
        if (fromBook && number && FallBackToPassword(ended.qq, check, refusal)) {
            ended.passwordNext = true;
            view.Show(ended);
            ContinueFallback();
            return;
        }
        ended.notice = std::move(refusal);
        view.Show(ended);
        return;
    }
    view.Show(ended);
    // A limited session is only reported. The hand-over still goes ahead.
    if (check.limited) {
        views_.notices.Show(Box(std::u16string(LoginText::AlreadyLoggedInCaption),
                                std::u16string(LoginText::PlayTimeLimited),
                                MessageIcon::Information));
    }
    const auto handOver = [&] {
        HandedOver handed;
        // A refused hand-over is reported, but the session is still saved below.
        handed.accepted = HandOver(host_, client, *number);
        if (!handed.accepted) {
            views_.notices.Show(Box(std::u16string(LoginText::AlreadyLoggedInCaption),
                                    Format(LoginText::AlreadyLoggedIn, ended.qq),
                                    MessageIcon::Information));
        }
        handed.saved = true;
        if (book_) {
            Failure failure;
            handed.saved = book_->SaveSession(ended.qq, session, failure);
            if (!handed.saved) {
                views_.notices.Show(ErrorBox(failure.text));
            }
            ReadRecords();
        }
        views_.notices.Show(handed);
    };
    if (loginRunner_) {
        loginRunner_(handOver);
    } else {
        handOver();
    }
}

// As korvel-daily does with an account's saved session: a refused one is not the end while the
// record remembers a password. Only for the number the box shows from the list, and only when
// the dialog submits by itself: a password is never sent for a number the player has left.
bool LoginController::FallBackToPassword(const std::u16string& qq, const SessionCheck& check,
                                         const LoginNotice& refusal) {
    const SavedRecord* saved = FindRecord(qq);
    // Besides the conditions named above, a check that has already ended needing a captcha rules
    // out the fallback, since no one is there to type it.
    if (!autoSubmit_ || !listed_ || checked_ != qq || saved == nullptr || !saved->hash ||
        saved->hash->empty() || (checkEnded_ && CaptchaNeeded())) {
        return false;
    }
    autoLogin_ = false; // the fallback's own login takes the place of the start-up's
    fallback_ = Fallback{qq, Format(LoginText::PasswordAfterSession, check.message), refusal};
    return true;
}

void LoginController::ContinueFallback() {
    // Until the check of the fallback's number has ended, nothing happens. CheckArrived calls back
    // here once it has.
    if (!fallback_ || !checkEnded_ || checked_ != fallback_->qq) {
        return; // the check's outcome brings it here again
    }
    if (!CaptchaNeeded()) {
        Need(views_.book).Show(AutoLogin{fallback_->qq});
        return;
    }
    // A captcha is needed, so the fallback is dropped and the session's refusal is shown after
    // all.
    const LoginNotice refusal = std::move(fallback_->refusal);
    fallback_.reset();
    views_.notices.Show(refusal);
}

void LoginController::StartQr() {
    Need(views_.qr);
    Need(views_.session);
    // Any QR run already going is flagged to stop before a new one gets its own flag.
    StopQr();
    qrStop_ = std::make_shared<std::atomic<bool>>(false);
    Start([shared = shared_, stop = qrStop_] {
        // Every report goes to the controller on the UI thread, and none once stopped.
        const auto report = [&shared, &stop](const std::function<void(LoginController&)>& step) {
            shared->OnController([&](LoginController& controller) {
                if (!stop->load()) {
                    step(controller);
                }
            });
        };
        QQ::QrLoginHooks hooks;
        hooks.showCode = [&report](const std::string& png) {
            report([&png](LoginController& controller) {
                Need(controller.views_.qr).Show(QrCodeShown{png});
            });
        };
        hooks.stateChanged = [&report](QQ::QrState state) {
            if (state == QQ::QrState::Failed || state == QQ::QrState::Done) {
                return; // said with the outcome below
            }
            report([state](LoginController& controller) {
                Need(controller.views_.qr)
                    .Show(QrStateShown{state, std::u16string(QQ::QrStateText(state))});
            });
        };
        // QrLogin polls this hook to learn that StopQr was called.
        hooks.stopped = [&stop] { return stop->load(); };
        QQ::QrLogin login(shared->settings, std::move(hooks));
        const QQ::QrOutcome outcome = login.Run();
        // A stopped run reports nothing more.
        if (outcome.state == QQ::QrState::Stopped) {
            return;
        }
        const bool done = outcome.state == QQ::QrState::Done;
        report([&outcome, done](LoginController& controller) {
            QrStateShown shown{outcome.state, std::u16string(QQ::QrStateText(outcome.state))};
            if (outcome.state == QQ::QrState::Failed && !outcome.message.empty()) {
                shown.text = outcome.message;
            }
            Need(controller.views_.qr).Show(shown);
            if (done) {
                Need(controller.views_.session)
                    .Show(SessionStarted{Utf8ToUtf16(QQ::SessionQq(outcome.session))});
            }
        });
        if (done) {
            // The QR session is checked on this same worker with the same stop flag, so stopping
            // even now drops the outcome.
            CheckOnWorker(shared, outcome.session, stop);
        }
    });
}

void LoginController::StopQr() {
    if (qrStop_) {
        qrStop_->store(true);
        // Only the controller's reference is dropped. The worker keeps its own copy of the flag
        // and sees it set.
        qrStop_.reset();
    }
}

} // namespace KorvelSoft::Login
