// SPDX-License-Identifier: GPL-3.0-or-later
// Logging a saved session in without a window: the login controller's session check runs at
// once on the calling thread, as the dialog's runs on a worker, on a client of its own that
// carries the session's cookies and no others.
#include "accounts/LoginController.h"

#include "accounts/KeepClient.h"
#include "accounts/LoginText.h"
#include "platform/Text.h"

namespace KorvelSoft::Login {

namespace {

// Keeps the session check's outcome, as a terminal driver reads it.
class SessionOutcome : public NoticeView, public SessionCheckView {
public:
    void Show(const HandedOver&) override {}
    void Show(const LoginNotice&) override {}
    void Show(const SessionStarted&) override {}
    void Show(const SessionEnded& shown) override { ended = shown; }

    std::optional<SessionEnded> ended;
};

} // namespace

LoginResult LoginWithSavedSession(const Settings& settings, const QQ::SavedSession& session) {
    LoginResult result;
    // Without a number the session cannot become one of the game's: nothing is sent.
    const std::optional<int> number = SessionNumber(Utf8ToUtf16(QQ::SessionQq(session)));
    if (!number) {
        result.message = std::u16string(LoginText::NoSessionNumber);
        return result;
    }
    result.number = *number;
    KeepClient host;
    SessionOutcome seen;
    LoginController controller(settings, host, std::make_shared<InlineUiThread>(), seen,
                               LoginController::Workers::Inline);
    controller.LoginWithSession(session);
    if (!seen.ended) {
        return result;
    }
    const SessionCheck& check = seen.ended->check;
    if (!check.good || !host.client) {
        result.message = check.message;
        result.sessionRefused = check.replied;
        return result;
    }
    if (check.limited) {
        result.message = std::u16string(LoginText::PlayTimeLimited);
    }
    result.status = LoginStatus::LoggedIn;
    result.client = std::move(host.client);
    return result;
}

} // namespace KorvelSoft::Login
