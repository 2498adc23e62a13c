// SPDX-License-Identifier: GPL-3.0-or-later
// A saved session won from the sandbox by a QR-code login that the account's phone scans and
// confirms at once: the cookies a player would copy from the browser after logging in there.
#pragma once

#include "qq/QrLogin.h"

#include <chrono>
#include <functional>
#include <string>

namespace KorvelSoft::Testing {

// post sends a sandbox switch ("/sandbox/qr?do=scan&uin=10001"). Empty when the login failed.
inline QQ::SavedSession WinQrSession(const Settings& settings,
                                     const std::function<void(const std::string&)>& post,
                                     const std::string& uin) {
    int polls = 0;
    QQ::QrLoginHooks hooks;
    // No pause between the polls: the phone acts in between instead.
    hooks.sleep = [&](std::chrono::milliseconds) {
        ++polls;
        post(polls == 1 ? "/sandbox/qr?do=scan&uin=" + uin : "/sandbox/qr?do=confirm");
    };
    hooks.stopped = [&] { return polls > 5; };
    QQ::QrOutcome won = QQ::QrLogin(settings, std::move(hooks)).Run();
    return won.state == QQ::QrState::Done ? won.session : QQ::SavedSession{};
}

} // namespace KorvelSoft::Testing
