// SPDX-License-Identifier: GPL-3.0-or-later
// The login controller's steps against the sandbox served on 127.0.0.1: the check, the captcha,
// the login with its hand-over and its record, the start-up's login by itself, "清除记录", and
// outcomes of workers that come after the controller has gone; the saved-session ways in (a
// QR-code login, a cookie import, a saved session at start-up or chosen from the list). The input
// rules and result codes are LoginFlowTest's tables; here is what the steps do with them.
#include "accounts/LoginController.h"

#include "AccountsFixture.h"
#include "platform/Text.h"
#include "session/Userdata.h"
#include "support/InProcessSandbox.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace fs = std::filesystem;
using namespace KorvelSoft::Login;
using KorvelSoft::MessageIcon;

namespace {

const std::string Abc123Hash = "FFEF6D39507DA4FFE0023D4AAD9CED80";

std::string Utf8(std::u16string_view text) {
    return KorvelSoft::Utf16ToUtf8(text);
}

// The UI thread as the test thread: a worker's step waits in a queue until the test runs it.
class QueuedUiThread : public KorvelSoft::UiThread {
public:
    bool RunAndWait(const std::function<void()>& step) override {
        if (std::this_thread::get_id() == ui_) {
            step();
            return true;
        }
        std::unique_lock<std::mutex> lock(mutex_);
        bool done = false;
        queue_.push_back({&step, &done});
        posted_.notify_all();
        ran_.wait(lock, [&done] { return done; });
        return true;
    }

    // Test thread: runs the steps that come until until() holds; false when it does not within
    // a minute.
    bool RunUntil(const std::function<bool()>& until) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
        while (!until()) {
            if (std::chrono::steady_clock::now() > deadline) {
                return false;
            }
            // A worker may end without a step: look at until() again now and then.
            std::unique_lock<std::mutex> lock(mutex_);
            if (!posted_.wait_for(lock, std::chrono::milliseconds(10),
                                  [this] { return !queue_.empty(); })) {
                continue;
            }
            const Waiting next = queue_.front();
            queue_.pop_front();
            lock.unlock();
            (*next.step)();
            lock.lock();
            *next.done = true;
            ran_.notify_all();
        }
        return true;
    }

private:
    struct Waiting {
        const std::function<void()>* step;
        bool* done;
    };
    const std::thread::id ui_ = std::this_thread::get_id();
    std::mutex mutex_;
    std::condition_variable posted_, ran_;
    std::deque<Waiting> queue_;
};

// Every outcome, in order, by kind.
class RecordingView : public LoginView {
public:
    void Show(const AccountsShown& shown) override { accounts.push_back(shown); }
    void Show(const PasswordShown& shown) override { passwords.push_back(shown.password); }
    void Show(const CheckStarted& started) override { checksStarted.push_back(started); }
    void Show(const CheckEnded& ended) override {
        checks.push_back(ended);
        if (fetchCaptcha && ended.captchaNeeded) {
            controller->FetchCaptcha();
        }
    }
    void Show(const CaptchaStarted&) override { ++captchasStarted; }
    void Show(const CaptchaEnded& ended) override { captchas.push_back(ended); }
    void Show(const AutoLogin& login) override { autoLogins.push_back(login.number); }
    void Show(const LoginEnded& ended) override { logins.push_back(ended); }
    void Show(const HandedOver& handed) override { handOvers.push_back(handed); }
    void Show(const SessionStarted& started) override { sessionsStarted.push_back(started.qq); }
    void Show(const SessionEnded& ended) override { sessionsEnded.push_back(ended); }
    void Show(const ImportRefused& refused) override { importsRefused.push_back(refused.notice); }
    void Show(const QrCodeShown& shown) override { codes.push_back(shown.png); }
    void Show(const QrStateShown& shown) override {
        qrStates.push_back(shown.state);
        qrTexts.push_back(shown.text);
        if (onQrState) {
            onQrState(shown.state);
        }
    }
    void Show(const LoginNotice& notice) override { notices.push_back(notice); }
    bool Ask(std::u16string_view question) override {
        questions.emplace_back(question);
        return answer;
    }

