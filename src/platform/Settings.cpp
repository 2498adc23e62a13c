// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/Settings.h"

#include "korvel/BuildSettings.h"

namespace KorvelSoft {

// busyRetryDelaysMs, expiredRetryDelayMs and tlsAuthorities are not assigned here, so they keep
// the defaults of their declarations.
Settings Settings::FromBuild() {
    Settings s;
    s.gameServer = Build::GameServer;
    s.loginServer = Build::LoginServer;
    s.captchaServer = Build::CaptchaServer;
    s.loginReturn = Build::LoginReturn;
    s.ptloginServer = Build::PtloginServer;
    s.connectServer = Build::ConnectServer;
    s.wapServer = Build::WapServer;
    s.forumAddress = Build::ForumAddress;
    s.helpPageAddress = Build::HelpPageAddress;
    s.updateNoticeAddresses.assign(Build::UpdateNoticeAddresses.begin(),
                                   Build::UpdateNoticeAddresses.end());
    s.updaterPublisher = Build::UpdaterPublisher;
    s.updaterTrustAnchors = Build::UpdaterTrustAnchors;
    s.connectTimeoutMs = Build::ConnectTimeoutMs;
    s.transferTimeoutMs = Build::TransferTimeoutMs;
    s.maxBodyBytes = Build::MaxBodyBytes;
    s.startupUpdateBudgetMs = Build::StartupUpdateBudgetMs;
    return s;
}

Settings Settings::AtServer(const std::string& server) const {
    Settings s = *this;
    s.gameServer = server;
    s.loginServer = server;
    s.captchaServer = server;
    s.ptloginServer = server;
    s.connectServer = server;
    s.wapServer = server;
    s.loginReturn = server + "/qzone/v5/loginsucc.html?para=izone";
    return s;
}

} // namespace KorvelSoft
