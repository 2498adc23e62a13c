// SPDX-License-Identifier: GPL-3.0-or-later
// The program's fixed settings as one value: main builds it from the build-time settings and
// hands it down, so that a test can point every address at a server of its own.
#pragma once

#include <string>
#include <vector>

namespace KorvelSoft {

struct Settings {
    std::string gameServer;    // scheme and host, no trailing "/"
    std::string loginServer;   // scheme and host
    std::string captchaServer; // scheme and host
    std::string loginReturn;   // full address, sent percent-encoded as the login's u1
    // The QR-code login's three services: scheme and host each, no trailing "/".
    std::string ptloginServer;
    std::string connectServer;
    std::string wapServer;
    std::string forumAddress;
    std::string helpPageAddress;
    std::vector<std::string> updateNoticeAddresses; // in the order they are tried
    std::string updaterPublisher;
    std::string updaterTrustAnchors; // PEM file path
    long connectTimeoutMs = 0;
    long transferTimeoutMs = 0;
    long maxBodyBytes = 0;
    // The longest the window's construction waits for the update check; a check still running
    // then goes on beside the window.
    long startupUpdateBudgetMs = 3000;
    // The pauses before a game command answered "busy" is sent again, one per further try.
    std::vector<long> busyRetryDelaysMs{500, 1000};
    // The pause before a game command answered "login expired" is sent once more.
    long expiredRetryDelayMs = 1000;
    // PEM file of the certificate authorities a TLS server must chain to; empty for the system's
    // store, as the program uses. Tests name their own authority here.
    std::string tlsAuthorities;

    // The values the program was built with.
    static Settings FromBuild();

    // These settings with the login, captcha, game and QR-code login services all at one server
    // ("scheme://host" or with a port), as the sandbox serves them; the login returns to a page
    // there.
    Settings AtServer(const std::string& server) const;
};

} // namespace KorvelSoft