    LoginController* controller = nullptr;
    bool fetchCaptcha = true; // as the dialog does
    bool answer = true;
    std::vector<AccountsShown> accounts;
    std::vector<std::u16string> passwords;
    std::vector<CheckStarted> checksStarted;
    std::vector<CheckEnded> checks;
    int captchasStarted = 0;
    std::vector<CaptchaEnded> captchas;
    std::vector<std::u16string> autoLogins;
    std::vector<LoginEnded> logins;
    std::vector<HandedOver> handOvers;
    std::vector<LoginNotice> notices;
    std::vector<std::u16string> questions;
    std::vector<std::u16string> sessionsStarted;
    std::vector<SessionEnded> sessionsEnded;
    std::vector<LoginNotice> importsRefused;
    std::vector<std::string> codes;
    std::vector<KorvelSoft::QQ::QrState> qrStates;
    std::vector<std::u16string> qrTexts;
    std::function<void(KorvelSoft::QQ::QrState)> onQrState;
};

// The view of the saved-session way alone, as a terminal's driver has it.
class SessionOnlyView : public NoticeView, public SessionCheckView {
public:
    void Show(const HandedOver& handed) override { handOvers.push_back(handed); }
    void Show(const LoginNotice& notice) override { notices.push_back(notice); }
    void Show(const SessionStarted& started) override { sessionsStarted.push_back(started.qq); }
    void Show(const SessionEnded& ended) override { sessionsEnded.push_back(ended); }

    std::vector<HandedOver> handOvers;
    std::vector<LoginNotice> notices;
    std::vector<std::u16string> sessionsStarted;
    std::vector<SessionEnded> sessionsEnded;
};

// The main window as the controller sees it: the sessions it took.
class Host : public SessionHost {
public:
    bool IsLoggedIn(std::u16string_view qq) const override {
        for (const auto& session : sessions) {
            if (std::to_string(session->QQ) == Utf8(qq)) {
                return true;
            }
        }
        return false;
    }
    bool AddUser(VIDUZRequest* request, int qq) override {
        if (refuse) {
            return false;
        }
        sessions.push_back(std::make_unique<UserData>(request, qq, &view));
        return true;
    }
    void NoteLogin(int qq, std::u16string_view text) override {
        notes.push_back(std::to_string(qq) + ": " + Utf8(text));
    }
    bool refuse = false;
    std::vector<std::string> notes;
    AccountsTesting::NoView view;
    std::vector<std::unique_ptr<UserData>> sessions;
};

class Controller : public ::testing::Test {
protected:
    ~Controller() override {
        // No worker may outlive the sandbox it talks to.
        ui->RunUntil([] { return LoginController::RunningWorkers() == 0; });
    }

    // A controller over the account book in the test's folder, its workers on threads.
    std::unique_ptr<LoginController> Make() {
        auto made = std::make_unique<LoginController>(settings, host, ui, view);
        view.controller = made.get();
        EXPECT_TRUE(made->OpenBook(folder_.string()).empty());
        return made;
    }

    // Earlier logins, saved as the dialog saves them.
    void Saved(const std::vector<std::pair<std::u16string, std::string>>& accounts) {
        AccountBook book;
        book.Open(folder_.string());
        for (const auto& [qq, hash] : accounts) {
            KorvelSoft::Failure failure;
            ASSERT_TRUE(book.SaveLogin(qq, hash, !hash.empty(), failure));
        }
    }

    bool Until(const std::function<bool()>& until) { return ui->RunUntil(until); }

    // A session the sandbox's game takes, won by a QR-code login scanned and confirmed at once.
    KorvelSoft::QQ::SavedSession WinSession(const std::string& uin) {
        int polls = 0;
        KorvelSoft::QQ::QrLoginHooks hooks;
        hooks.sleep = [&](std::chrono::milliseconds) {
            ++polls;
            sandbox.Post(polls == 1 ? "/sandbox/qr?do=scan&uin=" + uin : "/sandbox/qr?do=confirm");
        };
        hooks.stopped = [&] { return polls > 5; };
        KorvelSoft::QQ::QrOutcome won = KorvelSoft::QQ::QrLogin(settings, hooks).Run();
        EXPECT_EQ(won.state, KorvelSoft::QQ::QrState::Done) << Utf8(won.message);
        return won.session;
    }

    // A saved session of the book in the test's folder, as a login with it saves it.
    void SavedSession(std::u16string_view qq, const KorvelSoft::QQ::SavedSession& session) {
        AccountBook book;
        book.Open(folder_.string());
        KorvelSoft::Failure failure;
        ASSERT_TRUE(book.SaveSession(qq, session, failure));
    }

