// SPDX-License-Identifier: GPL-3.0-or-later
// Logging a saved session in without a window: the session's check with the game on a client of
// its own that carries the session's cookies and no others.
#include "accounts/LoginFlow.h"
#include "accounts/LoginText.h"
#include "client/SessionCheck.h"
#include "platform/Text.h"

namespace KorvelSoft::Login {

LoginResult LoginWithSavedSession(const Settings& settings, const QQ::SavedSession& session) {
    LoginResult result;
    const std::optional<int> number = SessionNumber(Utf8ToUtf16(QQ::SessionQq(session)));
    if (!number) {
        result.message = std::u16string(LoginText::NoSessionNumber);
        return result;
    }
    result.number = *number;
    auto client = std::make_unique<VIDUZRequest>(settings);
    UseSavedSession(*client, session);
    const SessionCheck check = CheckSession(*client);
    if (!check.good) {
        result.message = check.message;
        result.sessionRefused = check.replied;
        return result;
    }
    if (check.limited) {
        result.message = std::u16string(LoginText::PlayTimeLimited);
    }
    result.status = LoginStatus::LoggedIn;
    result.client = std::move(client);
    return result;
}

} // namespace KorvelSoft::Login
