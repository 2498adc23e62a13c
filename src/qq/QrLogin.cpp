// SPDX-License-Identifier: GPL-3.0-or-later
#include "qq/QrLogin.h"

#include "platform/Random.h"
#include "platform/Text.h"
#include "platform/Waiting.h"
#include "qq/Qqrequest.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <random>
#include <strings.h>

namespace KorvelSoft::QQ {
namespace {

// The eight-byte PNG file signature. The embedded zero-free bytes make the literal's length
// exactly eight, which FetchCode relies on when it compares the start of the reply body.
constexpr std::string_view PngSignature = "\x89PNG\r\n\x1a\n";

// Percent-encodes by way of UTF-16, so the encoder works on UTF-16 text while the result comes
// back as UTF-8 for building the address.
std::string Encode(std::string_view text) {
    return Utf16ToUtf8(Net::PercentEncode(Utf8ToUtf16(text)));
}

// Random hexadecimal digits from the system's source: the authorisation's state and GUID.
std::string RandomHex(std::size_t digits) {
    static constexpr char Hex[] = "0123456789abcdef";
    std::random_device device;
    std::uniform_int_distribution<int> pick(0, 15);
    std::string text;
    for (std::size_t i = 0; i < digits; ++i) {
        text.push_back(Hex[pick(device)]);
    }
    return text;
}

// 32 digits split as 8-4-4-4-12. The dashes go in from the back (20, 16, 12, 8), so that each
// insertion leaves the earlier target positions unshifted. Inserting at 8 first would move the
// later cuts one place to the right.
std::string RandomGuid() {
    std::string guid = RandomHex(32);
    for (const std::size_t at : {20u, 16u, 12u, 8u}) {
        guid.insert(at, 1, '-');
    }
    return guid;
}

// One parsed address. OnServer compares these parts, and Authorize reads `path` and `query`.
struct Address {
    std::string scheme; // lower case
    std::string host;   // lower case
    int port = 0;
    std::string path;  // from the first "/" on, without the query
    std::string query; // after "?", without a fragment
};

// "scheme://host[:port][/path][?query][#fragment]"; none for user information, blanks, control
// characters, an empty host or a bad port.
std::optional<Address> ParseAddress(std::string_view url) {
    // Rejects any space, control byte, DEL or backslash anywhere in the text. After this, the
    // splitting below never has to handle whitespace or a backslash standing in for a slash.
    if (std::any_of(url.begin(), url.end(), [](char c) {
            const auto byte = static_cast<unsigned char>(c);
            return byte <= 0x20 || byte == 0x7F || c == '\\';
        })) {
        return std::nullopt;
    }
    const auto colon = url.find("://");
    if (colon == std::string_view::npos) {
        return std::nullopt;
    }
    Address address;
    for (const char c : url.substr(0, colon)) {
        address.scheme.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
    }
    // Only these two schemes get a default port below, so any other scheme is refused here.
    if (address.scheme != "http" && address.scheme != "https") {
        return std::nullopt;
    }
    std::string_view rest = url.substr(colon + 3);
    // The fragment is cut first, so a "?" or "/" inside it is never taken for a query or path.
    const auto fragment = rest.find('#');
    rest = rest.substr(0, fragment);
    // The authority ends at the first "/" or "?". For "h?x=1" the path is therefore empty, which
    // becomes "/" below, and the query is "x=1".
    const auto end = rest.find_first_of("/?");
    const std::string_view authority = rest.substr(0, end);
    std::string_view tail = end == std::string_view::npos ? std::string_view() : rest.substr(end);
    // "@" would carry user information and "[" an IPv6 literal. Both are refused rather than
    // parsed, so a host is always plain text before an optional ":port".
    if (authority.find('@') != std::string_view::npos ||
        authority.find('[') != std::string_view::npos) {
        return std::nullopt;
    }
    const auto portColon = authority.find(':');
    const std::string_view host = authority.substr(0, portColon);
    if (host.empty()) {
        return std::nullopt;
    }
    for (const char c : host) {
        address.host.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
    }
    address.port = address.scheme == "https" ? 443 : 80;
    if (portColon != std::string_view::npos) {
        const std::string_view port = authority.substr(portColon + 1);
        // At most five digits, so stoi cannot overflow. The range check after it still refuses 0
        // and values such as 99999.
        if (port.empty() || port.size() > 5 ||
            !std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; })) {
            return std::nullopt;
        }
        address.port = std::stoi(std::string(port));
        if (address.port == 0 || address.port > 65535) {
            return std::nullopt;
        }
    }
    const auto question = tail.find('?');
    address.path = std::string(tail.substr(0, question));
    if (address.path.empty()) {
        address.path = "/";
    }
    if (question != std::string_view::npos) {
        address.query = std::string(tail.substr(question + 1));
    }
    return address;
}