    InProcessSandbox sandbox;
    const KorvelSoft::Settings settings = [this] {
        KorvelSoft::Settings made = sandbox.Settings();
        made.expiredRetryDelayMs = 5;
        return made;
    }();
    std::shared_ptr<QueuedUiThread> ui = std::make_shared<QueuedUiThread>();
    RecordingView view;
    Host host;
    AccountsTesting::TempFolder temp_;
    const fs::path folder_ = temp_.path;
};

} // namespace

TEST_F(Controller, CheckWithoutCaptchaThenLoginHandsTheClientOverAndRecordsTheAccount) {
    auto controller = Make();
    controller->Check(u"10001");
    ASSERT_EQ(view.checksStarted.size(), 1u);
    EXPECT_TRUE(view.checksStarted[0].requesting);
    ASSERT_TRUE(Until([&] { return !view.checks.empty(); }));
    EXPECT_FALSE(view.checks[0].captchaNeeded);
    EXPECT_FALSE(view.checks[0].failure);
    EXPECT_FALSE(controller->CaptchaNeeded());
    EXPECT_EQ(view.captchasStarted, 0);

    // The number checked already is not checked again.
    controller->Check(u"10001");
    EXPECT_EQ(view.checksStarted.size(), 1u);

    controller->Login({u"10001", u"abc123", u"", true, {}});
    ASSERT_EQ(view.logins.size(), 1u);
    EXPECT_TRUE(view.logins[0].reply.LoggedIn());
    EXPECT_FALSE(view.logins[0].notice);
    ASSERT_EQ(view.handOvers.size(), 1u);
    EXPECT_TRUE(view.handOvers[0].accepted);
    EXPECT_TRUE(view.handOvers[0].saved);
    EXPECT_TRUE(view.notices.empty());

    // The session the host took carries the login's cookies to the game.
    ASSERT_EQ(host.sessions.size(), 1u);
    host.sessions[0]->Visit();
    EXPECT_FALSE(host.sessions[0]->IsExpired());
    EXPECT_TRUE(host.sessions[0]->UserInfo);

    // Recorded with its hash, which the file keeps protected, never in the clear.
    AccountBook book;
    book.Open(folder_.string());
    EXPECT_EQ(book.RememberedHash(u"10001"), Abc123Hash);
    EXPECT_EQ(book.Text().find(Abc123Hash), std::string::npos);
}

TEST_F(Controller, CaptchaIsFetchedForTheCheckedNumberAndTheTypedCodeLogsIn) {
    auto controller = Make();
    controller->Check(u"10003");
    ASSERT_TRUE(Until([&] { return !view.captchas.empty(); }));
    ASSERT_EQ(view.checks.size(), 1u);
    EXPECT_TRUE(view.checks[0].captchaNeeded);
    EXPECT_EQ(view.captchasStarted, 1);
    ASSERT_TRUE(view.captchas[0].image);
    EXPECT_EQ(view.captchas[0].image->width, 130);
    EXPECT_EQ(view.captchas[0].jpeg.substr(0, 2), "\xFF\xD8");

    // A wrong code is the service's "4": the captcha box gets the focus, nothing is handed over.
    controller->Login({u"10003", u"captcha1", u"0000", true, {}});
    ASSERT_EQ(view.logins.size(), 1u);
    ASSERT_TRUE(view.logins[0].notice);
    EXPECT_EQ(view.logins[0].notice->field, LoginField::Captcha);
    EXPECT_TRUE(host.sessions.empty());

    // The dialog checks again after a refusal; the new picture's code logs in.
    view.captchas.clear();
    controller->CheckAgain(u"10003");
    ASSERT_TRUE(Until([&] { return !view.captchas.empty(); }));
    const std::u16string code =
        KorvelSoft::Utf8ToUtf16(sandbox.State(10003)["verifycode"].asString());
    controller->Login({u"10003", u"captcha1", code, true, {}});
    ASSERT_EQ(view.logins.size(), 2u);
    EXPECT_TRUE(view.logins[1].reply.LoggedIn());
    EXPECT_EQ(host.sessions.size(), 1u);
}

TEST_F(Controller, RefusedInputSendsNothing) {
    auto controller = Make();
    controller->Check(u"10001");
    ASSERT_TRUE(Until([&] { return !view.checks.empty(); }));
    controller->Login({u"10001", u"", u"", true, {}});
    ASSERT_EQ(view.notices.size(), 1u);
    EXPECT_EQ(view.notices[0].field, LoginField::Password);
    EXPECT_TRUE(view.logins.empty());
    EXPECT_FALSE(sandbox.State(10001)["loggedIn"].asBool());
}

