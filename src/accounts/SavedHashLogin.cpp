// SPDX-License-Identifier: GPL-3.0-or-later
// Logging an account in with its saved hash, without a window: the login controller's steps
// run at once on the calling thread, and their outcomes decide what comes next.
#include "accounts/LoginController.h"

#include "accounts/KeepClient.h"
#include "platform/Text.h"
#include "session/Userdata.h"

namespace KorvelSoft::Login {

namespace {

// Builds a Failed result carrying the message; number stays 0 when the QQ text could not be read
// as a session number.
LoginResult Failed(std::u16string text, int number = 0) {
    LoginResult result;
    result.status = LoginStatus::Failed;
    result.message = std::move(text);
    result.number = number;
    return result;
}

// Keeps the last outcome of each kind, as a terminal driver reads them.
class Outcomes : public NoticeView, public PasswordView {
public:
    // Each Show overwrites its field, so only the last outcome of each kind is kept; starts and
    // hand-overs are ignored.
    void Show(const HandedOver&) override {}
    void Show(const LoginNotice& shown) override { notice = shown; }
    void Show(const CheckStarted&) override {}
    void Show(const CheckEnded& ended) override { check = ended; }
    void Show(const CaptchaStarted&) override {}
    void Show(const CaptchaEnded& ended) override { captcha = ended; }
    void Show(const LoginEnded& ended) override { login = ended; }

    std::optional<CheckEnded> check;
    std::optional<CaptchaEnded> captcha;
    std::optional<LoginEnded> login;
    std::optional<LoginNotice> notice;
};

} // namespace

// Runs a LoginController with inline workers and a KeepClient host, so each step has ended when
// its call returns and its outcome can be read from seen.
LoginResult LoginWithSavedHash(const Settings& settings, std::u16string_view qq,
                               const std::string& hash, const CaptchaReader& readCode) {
    const std::optional<int> number = SessionNumber(qq);
    // An empty text gives NoNumber and any other unreadable text gives BadNumber, both with number
    // 0.
    if (qq.empty() || !number) {
        return Failed(std::u16string(qq.empty() ? LoginText::NoNumber : LoginText::BadNumber));
    }
    if (hash.empty()) {
        return Failed(std::u16string(LoginText::NoPassword), *number);
    }
    KeepClient host;
    Outcomes seen;
    LoginController controller(settings, host, std::make_shared<InlineUiThread>(), seen,
                               LoginController::Workers::Inline);

    controller.Check(qq);
    // A text of 4 characters or fewer is sent no check, so it passes without a reply; "12345"
    // needs one. No check outcome at all fails with an empty message.
    if (!seen.check || (NeedsCheck(qq) && !seen.check->replied)) {
        return Failed(seen.check ? During(LoginText::DoingCheck, seen.check->failure).text
                                 : std::u16string(),
                      *number);
    }
    // The password is the hash's own text beside the stored hash, as a saved account fills the
    // dialog's form.
    LoginInput input{std::u16string(qq), HashText(hash), {}, false, hash};
    if (controller.CaptchaNeeded()) {
        LoginResult needs;
        needs.status = LoginStatus::NeedsCaptcha;
        needs.message = LoginText::NeedsCaptcha;
        needs.number = *number;
        // Without a reader, NeedsCaptcha comes back before any captcha request is sent.
        if (!readCode) {
            return needs;
        }
        controller.FetchCaptcha();
        if (!seen.captcha || !seen.captcha->image) {
            return Failed(seen.captcha ? During(LoginText::DoingCaptcha, seen.captcha->failure).text
                                       : std::u16string(),
                          *number);
        }
        // CaptchaImage owns its decoded image through a unique_ptr, so the reader gets a fresh
        // copy and seen keeps its own.
        CaptchaImage shown;
        shown.jpeg = seen.captcha->jpeg;
        shown.image = std::make_unique<QQ::Image>(*seen.captcha->image);
        // A reader returning none gives up, with NeedsCaptcha.
        std::optional<std::u16string> typed = readCode(shown);
        if (!typed) {
            return needs;
        }
        input.typedCode = std::move(*typed);
    }

    controller.Login(input);
    // No login outcome means the input was refused before sending; the last notice, if any, gives
    // the reason.
    if (!seen.login) {
        return Failed(seen.notice ? seen.notice->text : std::u16string(), *number);
    }
    const LoginReply& reply = seen.login->reply;
    if (!reply.replied) {
        return Failed(During(LoginText::DoingLogin, reply.failure).text, *number);
    }
    LoginResult result;
    result.number = *number;
    result.resultCode = reply.resultCode;
    // A code other than "0" leaves the default Failed status, with the code and its message.
    if (!reply.LoggedIn()) {
        result.message = QQ::LoginResultMessage(reply.resultCode);
        return result;
    }
    result.status = LoginStatus::LoggedIn;
    result.client = std::move(host.client);
    return result;
}

LoginResult Relogin(UserData& session, const Settings& settings, const std::string& hash,
                    const CaptchaReader& readCode) {
    // The session's number is sent as its decimal text.
    LoginResult result =
        LoginWithSavedHash(settings, Utf8ToUtf16(std::to_string(session.QQ)), hash, readCode);
    if (result.status == LoginStatus::LoggedIn) {
        // The session takes ownership, leaving the result's client empty.
        session.ReplaceRequest(result.client.release());
    }
    return result;
}

} // namespace KorvelSoft::Login