// The value of a query parameter, as sent (not decoded).
std::optional<std::string> QueryValue(std::string_view query, std::string_view name) {
    std::size_t start = 0;
    // Uses `<=` so that an empty query, or a trailing "&", still yields one empty piece. The loop
    // stops once `start` passes the end (end + 1 after the last piece).
    while (start <= query.size()) {
        const auto end = std::min(query.find('&', start), query.size());
        const std::string_view piece = query.substr(start, end - start);
        const auto equals = piece.find('=');
        // The first piece whose name matches wins. A piece without "=" gives an empty value rather
        // than none, so "a&b=2" gives "" for a and "2" for b.
        if (piece.substr(0, equals) == name) {
            return std::string(equals == std::string_view::npos ? std::string_view()
                                                                : piece.substr(equals + 1));
        }
        start = end + 1;
    }
    return std::nullopt;
}

// Whether host is name or a name below it ("a.graph.qq.com" below "graph.qq.com").
bool AtOrBelow(std::string_view host, std::string_view name) {
    if (host.empty() || name.empty()) {
        return false;
    }
    // The dot check keeps "xh" from counting as below "h". Only "h" itself or "something.h" pass.
    return host == name || (host.size() > name.size() + 1 && host.ends_with(name) &&
                            host[host.size() - name.size() - 1] == '.');
}

std::string Lower(std::string_view text) {
    std::string lower;
    for (const char c : text) {
        lower.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
    }
    return lower;
}

// The host of an address, lower case; empty when it is no address.
std::string HostOf(std::string_view url) {
    const auto address = ParseAddress(url);
    return address ? address->host : std::string();
}

// True for empty text. ParsePtuiCB checks emptiness separately.
bool Digits(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

} // namespace

// h × 33 + byte for each byte, kept to 31 bits by the final mask. Example: from 5381, the text "a"
// gives 5381 × 33 + 97 = 177670. Intermediate overflow wraps modulo 2^32, as unsigned arithmetic
// does.
std::uint32_t Hash33(std::string_view text, std::uint32_t start) {
    std::uint32_t h = start;
    for (const char c : text) {
        h += (h << 5) + static_cast<unsigned char>(c);
    }
    return h & 0x7fffffffU;
}

std::optional<PtuiCB> ParsePtuiCB(std::string_view reply) {
    // Anything before "ptuiCB(" is ignored, so a reply wrapped in other script still parses.
    const auto open = reply.find("ptuiCB(");
    if (open == std::string_view::npos) {
        return std::nullopt;
    }
    std::vector<std::string> fields;
    std::size_t at = open + 7;
    // Fields: quoted texts separated by commas and blanks, up to the closing parenthesis.
    while (fields.size() < 6) {
        while (at < reply.size() && (reply[at] == ' ' || reply[at] == ',')) {
            ++at;
        }
        if (at >= reply.size() || reply[at] != '\'') {
            break;
        }
        const auto close = reply.find('\'', at + 1);
        if (close == std::string_view::npos) {
            return std::nullopt;
        }
        fields.emplace_back(reply.substr(at + 1, close - at - 1));
        at = close + 1;
    }
    // The code must be one to five digits, so stoi cannot overflow or throw. Example:
    // "ptuiCB('0','0','u','0','m', 'n')" gives code 0, url "u", message "m" and nick "n". Fields 1
    // and 3 are read but not kept.
    if (fields.size() < 5 || fields[0].empty() || fields[0].size() > 5 || !Digits(fields[0])) {
        return std::nullopt;
    }
    PtuiCB parsed;
    parsed.code = std::stoi(fields[0]);
    parsed.url = std::move(fields[2]);
    parsed.message = std::move(fields[4]);
    if (fields.size() > 5) {
        parsed.nick = std::move(fields[5]);
    }
    return parsed;
}