TEST_F(Controller, HostThatRefusesTheClientIsToldAndTheAccountIsStillRecorded) {
    host.refuse = true;
    auto controller = Make();
    controller->Check(u"10001");
    ASSERT_TRUE(Until([&] { return !view.checks.empty(); }));
    controller->Login({u"10001", u"abc123", u"", false, {}});
    ASSERT_EQ(view.notices.size(), 1u);
    EXPECT_EQ(Utf8(view.notices[0].text), "帐号10001已经登陆！");
    EXPECT_EQ(Utf8(view.notices[0].caption), "提示");
    EXPECT_EQ(view.notices[0].icon, MessageIcon::Information);
    ASSERT_EQ(view.handOvers.size(), 1u);
    EXPECT_FALSE(view.handOvers[0].accepted);
    EXPECT_TRUE(view.handOvers[0].saved);
    AccountBook book;
    book.Open(folder_.string());
    EXPECT_EQ(book.AccountNumbers(), std::vector<std::u16string>{u"10001"});
    EXPECT_FALSE(book.RememberedHash(u"10001")); // "记住用户密码" cleared
}

TEST_F(Controller, StartUpOffersTheLastLoginAndLogsItInByItselfOnce) {
    Saved({{u"10002", ""}, {u"10001", Abc123Hash}});
    for (const bool autoSubmit : {true, false}) {
        SCOPED_TRACE(autoSubmit);
        view = {};
        auto controller = Make();
        controller->SetAutoSubmit(autoSubmit);
        controller->Open(true);
        ASSERT_EQ(view.accounts.size(), 1u);
        EXPECT_EQ(view.accounts[0].offered, (std::vector<std::u16string>{u"10002", u"10001"}));
        EXPECT_EQ(view.accounts[0].number, u"10001");
        EXPECT_EQ(Utf8(view.accounts[0].password.value_or(u"")), Abc123Hash);
        ASSERT_TRUE(Until([&] { return !view.checks.empty(); }));
        EXPECT_EQ(view.autoLogins.size(), autoSubmit ? 1u : 0u);

        // Once: a check after a refused login does not log in again by itself.
        controller->CheckAgain(u"10001");
        ASSERT_TRUE(Until([&] { return view.checks.size() == 2; }));
        EXPECT_EQ(view.autoLogins.size(), autoSubmit ? 1u : 0u);
    }

    // A last login without a remembered password waits for one to be typed.
    Saved({{u"10002", ""}});
    view = {};
    auto controller = Make();
    controller->SetAutoSubmit(true);
    controller->Open(true);
    ASSERT_EQ(view.accounts.size(), 1u);
    EXPECT_EQ(view.accounts[0].number, u"10002");
    EXPECT_EQ(view.accounts[0].password, std::u16string());
    ASSERT_TRUE(Until([&] { return !view.checks.empty(); }));
    EXPECT_FALSE(view.checks[0].captchaNeeded);
    EXPECT_TRUE(view.autoLogins.empty());
}

TEST_F(Controller, MenuOffersTheFirstAccountAndWaitsForThePlayer) {
    const std::string letmeinHash = *KorvelSoft::QQ::StoredPasswordHash(u"letmein");
    Saved({{u"10002", letmeinHash}, {u"10001", ""}});
    auto controller = Make();
    controller->Open(false);
    ASSERT_EQ(view.accounts.size(), 1u);
    EXPECT_EQ(view.accounts[0].number, u"10002");
    const std::u16string shown = view.accounts[0].password.value_or(u"-");
    EXPECT_EQ(Utf8(shown), letmeinHash);
    ASSERT_TRUE(Until([&] { return !view.checks.empty(); }));
    EXPECT_TRUE(view.autoLogins.empty());

    // A password typed over the list entry's hash is hashed: 10002's password is not abc123.
    controller->Login({u"10002", u"abc123", u"", true, {}});
    ASSERT_EQ(view.logins.size(), 1u);
    EXPECT_EQ(view.logins[0].reply.resultCode, u"3");
    EXPECT_EQ(view.logins[0].notice->field, LoginField::Password);

    // The entry's saved hash in the password box goes out as it is.
    controller->CheckAgain(u"10002");
    ASSERT_TRUE(Until([&] { return view.checks.size() == 2; }));
    controller->Login({u"10002", shown, u"", true, {}});
    ASSERT_EQ(view.logins.size(), 2u);
    EXPECT_TRUE(view.logins[1].reply.LoggedIn()) << Utf8(view.logins[1].reply.resultCode);
    EXPECT_EQ(view.handOvers.size(), 1u);
}

