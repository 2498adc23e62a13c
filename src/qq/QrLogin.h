// SPDX-License-Identifier: GPL-3.0-or-later
// The QR-code login: the QQ phone app scans a code, QQ Connect then hands the game the three
// cookies of a saved session. Its five steps, in one place:
//   a. the code's PNG and the "qrsig" cookie from {ptlogin}/ptqrshow;
//   b. {ptlogin}/ptqrlogin polled every 2 s with that cookie until the player confirms;
//   c. the address the poll gave: its reply sets the login cookies, among them "p_skey";
//   d. POST {connect}/oauth2.0/authorize, redirected to {wap}/index.php?code=...&state=...;
//   e. that address: its reply sets "openId", "accessToken" and "newuin".
// No redirect is followed on the way: each hop's cookies are read from that hop, and an address
// the service hands over is used only when it lies on a configured host. Each cookie is kept with
// the host that set it and goes only to the hosts it belongs to (QrCookieGoesTo): ptlogin's
// QQ-wide credentials never reach QQ Connect or the game, nor Connect's "p_skey" the game.
#pragma once

#include "net/Request.h"
#include "qq/SavedSession.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace KorvelSoft::QQ {

// h = start; for each byte c: h += (h << 5) + c; the result & 0x7fffffff. With start 0 it is
// the poll's ptqrtoken over "qrsig", with start 5381 the authorisation's g_tk over "p_skey".
std::uint32_t Hash33(std::string_view text, std::uint32_t start = 0);

// A reply "ptuiCB('C','0','URL','0','MSG','NICK')" read: its fields in order, unquoted. None
// unless it holds "ptuiCB(" followed by at least five quoted fields (the nickname may be
// missing) and the first is a number of 1 to 5 digits.
struct PtuiCB {
    int code = 0;
    std::string url;
    std::string message; // UTF-8, as the service sends it with ptlang=2052
    std::string nick;
};
std::optional<PtuiCB> ParsePtuiCB(std::string_view reply);

enum class QrState {
    Waiting,   // 66: not scanned yet
    Scanned,   // 67: scanned, waiting for the player to confirm on the phone
    Refreshed, // 65: the code expired, a new one is shown
    Expired,   // 65 for the third code in a row: stopped
    Refused,   // 68: refused on the phone
    Done,      // logged in: the saved session is there
    Failed,    // any other reply or a failed request: the message says which step and why
    Stopped,   // the caller stopped it
};

// The state in the player's words ("请用手机QQ扫描二维码", ...).
std::u16string_view QrStateText(QrState state);

enum class QrStep { ShowCode, Poll, Jump, Authorize, Enter };
// The step's name as a failure names it ("获取二维码", ...).
std::u16string_view QrStepName(QrStep step);

// What a poll's reply asks for, with the count of codes expired in a row (kept by the caller;
// a scan resets it).
QrState PollState(const PtuiCB& reply, int& expiredInARow);
// Codes that may expire one after another before the login stops.
inline constexpr int MaxExpiredCodes = 3;

// Whether an address the service handed over lies on one of the servers ("scheme://host[:port]"):
// the same scheme and host and port, or a host below the server's host on its scheme's default
// port. Nothing with user information, a control character or a blank passes.
bool OnServer(std::string_view url, std::string_view server);

// Whether a cookie that a reply from fromHost set goes to a request to toHost: the same host
// name, or both hosts on one of the servers' hosts ("scheme://host[:port]") or below it. Host
// names are compared without regard to case and the port plays no part, as in a browser. A hop's
// reply does not say which domain a cookie was set for, so the configured service a host lies on
// stands for it: the poll's jump goes to a host below the connect server (ptlogin2.graph...) and
// sets the cookies the connect server's authorisation reads there.
bool QrCookieGoesTo(std::string_view fromHost, std::string_view toHost,
                    const std::vector<std::string>& servers);

struct QrLoginHooks {
    // A new code to show: the PNG's bytes as the service sent them (they start with the PNG
    // signature; nothing else is checked here).
    std::function<void(const std::string& png)> showCode;
    // Every change of state, the first "waiting" included.
    std::function<void(QrState)> stateChanged;
    // Waits between two polls; by default platform PauseFor, in slices that end at a stop.
    std::function<void(std::chrono::milliseconds)> sleep;
    // Milliseconds since 1970; by default the system clock.
    std::function<std::int64_t()> nowMs;
    // Polled before every request and after every wait; true ends the login as Stopped.
    std::function<bool()> stopped;
    // The pause between two polls; none: QrLogin::PollInterval, the login page's own pace.
    std::optional<std::chrono::milliseconds> pollInterval;
};

struct QrOutcome {
    QrState state = QrState::Failed;
    SavedSession session; // when Done
    std::u16string message; // Failed: "扫码登陆失败（STEP）：WHY"; Refused and others: the reply's
    QrStep step = QrStep::ShowCode; // where it ended
    Failure failure;                // the request's failure, when one ended it
};

class QrLogin {
public:
    static constexpr std::string_view AppId = "716027609";
    static constexpr std::string_view DaId = "383";
    static constexpr std::string_view ConnectAppId = "102067279";
    static constexpr std::chrono::milliseconds PollInterval{2000};

    // The addresses are the settings' ptlogin, connect and wap servers. The hooks are kept.
    QrLogin(const Settings& settings, QrLoginHooks hooks);

    // Runs steps a to e once, to the end or until stopped. The saved session still has to be
    // checked with the game (client/SessionCheck.h).
    QrOutcome Run();

    // The addresses of steps a, b and d's form, filled in.
    std::string ShowUrl(double random) const;
    std::string PollUrl(std::uint32_t token, std::int64_t nowMs) const;
    std::string AuthorizeUrl() const;
    std::string AuthorizeForm(std::string_view state, std::uint32_t gtk, std::int64_t nowMs,
                              std::string_view guid) const;

private:
    // The steps, a to e. Each one that ends the login (failed, stopped, refused, expired) says
    // so in outcome and returns false or none.
    bool FetchCode(QrOutcome& outcome);
    // Until the phone confirms: the reply that names the jump's address.
    std::optional<PtuiCB> Poll(QrOutcome& outcome);
    bool FollowJump(QrOutcome& outcome, const std::string& url);
    // The game's page the authorisation sends on to, with its code and state checked.
    std::optional<std::string> Authorize(QrOutcome& outcome);
    // On success the outcome is Done with the session.
    bool Enter(QrOutcome& outcome, const std::string& url);
    bool Stop(QrOutcome& outcome);
    bool Fail(QrOutcome& outcome, QrStep step, std::u16string why);
    // Sends the hop with the cookies that go to its host and keeps the cookies its reply set.
    bool Send(QrOutcome& outcome, QrStep step, std::string url, bool post, std::string form,
              Net::Request::HopReply& reply);
    // The value of the cookie of that name a request to url would carry; empty when none.
    std::string CookieFor(std::string_view url, std::string_view name) const;
    std::string CookieLine(std::string_view url) const;
    void Keep(std::string_view url, const CookieList& cookies);
    bool IsStopped() const { return hooks_.stopped && hooks_.stopped(); }
    void Tell(QrState state) const;

    Settings settings_;
    QrLoginHooks hooks_;
    Net::Request http_;
    struct HeldCookie {
        std::string name;
        std::string value;
        std::string host; // the host whose reply set it, lower case
    };
    // Every cookie set so far, in the order first set; a later value from the same host replaces
    // an earlier one.
    std::vector<HeldCookie> jar_;
    std::vector<std::string> servers_; // ptlogin, connect and wap
    std::string qrsig_;
};

} // namespace KorvelSoft::QQ