std::u16string_view QrStateText(QrState state) {
    switch (state) {
    case QrState::Waiting:
        return u"请用手机QQ扫描二维码";
    case QrState::Scanned:
        return u"已扫描，请在手机上确认";
    case QrState::Refreshed:
        return u"二维码已失效，正在刷新";
    case QrState::Expired:
        return u"二维码连续三次失效，已停止扫码登陆";
    case QrState::Refused:
        return u"已在手机上拒绝登陆";
    case QrState::Done:
        return u"登陆成功";
    case QrState::Failed:
        return u"扫码登陆失败";
    case QrState::Stopped:
        return u"已停止扫码登陆";
    }
    // Reached only for a value outside the listed enumerators.
    return {};
}

std::u16string_view QrStepName(QrStep step) {
    switch (step) {
    case QrStep::ShowCode:
        return u"获取二维码";
    case QrStep::Poll:
        return u"查询扫码状态";
    case QrStep::Jump:
        return u"登陆跳转";
    case QrStep::Authorize:
        return u"QQ互联授权";
    case QrStep::Enter:
        return u"进入游戏";
    }
    return {};
}

// Maps the reply code to a state. Only 67 clears the run of expiries; 66 leaves it as it is. Each
// 65 adds one, and the state turns from Refreshed to Expired once the run reaches MaxExpiredCodes.
// Every unlisted code is a failure.
QrState PollState(const PtuiCB& reply, int& expiredInARow) {
    switch (reply.code) {
    case 66:
        return QrState::Waiting;
    case 67:
        expiredInARow = 0;
        return QrState::Scanned;
    case 65:
        return ++expiredInARow >= MaxExpiredCodes ? QrState::Expired : QrState::Refreshed;
    case 68:
        return QrState::Refused;
    case 0:
        return QrState::Done;
    default:
        return QrState::Failed;
    }
}

bool OnServer(std::string_view url, std::string_view server) {
    const auto address = ParseAddress(url);
    const auto home = ParseAddress(server);
    if (!address || !home || address->scheme != home->scheme) {
        return false;
    }
    if (address->host == home->host) {
        return address->port == home->port;
    }
    const std::string suffix = "." + home->host;
    return address->host.size() > suffix.size() &&
           address->host.compare(address->host.size() - suffix.size(), suffix.size(), suffix) ==
               0 &&
           address->port == (address->scheme == "https" ? 443 : 80);
}

// A cookie goes back to the host it came from, or to any host that lies, together with that host,
// at or below one of the configured servers' hosts. An empty host on either side matches nothing,
// so a cookie kept from an unparsable address is never sent.
bool QrCookieGoesTo(std::string_view fromHost, std::string_view toHost,
                    const std::vector<std::string>& servers) {
    const std::string from = Lower(fromHost);
    const std::string to = Lower(toHost);
    if (from.empty() || to.empty()) {
        return false;
    }
    if (from == to) {
        return true;
    }
    return std::any_of(servers.begin(), servers.end(), [&](const std::string& server) {
        const std::string home = HostOf(server);
        return AtOrBelow(from, home) && AtOrBelow(to, home);
    });
}

QrLogin::QrLogin(const Settings& settings, QrLoginHooks hooks)
    : settings_(settings), hooks_(std::move(hooks)),
      http_(settings), servers_{settings.ptloginServer, settings.connectServer,
                                settings.wapServer} {
    // Hooks left empty get working defaults, so Poll and Run can call sleep and nowMs without
    // checking them.
    if (!hooks_.sleep) {
        // In short slices, so that a stop does not wait out the whole pause.
        hooks_.sleep = [this](std::chrono::milliseconds duration) {
            constexpr std::chrono::milliseconds Slice{100};
            while (duration.count() > 0 && !IsStopped()) {
                const auto step = std::min(duration, Slice);
                PauseFor(step);
                duration -= step;
            }
        };
    }
    if (!hooks_.nowMs) {
        // Wall-clock milliseconds since the epoch, used as timestamps in the poll address and the
        // authorisation form.
        hooks_.nowMs = [] {
            return static_cast<std::int64_t>(
                std::chrono::duration_cast<std::chrono::milliseconds>(
                    std::chrono::system_clock::now().time_since_epoch())
                    .count());
        };
    }
}