TEST_F(Controller, ForgetAsksThenForgetsTheNumberShownOrEveryRecord) {
    Saved({{u"10001", Abc123Hash}, {u"10002", ""}});
    auto controller = Make();
    controller->Open(false);
    view.accounts.clear();

    // No, for the number shown or for every record: nothing changes.
    view.answer = false;
    controller->Forget(u"10001", KorvelSoft::Utf8ToUtf16(Abc123Hash));
    controller->Forget(u"10009", u"typed");
    EXPECT_TRUE(view.accounts.empty());
    ASSERT_EQ(view.questions.size(), 2u);
    EXPECT_EQ(Utf8(view.questions[0]), "确定要清除QQ号码10001的保存记录（号码和记住的密码）吗？");
    EXPECT_EQ(Utf8(view.questions[1]), "QQ号码10009没有保存的记录。要清除全部2个保存的记录吗？");
    {
        AccountBook book;
        book.Open(folder_.string());
        EXPECT_EQ(book.AccountNumbers(), (std::vector<std::u16string>{u"10001", u"10002"}));
    }

    view.answer = true;
    controller->Forget(u"10001", KorvelSoft::Utf8ToUtf16(Abc123Hash));
    ASSERT_EQ(view.accounts.size(), 1u);
    EXPECT_EQ(view.accounts[0].offered, std::vector<std::u16string>{u"10002"});
    EXPECT_EQ(view.accounts[0].number, u"10001");
    EXPECT_EQ(view.accounts[0].password, std::u16string()); // the box showed a forgotten hash

    controller->Forget(u"", u"typed");
    ASSERT_EQ(view.accounts.size(), 2u);
    EXPECT_TRUE(view.accounts[1].offered.empty());
    EXPECT_FALSE(view.accounts[1].password); // a typed password stays
    ASSERT_EQ(view.questions.size(), 4u);
    EXPECT_EQ(Utf8(view.questions[3]), "要清除全部1个保存的记录吗？");

    controller->Forget(u"", u"");
    ASSERT_EQ(view.notices.size(), 1u);
    EXPECT_EQ(Utf8(view.notices[0].text), "没有保存的记录。");
    EXPECT_EQ(Utf8(view.notices[0].caption), "清除记录");
    EXPECT_EQ(view.notices[0].icon, MessageIcon::Information);
    EXPECT_EQ(view.questions.size(), 4u); // nothing asked
}

TEST_F(Controller, OutcomesOfWorkersAfterTheControllerHasGoneAreDropped) {
    auto controller = Make();
    controller->Check(u"10003"); // a check, then a captcha fetch
    controller.reset();
    EXPECT_TRUE(Until([] { return LoginController::RunningWorkers() == 0; }));
    EXPECT_TRUE(view.checks.empty());
    EXPECT_TRUE(view.captchas.empty());
}

TEST_F(Controller, OutcomesOfANumberNoLongerCheckedAreDropped) {
    auto controller = Make();
    controller->Check(u"1234"); // not sent: a captcha is fetched at once
    ASSERT_TRUE(Until([&] { return view.captchasStarted == 1; }));
    controller->Check(u"10001"); // before the picture of 1234 has come
    ASSERT_TRUE(
        Until([&] { return view.checks.size() == 2 && LoginController::RunningWorkers() == 0; }));
    EXPECT_TRUE(view.captchas.empty());
    EXPECT_FALSE(view.checks[1].captchaNeeded);
    EXPECT_FALSE(controller->CaptchaNeeded());
}

// ---- The saved-session ways in ------------------------------------------------------------------