std::string QrLogin::ShowUrl(double random) const {
    char number[32];
    // Sixteen decimals, so 0.5 is sent as "0.5000000000000000".
    std::snprintf(number, sizeof number, "%.16f", random);
    return settings_.ptloginServer + "/ptqrshow?appid=" + std::string(AppId) +
           "&e=2&l=M&s=3&d=72&v=4&t=" + number + "&daid=" + std::string(DaId) +
           "&pt_3rd_aid=" + std::string(ConnectAppId);
}

std::string QrLogin::PollUrl(std::uint32_t token, std::int64_t nowMs) const {
    // The token is Hash33 of the current qrsig, which is why a refreshed code changes it. The time
    // is appended to the action value.
    return settings_.ptloginServer +
           "/ptqrlogin?u1=" + Encode(settings_.connectServer + "/oauth2.0/login_jump") +
           "&ptqrtoken=" + std::to_string(token) +
           "&ptredirect=0&h=1&t=1&g=1&from_ui=1&ptlang=2052&action=0-0-" + std::to_string(nowMs) +
           "&js_type=1&login_sig=&pt_uistyle=40&aid=" + std::string(AppId) +
           "&daid=" + std::string(DaId) + "&pt_3rd_aid=" + std::string(ConnectAppId);
}

std::string QrLogin::AuthorizeUrl() const {
    return settings_.connectServer + "/oauth2.0/authorize";
}

std::string QrLogin::AuthorizeForm(std::string_view state, std::uint32_t gtk, std::int64_t nowMs,
                                   std::string_view guid) const {
    // Here `gtk` is Hash33 of p_skey from 5381. The state and GUID are percent-encoded, though
    // both are plain hex and dashes.
    return "response_type=code&client_id=" + std::string(ConnectAppId) +
           "&redirect_uri=" + Encode(settings_.wapServer + "/index.php") +
           "&scope=all&state=" + Encode(state) +
           "&switch=&from_ptlogin=1&src=1&update_auth=1&openapi=1010_1011&g_tk=" +
           std::to_string(gtk) + "&auth_time=" + std::to_string(nowMs) + "&ui=" + Encode(guid);
}

void QrLogin::Tell(QrState state) const {
    if (hooks_.stateChanged) {
        hooks_.stateChanged(state);
    }
}

// Returns false so that callers can end a step with `return Fail(...)`. The message joins the
// step's name with the reason.
bool QrLogin::Fail(QrOutcome& outcome, QrStep step, std::u16string why) {
    outcome.state = QrState::Failed;
    outcome.step = step;
    outcome.message = u"扫码登陆失败（" + std::u16string(QrStepName(step)) + u"）：" + why;
    Tell(QrState::Failed);
    return false;
}

// Cookies are keyed by name and the host of the address that set them. A later value for the same
// pair replaces the earlier one, and a new pair is appended, so the jar keeps its first-seen
// order.
void QrLogin::Keep(std::string_view url, const CookieList& cookies) {
    const std::string host = HostOf(url);
    for (const auto& cookie : cookies) {
        const auto held = std::find_if(jar_.begin(), jar_.end(), [&](const HeldCookie& kept) {
            return kept.name == cookie.first && kept.host == host;
        });
        if (held == jar_.end()) {
            jar_.push_back({cookie.first, cookie.second, host});
        } else {
            held->value = cookie.second;
        }
    }
}

// Every cookie that QrCookieGoesTo allows is included, each followed by "; ". For example, "a=1;
// b=2; ", or empty when none applies.
std::string QrLogin::CookieLine(std::string_view url) const {
    const std::string host = HostOf(url);
    std::string line;
    for (const HeldCookie& cookie : jar_) {
        if (QrCookieGoesTo(cookie.host, host, servers_)) {
            line += cookie.name + "=" + cookie.value + "; ";
        }
    }
    return line;
}

// Scans the whole jar, so when several hosts hold the name, the last allowed one in jar order
// wins. Empty means none.
std::string QrLogin::CookieFor(std::string_view url, std::string_view name) const {
    const std::string host = HostOf(url);
    std::string value;
    for (const HeldCookie& cookie : jar_) {
        if (cookie.name == name && QrCookieGoesTo(cookie.host, host, servers_)) {
            value = cookie.value;
        }
    }
    return value;
}