TEST_F(Controller, QrLoginScannedAndConfirmedHandsOverAndKeepsTheSessionBesideTheHash) {
    using KorvelSoft::QQ::QrState;
    Saved({{u"10001", Abc123Hash}});
    auto controller = Make();
    view.onQrState = [this](QrState state) {
        if (state == QrState::Waiting) {
            sandbox.Post("/sandbox/qr?do=scan&uin=10001");
        } else if (state == QrState::Scanned) {
            sandbox.Post("/sandbox/qr?do=confirm");
        }
    };
    controller->StartQr();
    ASSERT_TRUE(Until([&] { return !view.handOvers.empty(); }));
    EXPECT_EQ(view.qrStates,
              (std::vector<QrState>{QrState::Waiting, QrState::Scanned, QrState::Done}));
    EXPECT_EQ(Utf8(view.qrTexts[1]), "已扫描，请在手机上确认");
    EXPECT_EQ(Utf8(view.qrTexts[2]), "登陆成功");
    ASSERT_EQ(view.codes.size(), 1u);
    EXPECT_EQ(view.codes[0].substr(0, 4), "\x89PNG");
    EXPECT_EQ(view.sessionsStarted, std::vector<std::u16string>{u"10001"});
    ASSERT_EQ(view.sessionsEnded.size(), 1u);
    EXPECT_TRUE(view.sessionsEnded[0].check.good);
    EXPECT_TRUE(view.handOvers[0].accepted);
    EXPECT_TRUE(view.handOvers[0].saved);

    // The session the host took reads the player info with the saved session's cookies.
    ASSERT_EQ(host.sessions.size(), 1u);
    host.sessions[0]->Visit();
    EXPECT_TRUE(host.sessions[0]->UserInfo);

    // The record keeps its remembered hash; the last login names it with that hash still.
    AccountBook book;
    book.Open(folder_.string());
    EXPECT_FALSE(book.SavedSessionOf(u"10001").Empty());
    EXPECT_EQ(book.RememberedHash(u"10001"), Abc123Hash);
    EXPECT_EQ(std::string(book.LastLogin.attribute("QQ").value()), "10001");
    EXPECT_EQ(book.StoredHash(book.LastLogin), Abc123Hash);
    EXPECT_TRUE(controller->HasSession(u"10001"));
}

TEST_F(Controller, StoppedQrLoginEndsAndSaysNothingMore) {
    auto controller = Make();
    controller->StartQr();
    ASSERT_TRUE(Until([&] { return !view.codes.empty(); }));
    controller->StopQr();
    const std::size_t states = view.qrStates.size();
    ASSERT_TRUE(Until([] { return LoginController::RunningWorkers() == 0; }));
    EXPECT_EQ(view.qrStates.size(), states);
    EXPECT_TRUE(view.handOvers.empty());
}

TEST_F(Controller, CookieImportChecksThenSavesOrSaysWhy) {
    const KorvelSoft::QQ::SavedSession won = WinSession("10001");
    const std::string token = won.Value("accessToken");
    ASSERT_FALSE(token.empty());
    const std::string pasted = "Cookie: " + KorvelSoft::QQ::SessionText(won) + "; pgv_pvid=1\n";

    struct Case {
        const char* name;
        std::string text;
        bool expire;         // the game no longer takes the session
        const char* refused; // ImportRefused's text, or none
        bool handedOver;
    };
    const std::vector<Case> cases = {
        {"missing token", "openId=" + won.Value("openId") + "; newuin=10001", false,
         "缺少 accessToken", false},
        {"good", pasted, false, nullptr, true},
        {"expired", pasted, true, nullptr, false},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        view = {};
        host.sessions.clear();
        if (test.expire) {
            ASSERT_EQ(sandbox.Post("/sandbox/expire-session?uin=10001"), 200);
        }
        auto controller = Make();
        controller->ImportCookies(test.text);
        if (test.refused != nullptr) {
            ASSERT_EQ(view.importsRefused.size(), 1u);
            EXPECT_EQ(Utf8(view.importsRefused[0].text), test.refused);
            EXPECT_TRUE(view.sessionsStarted.empty());
            continue;
        }
        ASSERT_TRUE(Until([&] { return !view.sessionsEnded.empty(); }));
        const SessionEnded& ended = view.sessionsEnded[0];
        EXPECT_EQ(ended.qq, u"10001");
        EXPECT_EQ(ended.check.good, test.handedOver);
        ASSERT_TRUE(Until([&] { return LoginController::RunningWorkers() == 0; }));
        EXPECT_EQ(view.handOvers.size(), test.handedOver ? 1u : 0u);
        EXPECT_EQ(host.sessions.size(), test.handedOver ? 1u : 0u);
        if (!test.handedOver) {
            ASSERT_TRUE(ended.notice);
            EXPECT_EQ(Utf8(ended.notice->text).find(token), std::string::npos);
        }
    }
    // Only the good import was kept; the file holds no cookie value in the clear.
    AccountBook book;
    book.Open(folder_.string());
    EXPECT_EQ(KorvelSoft::QQ::SessionText(book.SavedSessionOf(u"10001")),
              KorvelSoft::QQ::SessionText(won));
    EXPECT_EQ(book.Text().find(token), std::string::npos);
}