bool QrLogin::Send(QrOutcome& outcome, QrStep step, std::string url, bool post, std::string form,
                   Net::Request::HopReply& reply) {
    // The cookie line is built before sending, so cookies set by this reply apply only from the
    // next request on.
    const Net::Request::Hop hop{url, CookieLine(url), post, std::move(form)};
    if (!http_.Send(hop, reply, &outcome.failure)) {
        return Fail(outcome, step, outcome.failure.text);
    }
    Keep(url, reply.cookies);
    return true;
}

bool QrLogin::FetchCode(QrOutcome& outcome) {
    Net::Request::HopReply reply;
    if (!Send(outcome, QrStep::ShowCode, ShowUrl(RandomBetween(0, 1)), false, {}, reply)) {
        return false;
    }
    // Cleared first, so a reply without qrsig cannot leave the previous code's value in use. When
    // several qrsig cookies arrive, the last one is kept.
    qrsig_.clear();
    for (const auto& [name, value] : reply.cookies) {
        if (name == "qrsig") {
            qrsig_ = value;
        }
    }
    if (qrsig_.empty()) {
        return Fail(outcome, QrStep::ShowCode, u"回复中没有 qrsig");
    }
    // A body shorter than eight bytes also fails this comparison.
    if (reply.body.compare(0, PngSignature.size(), PngSignature) != 0) {
        return Fail(outcome, QrStep::ShowCode, u"回复不是PNG图片");
    }
    if (hooks_.showCode) {
        hooks_.showCode(reply.body);
    }
    return true;
}

// Mirrors Fail: it records and reports the state and returns false for the caller to pass on.
bool QrLogin::Stop(QrOutcome& outcome) {
    outcome.state = QrState::Stopped;
    Tell(QrState::Stopped);
    return false;
}

std::optional<PtuiCB> QrLogin::Poll(QrOutcome& outcome) {
    outcome.step = QrStep::Poll;
    // `shown` is the last state reported. It keeps each poll that repeats the same state from
    // telling it again.
    QrState shown = QrState::Waiting;
    int expiredInARow = 0;
    for (;;) {
        // Sleeps before every request, including the first, then checks for a stop, since the
        // sleep may end early on one.
        hooks_.sleep(hooks_.pollInterval.value_or(PollInterval));
        if (IsStopped()) {
            Stop(outcome);
            return std::nullopt;
        }
        Net::Request::HopReply reply;
        if (!Send(outcome, QrStep::Poll, PollUrl(Hash33(qrsig_), hooks_.nowMs()), false, {},
                  reply)) {
            return std::nullopt;
        }
        const std::optional<PtuiCB> answer = ParsePtuiCB(reply.body);
        if (!answer) {
            Fail(outcome, QrStep::Poll, u"回复无法识别");
            return std::nullopt;
        }
        // The expiry run lives across refreshed codes and is reset only by a Scanned reply, so
        // successive expiries without a scan add up.
        const QrState state = PollState(*answer, expiredInARow);
        if (state == QrState::Done) {
            return answer;
        }
        if (state == QrState::Failed) {
            Fail(outcome, QrStep::Poll, Utf8ReplyText(answer->message));
            return std::nullopt;
        }
        if (state == QrState::Expired || state == QrState::Refused) {
            outcome.state = state;
            outcome.message = std::u16string(QrStateText(state));
            Tell(state);
            return std::nullopt;
        }
        // A new code replaces the picture and qrsig, so the next poll uses a new token, and the
        // shown state starts again at Waiting.
        if (state == QrState::Refreshed) {
            Tell(state);
            if (IsStopped()) {
                Stop(outcome);
                return std::nullopt;
            }
            if (!FetchCode(outcome)) {
                return std::nullopt;
            }
            shown = QrState::Waiting;
            Tell(shown);
            continue;
        }
        if (state != shown) {
            shown = state;
            Tell(state);
        }
    }
}

bool QrLogin::FollowJump(QrOutcome& outcome, const std::string& url) {
    // The jump address comes from the poll reply and is followed only if OnServer places it on one
    // of the three configured servers.
    const bool known = OnServer(url, settings_.ptloginServer) ||
                       OnServer(url, settings_.connectServer) || OnServer(url, settings_.wapServer);
    if (!known) {
        return Fail(outcome, QrStep::Jump, u"跳转地址不在设定的服务器上");
    }
    if (IsStopped()) {
        return Stop(outcome);
    }
    Net::Request::HopReply jump;
    if (!Send(outcome, QrStep::Jump, url, false, {}, jump)) {
        return false;
    }
    // The authorisation needs it: one set for another host would not go there.
    if (CookieFor(AuthorizeUrl(), "p_skey").empty()) {
        return Fail(outcome, QrStep::Jump, u"回复中没有 p_skey");
    }
    return true;
}