TEST_F(Controller, NewSessionReplacesTheOldAndKeepsTheRest) {
    Saved({{u"10002", ""}, {u"10001", Abc123Hash}});
    const KorvelSoft::QQ::SavedSession first = WinSession("10001");
    SavedSession(u"10001", first);
    const KorvelSoft::QQ::SavedSession second = WinSession("10001");
    auto controller = Make();
    controller->ImportCookies(KorvelSoft::QQ::SessionText(second));
    ASSERT_TRUE(Until([&] { return !view.handOvers.empty(); }));

    AccountBook book;
    book.Open(folder_.string());
    EXPECT_EQ(book.AccountNumbers(), (std::vector<std::u16string>{u"10002", u"10001"}));
    EXPECT_EQ(KorvelSoft::QQ::SessionText(book.SavedSessionOf(u"10001")),
              KorvelSoft::QQ::SessionText(second));
    EXPECT_EQ(book.RememberedHash(u"10001"), Abc123Hash);
}

TEST_F(Controller, SavedSessionLogsInByItselfAtStartUpOrWhenChosen) {
    Saved({{u"10002", ""}});
    SavedSession(u"10001", WinSession("10001")); // no password was ever saved for it
    struct Case {
        const char* name;
        bool startUp;
        bool autoSubmit;
        bool loggedIn;
    };
    for (const Case& test :
         {Case{"start-up", true, true, true}, Case{"start-up, no auto-submit", true, false, false},
          Case{"menu", false, true, false}}) {
        SCOPED_TRACE(test.name);
        view = {};
        host.sessions.clear();
        auto controller = Make();
        controller->SetAutoSubmit(test.autoSubmit);
        controller->Open(test.startUp);
        ASSERT_EQ(view.accounts.size(), 1u);
        EXPECT_EQ(view.accounts[0].offered, (std::vector<std::u16string>{u"10002", u"10001"}));
        ASSERT_TRUE(Until([&] { return LoginController::RunningWorkers() == 0; }));
        EXPECT_EQ(view.handOvers.size(), test.loggedIn ? 1u : 0u);
        EXPECT_TRUE(view.logins.empty()); // no password login was sent
    }

    // Chosen from the list, it logs in with its session.
    view = {};
    host.sessions.clear();
    auto controller = Make();
    controller->Open(false);
    controller->Choose(u"10001");
    ASSERT_TRUE(Until([&] { return !view.handOvers.empty(); }));
    ASSERT_EQ(host.sessions.size(), 1u);
    EXPECT_EQ(host.sessions[0]->QQ, 10001);
}

// A saved session the game refused, at start-up or chosen from the list: an account that
// remembers its password logs in with it by itself (when the dialog submits by itself), and its
// work log says why; otherwise the refusal is said and no password is sent.
TEST_F(Controller, RefusedSavedSessionFallsBackToTheRememberedPassword) {
    const std::string captchaHash = *KorvelSoft::QQ::StoredPasswordHash(u"captcha1");
    struct Case {
        const char* name;
        std::u16string qq;
        std::string hash; // remembered with the account, or empty
        bool autoSubmit;
        bool startUp;  // else the menu's dialog, the number chosen from its list
        bool loggedIn; // by the remembered password, noted in the work log
    };
    const std::vector<Case> cases = {
        {"remembered password", u"10001", Abc123Hash, true, true, true},
        {"chosen, remembered password", u"10001", Abc123Hash, true, false, true},
        {"no remembered password", u"10001", "", true, true, false},
        {"chosen, no auto-submit", u"10001", Abc123Hash, false, false, false},
        {"captcha asked", u"10003", captchaHash, true, true, false},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        ASSERT_EQ(sandbox.Post("/sandbox/reset"), 200);
        fs::remove_all(folder_ / "Config");
        Saved({{test.qq, test.hash}});
        SavedSession(test.qq, WinSession(Utf8(test.qq)));
        ASSERT_EQ(sandbox.Post("/sandbox/expire-session?uin=" + Utf8(test.qq)), 200);
        view = {};
        host.sessions.clear();
        host.notes.clear();
        auto controller = Make();
        controller->SetAutoSubmit(test.autoSubmit);
        controller->Open(test.startUp);
        if (!test.startUp) {
            controller->Choose(test.qq);
        }
        ASSERT_TRUE(Until([&] {
            return !view.sessionsEnded.empty() && !view.checks.empty() &&
                   LoginController::RunningWorkers() == 0;
        }));
        ASSERT_EQ(view.sessionsEnded.size(), 1u);
        EXPECT_FALSE(view.sessionsEnded[0].check.good);
        if (!test.loggedIn) {
            // The refusal is said once, with the session's end or (when the captcha was not
            // known yet) after the check, and the player decides.
            EXPECT_TRUE(view.autoLogins.empty());
            std::vector<LoginNotice> said = view.notices;
            if (view.sessionsEnded[0].notice) {
                said.push_back(*view.sessionsEnded[0].notice);
            }
            ASSERT_EQ(said.size(), 1u);
            EXPECT_EQ(Utf8(said[0].text),
                      "保存的登陆已失效，请重新扫码或导入Cookie：登陆校验失败，请重新登陆");
            EXPECT_TRUE(host.sessions.empty());
            continue;
        }
        EXPECT_TRUE(view.sessionsEnded[0].passwordNext);
        EXPECT_FALSE(view.sessionsEnded[0].notice);
        // The dialog presses its button for the AutoLogin, with the hash its password box shows.
        EXPECT_TRUE(view.notices.empty());
        ASSERT_EQ(view.autoLogins, std::vector<std::u16string>{test.qq});
        controller->Login({test.qq, KorvelSoft::Utf8ToUtf16(test.hash), u"", true, {}});
        ASSERT_EQ(host.sessions.size(), 1u);
        EXPECT_EQ(host.notes,
                  std::vector<std::string>{
                      "10001: 保存的登陆已失效（登陆校验失败，请重新登陆），已改用记住的"
                      "密码登陆；重新扫码或导入Cookie可再保存登陆"});
        // Said once: the next login of the account is a login like any other.
        controller->CheckAgain(test.qq);
        ASSERT_TRUE(Until([&] { return view.checks.size() == 2; }));
        controller->Login({test.qq, KorvelSoft::Utf8ToUtf16(test.hash), u"", true, {}});
        EXPECT_EQ(host.notes.size(), 1u);
    }
}

TEST_F(Controller, ForgetTakesTheSavedSessionsWithTheRecords) {
    SavedSession(u"10001", WinSession("10001"));
    SavedSession(u"10003", WinSession("10003"));
    auto controller = Make();
    controller->Open(false);
    controller->Forget(u"10001", u"");
    AccountBook book;
    book.Open(folder_.string());
    EXPECT_TRUE(book.SavedSessionOf(u"10001").Empty());
    EXPECT_FALSE(book.SavedSessionOf(u"10003").Empty());
    EXPECT_FALSE(controller->HasSession(u"10001"));

    controller->Forget(u"", u"");
    book.Open(folder_.string());
    EXPECT_TRUE(book.SavedSessionOf(u"10003").Empty());
    EXPECT_EQ(book.Text().find("SES"), std::string::npos);
}

TEST_F(Controller, WayWithoutItsViewIsRefusedBeforeAnythingIsSent) {
    const KorvelSoft::QQ::SavedSession won = WinSession("10001");
    SessionOnlyView only;
    LoginController controller(settings, host, ui, only);
    EXPECT_TRUE(controller.OpenBook(folder_.string()).empty());
    const std::pair<const char*, std::function<void()>> others[] = {
        {"open", [&] { controller.Open(true); }},
        {"choose", [&] { controller.Choose(u"10001"); }},
        {"forget", [&] { controller.Forget(u"10001", u""); }},
        {"check", [&] { controller.Check(u"10001"); }},
        {"captcha", [&] { controller.FetchCaptcha(); }},
        {"login",
         [&] {
             controller.Login({u"10001", u"abc123", u"", true, {}});
         }},
        {"import",
         [&] { controller.ImportCookies("Cookie: " + KorvelSoft::QQ::SessionText(won)); }},
        {"qr", [&] { controller.StartQr(); }},
    };
    for (const auto& [name, call] : others) {
        SCOPED_TRACE(name);
        EXPECT_THROW(call(), std::logic_error);
    }
    EXPECT_EQ(LoginController::RunningWorkers(), 0);
    EXPECT_TRUE(only.notices.empty());
    EXPECT_TRUE(only.sessionsStarted.empty());

    // Its own way goes through.
    controller.LoginWithSession(won);
    ASSERT_TRUE(Until([&] { return !only.sessionsEnded.empty(); }));
    EXPECT_TRUE(only.sessionsEnded[0].check.good);
    EXPECT_EQ(only.sessionsStarted, std::vector<std::u16string>{u"10001"});
    ASSERT_EQ(only.handOvers.size(), 1u);
    EXPECT_TRUE(only.handOvers[0].accepted);
    EXPECT_EQ(host.sessions.size(), 1u);
}