std::optional<std::string> QrLogin::Authorize(QrOutcome& outcome) {
    // p_skey is read as the authorisation address would receive it, and FollowJump has already
    // ensured that it exists.
    const std::string pskey = CookieFor(AuthorizeUrl(), "p_skey");
    const std::string state = RandomHex(10);
    Net::Request::HopReply authorized;
    if (!Send(outcome, QrStep::Authorize, AuthorizeUrl(), true,
              AuthorizeForm(state, Hash33(pskey, 5381), hooks_.nowMs(), RandomGuid()),
              authorized)) {
        return std::nullopt;
    }
    // The game address must come back as a redirect Location on the wap server's "/index.php",
    // with a non-empty code and the same state that was sent. The state is plain hex, so comparing
    // the raw query value needs no decoding.
    const auto target = ParseAddress(authorized.location);
    if (authorized.location.empty() || !target) {
        Fail(outcome, QrStep::Authorize, u"授权没有转到游戏");
        return std::nullopt;
    }
    if (!OnServer(authorized.location, settings_.wapServer) || target->path != "/index.php") {
        Fail(outcome, QrStep::Authorize, u"授权转到的地址不在设定的服务器上");
        return std::nullopt;
    }
    const auto code = QueryValue(target->query, "code");
    if (!code || code->empty()) {
        Fail(outcome, QrStep::Authorize, u"授权没有给出 code");
        return std::nullopt;
    }
    if (QueryValue(target->query, "state") != state) {
        Fail(outcome, QrStep::Authorize, u"授权回复的 state 与请求的不同");
        return std::nullopt;
    }
    return std::move(authorized.location);
}

bool QrLogin::Enter(QrOutcome& outcome, const std::string& url) {
    Net::Request::HopReply entered;
    if (!Send(outcome, QrStep::Enter, url, false, {}, entered)) {
        return false;
    }
    SavedSession session;
    std::vector<std::string> missing;
    // For each of the three names, the last cookie in the reply counts. An empty value counts as
    // missing, and all missing names are listed together.
    for (const char* name : {"openId", "accessToken", "newuin"}) {
        const auto found =
            std::find_if(entered.cookies.rbegin(), entered.cookies.rend(),
                         [name](const auto& cookie) { return cookie.first == name; });
        if (found == entered.cookies.rend() || found->second.empty()) {
            missing.emplace_back(name);
        } else {
            session.cookies.emplace_back(name, found->second);
        }
    }
    if (!missing.empty()) {
        return Fail(outcome, QrStep::Enter, CookieImport{{}, missing}.MissingText());
    }
    // A session whose SessionQq comes back empty is refused.
    if (SessionQq(session).empty()) {
        return Fail(outcome, QrStep::Enter, u"newuin 不是QQ号码");
    }
    outcome.state = QrState::Done;
    outcome.step = QrStep::Enter;
    outcome.session = std::move(session);
    outcome.message = std::u16string(QrStateText(QrState::Done));
    Tell(QrState::Done);
    return true;
}

// The steps run in this order, and each one writes its own outcome before returning false or none.
// The stop checks sit only between network steps, so a request already sent runs to its end.
QrOutcome QrLogin::Run() {
    QrOutcome outcome;
    if (IsStopped()) {
        Stop(outcome);
        return outcome;
    }
    if (!FetchCode(outcome)) {
        return outcome;
    }
    Tell(QrState::Waiting);
    const std::optional<PtuiCB> confirmed = Poll(outcome);
    if (!confirmed || !FollowJump(outcome, confirmed->url)) {
        return outcome;
    }
    const std::optional<std::string> game = Authorize(outcome);
    if (!game) {
        return outcome;
    }
    if (IsStopped()) {
        Stop(outcome);
        return outcome;
    }
    Enter(outcome, *game);
    return outcome;
}

} // namespace KorvelSoft::QQ
