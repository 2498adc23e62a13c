// SPDX-License-Identifier: GPL-3.0-or-later
#include "net/Request.h"

#include "korvel/BuildSettings.h"
#include "platform/JsonReader.h"
#include "platform/Text.h"
#include "platform/Waiting.h"

#include <algorithm>
#include <arpa/inet.h>
#include <chrono>
#include <cstdio>
#include <curl/curl.h>
#include <strings.h>
#include <utility>
#include <vector>

namespace KorvelSoft::Net {
namespace {

// The five headers every request carries, exactly as the login and game services expect them.
// "Accept-Encoding" is sent as it is and no decoding is set up: a body is used as received.
constexpr const char* UserAgentHeader =
    "User-Agent: Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.1; SV1; .NET CLR 2.0.50727; "
    ".NET CLR 3.0.04506.648; .NET CLR 3.5.21022; .NET CLR 3.0.4506.2152; .NET CLR 3.5.30729)";
constexpr const char* FixedHeaders[] = {
    UserAgentHeader,          "Accept: */*", "Accept-Charset: */*", "Accept-Encoding: */*",
    "Accept-Language: zh-cn",
};

// A cookie of the store: what the reply set, and the host of the hop that received it.
struct Cookie {
    std::string name;
    std::string value;
    std::string host;   // lowercase
    std::string domain; // empty for a cookie of its host alone
};

struct CurlDeleter {
    void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};
struct MultiDeleter {
    void operator()(CURLM* multi) const { curl_multi_cleanup(multi); }
};
struct SlistDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using SlistPointer = std::unique_ptr<curl_slist, SlistDeleter>;

void GlobalInit() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

std::string_view Trim(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos) {
        return {};
    }
    const auto last = text.find_last_not_of(" \t\r\n");
    return text.substr(first, last - first + 1);
}

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() &&
           strncasecmp(text.data(), prefix.data(), prefix.size()) == 0;
}

bool IsHttps(std::string_view url) {
    return StartsWithNoCase(url, "https://");
}

bool HasControl(std::string_view text) {
    return std::any_of(text.begin(), text.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; });
}

std::string Lowercase(std::string_view text) {
    std::string lower(text);
    for (char& c : lower) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return lower;
}

// The "Domain" attribute among the attributes after a cookie's first ";" (the last one counts,
// as in a browser), lowercase, without quotes or a leading "."; empty when there is none.
std::string DomainAttribute(std::string_view attributes) {
    std::string domain;
    while (!attributes.empty()) {
        const auto end = attributes.find(';');
        const std::string_view attribute = attributes.substr(0, end);
        attributes =
            end == std::string_view::npos ? std::string_view() : attributes.substr(end + 1);
        const auto equals = attribute.find('=');
        if (equals == std::string_view::npos ||
            Lowercase(Trim(attribute.substr(0, equals))) != "domain") {
            continue;
        }
        std::string_view value = Trim(attribute.substr(equals + 1));
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
            value = value.substr(1, value.size() - 2);
        }
        while (!value.empty() && value.front() == '.') {
            value.remove_prefix(1);
        }
        if (!value.empty() && !HasControl(value)) {
            domain = Lowercase(value);
        }
    }
    return domain;
}

// "name=value" before the first ";" of one cookie, and its domain; false for one without a
// name, and for one with a control character, which would end or split the Cookie line it is
// sent back in.
bool ParseCookie(std::string_view text, SetCookie& cookie) {
    const auto semicolon = text.find(';');
    const std::string_view pair = text.substr(0, semicolon);
    const auto equals = pair.find('=');
    if (equals == std::string_view::npos) {
        return false;
    }
    const std::string_view name = Trim(pair.substr(0, equals));
    const std::string_view value = Trim(pair.substr(equals + 1));
    if (name.empty() || HasControl(name) || HasControl(value)) {
        return false;
    }
    cookie.name = name;
    cookie.value = value;
    cookie.domain = semicolon == std::string_view::npos
                        ? std::string()
                        : DomainAttribute(text.substr(semicolon + 1));
    return true;
}

// An address rather than a name: a cookie's domain never reaches past it.
bool IsAddress(const std::string& host) {
    in_addr address{};
    return host.find(':') != std::string::npos || host.find('[') != std::string::npos ||
           inet_pton(AF_INET, host.c_str(), &address) == 1;
}

// The host of a URL, lowercase; empty when curl cannot read one from it.
std::string HostOf(const std::string& url) {
    CURLU* parsed = curl_url();
    if (parsed == nullptr) {
        return {};
    }
    std::string host;
    char* part = nullptr;
    if (curl_url_set(parsed, CURLUPART_URL, url.c_str(), CURLU_GUESS_SCHEME) == CURLUE_OK &&
        curl_url_get(parsed, CURLUPART_HOST, &part, 0) == CURLUE_OK && part != nullptr) {
        host = Lowercase(part);
    }
    curl_free(part);
    curl_url_cleanup(parsed);
    return host;
}

// Whether two cookies of the store are the same one: the same name, set for the same domain, or
// for the same host when neither names a domain.
bool SameCookie(const Cookie& a, const Cookie& b) {
    return a.name == b.name && a.domain == b.domain && (!a.domain.empty() || a.host == b.host);
}

// A cookie set again replaces the value in place; a new one goes to the end, so the store keeps
// the order in which cookies were first received.
void Remember(std::vector<Cookie>& cookies, Cookie cookie) {
    for (Cookie& held : cookies) {
        if (SameCookie(held, cookie)) {
            held.value = std::move(cookie.value);
            return;
        }
    }
    cookies.push_back(std::move(cookie));
}

// "Cookie: " and "name=value; " for each cookie that goes to host, in order; empty when none
// does.
std::string CookieLineOf(const std::vector<Cookie>& cookies, const std::string& host) {
    std::string line;
    for (const Cookie& cookie : cookies) {
        if (!CookieGoesTo(cookie.host, cookie.domain, host)) {
            continue;
        }
        if (line.empty()) {
            line = "Cookie: ";
        }
        line += cookie.name;
        line += '=';
        line += cookie.value;
        line += "; ";
    }
    return line;
}

long OrDefault(long value, long fallback) {
    return value > 0 ? value : fallback;
}

// What one hop of a request came to, as far as success or failure goes.
struct HopOutcome {
    long maxBody = 0;          // the body cap, for the text
    bool noClient = false;     // the HTTP client could not be created
    bool outOfTime = false;    // the request's time ran out before this hop
    CURLcode code = CURLE_OK;  // curl's result of the hop
    bool overSize = false;     // the body outgrew the cap
    std::string curlMessage;   // curl's own message, when it left one
    long status = 0;           // the reply's HTTP status
    std::string statusLine;    // the reply's status line as received
    bool hasLocation = false;  // the reply names where to go next
    std::string location;      // where
    int redirectsFollowed = 0; // hops before this one
    bool downgrade = false;    // the next hop would leave https for http
    bool follow = true;        // a redirect is followed rather than failed
};

// How each outcome fails, in the order they are tested: the first row that applies names the
// failure's kind and its text.
struct FailureRule {
    FailureKind kind;
    bool (*applies)(const HopOutcome&);
    std::string (*text)(const HopOutcome&);
};

bool IsSuccess(const HopOutcome& o) {
    return o.code == CURLE_OK && o.status >= 200 && o.status < 300;
}

bool IsRedirect(const HopOutcome& o) {
    return o.status >= 300 && o.status < 400 && o.hasLocation;
}

const FailureRule FailureRules[] = {
    {FailureKind::Unexpected, [](const HopOutcome& o) { return o.noClient; },
     [](const HopOutcome&) { return std::string("the HTTP client could not be created"); }},
    {FailureKind::Timeout, [](const HopOutcome& o) { return o.outOfTime; },
     [](const HopOutcome&) {
         return std::string("Operation timed out after following redirects");
     }},
    {FailureKind::TooLarge,
     [](const HopOutcome& o) { return o.overSize || o.code == CURLE_FILESIZE_EXCEEDED; },
     [](const HopOutcome& o) {
         return "The reply body is larger than " + std::to_string(o.maxBody) + " bytes";
     }},
    {FailureKind::Timeout, [](const HopOutcome& o) { return o.code == CURLE_OPERATION_TIMEDOUT; },
     [](const HopOutcome& o) { return o.curlMessage; }},
    {FailureKind::Transport, [](const HopOutcome& o) { return o.code != CURLE_OK; },
     [](const HopOutcome& o) { return o.curlMessage; }},
    {FailureKind::None, IsSuccess, [](const HopOutcome&) { return std::string(); }},
    {FailureKind::HttpStatus, [](const HopOutcome& o) { return !IsRedirect(o) || !o.follow; },
     [](const HopOutcome& o) {
         return o.statusLine.empty() ? "HTTP status " + std::to_string(o.status) : o.statusLine;
     }},
    {FailureKind::TooManyRedirects,
     [](const HopOutcome& o) { return o.redirectsFollowed == Request::MaxRedirects; },
     [](const HopOutcome&) {
         return "Maximum (" + std::to_string(Request::MaxRedirects) + ") redirects followed";
     }},
    // The next hop carries the session's cookies: once a request is on TLS, it never leaves it.
    {FailureKind::InsecureRedirect, [](const HopOutcome& o) { return o.downgrade; },
     [](const HopOutcome&) { return std::string("Redirect from https to http refused"); }},
};

// The failure of one hop: None for a reply in 2xx and for a redirect to follow. The text is
// ASCII alone (a reason phrase is the server's own bytes).
Failure FailureOf(const HopOutcome& outcome) {
    for (const FailureRule& rule : FailureRules) {
        if (!rule.applies(outcome)) {
            continue;
        }
        std::string text = rule.text(outcome);
        if (rule.kind == FailureKind::None) {
            return {};
        }
        for (char& c : text) {
            if (static_cast<unsigned char>(c) >= 0x80 || (c < 0x20 && c != '\t')) {
                c = '?';
            }
        }
        return {rule.kind, Utf8ToUtf16(text)};
    }
    return {};
}

} // namespace

struct Request::Impl {
    std::unique_ptr<CURL, CurlDeleter> curl;
    // Drives the transfer when the thread has a wait hook; made at the first such transfer.
    std::unique_ptr<CURLM, MultiDeleter> multi;
    // The cookie store: every cookie a reply set since the last cookie step, redirect hops
    // included, in the order received.
    std::vector<Cookie> cookies;
    // The cookies of the Cookie line (none while there is no line): each hop sends those that
    // go to its host.
    std::vector<Cookie> lineCookies;
    // The host of the hop in flight, which the cookies its reply sets belong to.
    std::string hopHost;
    // Where the cookies of a reply go: the store, nowhere while the cookies are fixed, or the
    // reply of a hop (Send) while it runs.
    std::vector<Cookie>* cookieSink = &cookies;

    // State of the transfer in flight.
    std::string* body = nullptr;
    std::size_t maxBody = 0;
    bool overSize = false;
    std::string statusLine;
    char errorBuffer[CURL_ERROR_SIZE] = {};

    static std::size_t OnBody(char* data, std::size_t size, std::size_t count, void* user) {
        auto* self = static_cast<Impl*>(user);
        const std::size_t length = size * count;
        if (self->body->size() + length > self->maxBody) {
            self->overSize = true;
            return 0; // ends the transfer with a write error
        }
        self->body->append(data, length);
        return length;
    }

    // Runs for every header line of every reply, the redirect replies included.
    static std::size_t OnHeader(char* data, std::size_t size, std::size_t count, void* user) {
        auto* self = static_cast<Impl*>(user);
        const std::size_t length = size * count;
        const std::string_view line(data, length);
        if (StartsWithNoCase(line, "HTTP/")) {
            self->statusLine = Trim(line);
        }
        if (self->cookieSink == nullptr) {
            return length;
        }
        for (SetCookie& set : SetCookiesOfHeader(line)) {
            // A domain the host is not in widens nothing: the cookie stays with its host.
            if (!set.domain.empty() && !CookieGoesTo(self->hopHost, set.domain, self->hopHost)) {
                set.domain.clear();
            }
            Remember(*self->cookieSink, Cookie{std::move(set.name), std::move(set.value),
                                               self->hopHost, std::move(set.domain)});
        }
        return length;
    }

    // One transfer of curl. On a thread with a wait hook it is driven step by step, the hook
    // called between the steps at least every WaitHookInterval; otherwise it simply blocks.
    CURLcode Perform() {
        CURL* easy = curl.get();
        if (!HasWaitHook()) {
            return curl_easy_perform(easy);
        }
        if (!multi) {
            multi.reset(curl_multi_init());
            if (!multi) {
                return CURLE_OUT_OF_MEMORY;
            }
        }
        CURLM* driver = multi.get();
        if (curl_multi_add_handle(driver, easy) != CURLM_OK) {
            return CURLE_FAILED_INIT;
        }
        // The handle leaves the driver however the wait ends.
        struct Detach {
            CURLM* driver;
            CURL* easy;
            ~Detach() { curl_multi_remove_handle(driver, easy); }
        } detach{driver, easy};
        const int interval = static_cast<int>(WaitHookInterval.count());
        for (;;) {
            int running = 0;
            if (curl_multi_perform(driver, &running) != CURLM_OK) {
                return CURLE_FAILED_INIT;
            }
            int queued = 0;
            while (CURLMsg* message = curl_multi_info_read(driver, &queued)) {
                if (message->msg == CURLMSG_DONE && message->easy_handle == easy) {
                    return message->data.result;
                }
            }
            if (running == 0) {
                return CURLE_FAILED_INIT; // ended without saying how: not a reply
            }
            if (curl_multi_poll(driver, nullptr, 0, interval, nullptr) != CURLM_OK) {
                return CURLE_FAILED_INIT;
            }
            CallWaitHook();
        }
    }

    // The header list of one hop: the five fixed headers and, when any of its cookies go to
    // the hop's host, the Cookie line. A redirect hop also carries the cookies set by the hops
    // before it in this request, merged into the same single Cookie header.
    SlistPointer HeaderList(bool redirectHop, const std::string& host) const {
        curl_slist* list = nullptr;
        for (const char* header : FixedHeaders) {
            list = curl_slist_append(list, header);
        }
        std::string line = CookieLineOf(lineCookies, host);
        if (redirectHop && !cookies.empty()) {
            std::vector<Cookie> merged = lineCookies;
            for (const Cookie& cookie : cookies) {
                Remember(merged, cookie);
            }
            line = CookieLineOf(merged, host);
        }
        if (!line.empty()) {
            list = curl_slist_append(list, line.c_str());
        }
        return SlistPointer(list);
    }
    // One hop of a request to target: sends it with the cookies that go to its host and
    // records what it came to in outcome; body receives the reply's body.
    void Hop(const std::string& target, int hop, long remaining, long connectTimeoutMs,
             std::string& reply, HopOutcome& outcome) {
        CURL* easy = curl.get();
        hopHost = HostOf(target);
        const SlistPointer headers = HeaderList(hop > 0, hopHost);
        reply.clear();
        body = &reply;
        maxBody = static_cast<std::size_t>(outcome.maxBody);
        overSize = false;
        statusLine.clear();
        errorBuffer[0] = '\0';
        curl_easy_setopt(easy, CURLOPT_URL, target.c_str());
        curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers.get());
        curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, remaining);
        curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, std::min(remaining, connectTimeoutMs));

        outcome.code = Perform();
        curl_easy_setopt(easy, CURLOPT_HTTPHEADER, nullptr);
        body = nullptr;
        outcome.status = 0;
        char* location = nullptr;
        curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &outcome.status);
        curl_easy_getinfo(easy, CURLINFO_REDIRECT_URL, &location);
        outcome.overSize = overSize;
        outcome.curlMessage =
            errorBuffer[0] != '\0' ? errorBuffer : curl_easy_strerror(outcome.code);
        outcome.statusLine = statusLine;
        outcome.hasLocation = location != nullptr;
        outcome.location = location != nullptr ? location : "";
        outcome.redirectsFollowed = hop;
        outcome.downgrade = location != nullptr && IsHttps(target) && !IsHttps(location);
    }
};

std::vector<std::pair<std::string, std::string>> CookiesOfHeader(std::string_view line) {
    std::vector<std::pair<std::string, std::string>> found;
    for (SetCookie& cookie : SetCookiesOfHeader(line)) {
        found.emplace_back(std::move(cookie.name), std::move(cookie.value));
    }
    return found;
}

std::vector<SetCookie> SetCookiesOfHeader(std::string_view line) {
    std::vector<SetCookie> found;
    SetCookie cookie;
    if (StartsWithNoCase(line, "Set-Cookie:")) {
        if (ParseCookie(line.substr(11), cookie)) {
            found.push_back(std::move(cookie));
        }
        return found;
    }
    if (!StartsWithNoCase(line, "Set-Cookie2:")) {
        return found;
    }
    const std::string_view text = line.substr(12);
    bool quoted = false;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= text.size(); ++i) {
        if (i < text.size() && text[i] == '"') {
            quoted = !quoted;
        }
        if (i == text.size() || (text[i] == ',' && !quoted)) {
            if (ParseCookie(text.substr(start, i - start), cookie)) {
                found.push_back(std::move(cookie));
            }
            start = i + 1;
        }
    }
    return found;
}

bool CookieGoesTo(std::string_view fromHost, std::string_view domain, std::string_view host) {
    const std::string target = Lowercase(host);
    if (target.empty()) {
        return false;
    }
    if (domain.empty()) {
        return Lowercase(fromHost) == target;
    }
    const std::string scope = Lowercase(domain);
    if (target == scope) {
        return true;
    }
    return !IsAddress(target) && target.size() > scope.size() &&
           target.compare(target.size() - scope.size(), scope.size(), scope) == 0 &&
           target[target.size() - scope.size() - 1] == '.';
}

std::u16string PercentEncode(std::u16string_view text) {
    static constexpr char Hex[] = "0123456789ABCDEF";
    std::u16string out;
    for (const unsigned char byte : Utf16ToUtf8(text)) {
        const bool keep = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
                          (byte >= '0' && byte <= '9') || byte == '-' || byte == '.' ||
                          byte == '_' || byte == '~' || byte == '!';
        if (keep) {
            out += static_cast<char16_t>(byte);
        } else {
            out += u'%';
            out += static_cast<char16_t>(Hex[byte >> 4]);
            out += static_cast<char16_t>(Hex[byte & 0x0F]);
        }
    }
    return out;
}

Request::Request(const Settings& settings) : settings_(settings), impl_(std::make_unique<Impl>()) {
    GlobalInit();
    settings_.connectTimeoutMs = OrDefault(settings_.connectTimeoutMs, Build::ConnectTimeoutMs);
    settings_.transferTimeoutMs = OrDefault(settings_.transferTimeoutMs, Build::TransferTimeoutMs);
    settings_.maxBodyBytes = OrDefault(settings_.maxBodyBytes, Build::MaxBodyBytes);

    impl_->curl.reset(curl_easy_init());
    CURL* curl = impl_->curl.get();
    if (curl == nullptr) {
        return; // every request of this session then fails
    }
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(curl, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    // Redirects are followed here, one hop at a time, so that the cookies each hop sets are
    // collected by us and carried by the next hop; libcurl's own cookie engine stays off.
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
    // No connection stays open from one request to the next.
    curl_easy_setopt(curl, CURLOPT_FORBID_REUSE, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!settings_.tlsAuthorities.empty()) {
        curl_easy_setopt(curl, CURLOPT_CAINFO, settings_.tlsAuthorities.c_str());
    }
    curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE,
                     static_cast<curl_off_t>(settings_.maxBodyBytes));
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &Impl::OnBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, impl_.get());
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, &Impl::OnHeader);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, impl_.get());
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, impl_->errorBuffer);
}

Request::~Request() = default;

void Request::PrepareCookieHeader() {
    if (impl_->cookies.empty()) {
        return;
    }
    impl_->lineCookies = std::move(impl_->cookies);
    impl_->cookies.clear();
}

bool Request::Get(std::string_view url, std::string& body, Failure* failure) {
    return Fetch(url, body, failure, true, nullptr);
}

bool Request::GetWithoutRedirect(std::string_view url, std::string& body, Failure* failure,
                                 std::string* location) {
    return Fetch(url, body, failure, false, location);
}

bool Request::Fetch(std::string_view url, std::string& body, Failure* failed, bool follow,
                    std::string* location) {
    body.clear();
    if (location != nullptr) {
        location->clear();
    }
    Failure failure;
    {
        std::lock_guard<std::mutex> hold(Lock);
        PrepareCookieHeader();

        CURL* curl = impl_->curl.get();
        HopOutcome outcome;
        outcome.maxBody = settings_.maxBodyBytes;
        outcome.noClient = curl == nullptr;
        outcome.follow = follow;
        const auto deadline = std::chrono::steady_clock::now() +
                              std::chrono::milliseconds(settings_.transferTimeoutMs);
        std::string target(url);
        for (int hop = 0;; ++hop) {
            const long remaining =
                static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                      deadline - std::chrono::steady_clock::now())
                                      .count());
            outcome.outOfTime = remaining <= 0;
            if (!outcome.noClient && !outcome.outOfTime) {
                impl_->Hop(target, hop, remaining, settings_.connectTimeoutMs, body, outcome);
            }
            failure = FailureOf(outcome);
            if (failure || IsSuccess(outcome)) {
                if (!follow && location != nullptr && IsRedirect(outcome)) {
                    *location = outcome.location;
                }
                break;
            }
            target = outcome.location;
        }
    }
    if (!failure) {
        return true;
    }
    body.clear();
    if (failed != nullptr) {
        *failed = std::move(failure);
    }
    return false;
}

void Request::UseFixedCookies(const std::vector<std::pair<std::string, std::string>>& cookies) {
    std::lock_guard<std::mutex> hold(Lock);
    impl_->cookieSink = nullptr;
    impl_->cookies.clear();
    impl_->lineCookies.clear();
    // A saved session is for the game: its cookies go to the game server's host alone.
    const std::string host = HostOf(settings_.gameServer);
    for (const auto& [name, value] : cookies) {
        impl_->lineCookies.push_back(Cookie{name, value, host, {}});
    }
}

bool Request::Send(const Hop& hop, HopReply& reply, Failure* failed) {
    reply = HopReply{};
    Failure failure;
    std::lock_guard<std::mutex> hold(Lock);
    CURL* curl = impl_->curl.get();
    if (curl == nullptr) {
        HopOutcome outcome;
        outcome.noClient = true;
        failure = FailureOf(outcome);
    } else {
        curl_slist* list = nullptr;
        for (const char* header : FixedHeaders) {
            list = curl_slist_append(list, header);
        }
        if (!hop.cookieLine.empty()) {
            list = curl_slist_append(list, ("Cookie: " + hop.cookieLine).c_str());
        }
        if (hop.post) {
            list = curl_slist_append(list, "Content-Type: application/x-www-form-urlencoded");
        }
        const SlistPointer headers(list);
        std::vector<Cookie> set;
        std::vector<Cookie>* const sink = impl_->cookieSink;
        impl_->cookieSink = &set;
        impl_->hopHost = HostOf(hop.url);
        impl_->body = &reply.body;
        impl_->maxBody = static_cast<std::size_t>(settings_.maxBodyBytes);
        impl_->overSize = false;
        impl_->statusLine.clear();
        impl_->errorBuffer[0] = '\0';
        curl_easy_setopt(curl, CURLOPT_URL, hop.url.c_str());
        curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers.get());
        if (hop.post) {
            curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(hop.form.size()));
            curl_easy_setopt(curl, CURLOPT_POSTFIELDS, hop.form.c_str());
        }
        curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, settings_.transferTimeoutMs);
        curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, settings_.connectTimeoutMs);
        const CURLcode code = impl_->Perform();
        curl_easy_setopt(curl, CURLOPT_HTTPHEADER, nullptr);
        if (hop.post) {
            // Back to the GET every other request of this session is; the form is the hop's.
            curl_easy_setopt(curl, CURLOPT_POSTFIELDS, nullptr);
            curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
        }
        impl_->body = nullptr;
        impl_->cookieSink = sink;
        HopOutcome outcome;
        outcome.maxBody = settings_.maxBodyBytes;
        outcome.code = code;
        outcome.overSize = impl_->overSize;
        outcome.curlMessage =
            impl_->errorBuffer[0] != '\0' ? impl_->errorBuffer : curl_easy_strerror(code);
        outcome.statusLine = impl_->statusLine;
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &outcome.status);
        char* location = nullptr;
        curl_easy_getinfo(curl, CURLINFO_REDIRECT_URL, &location);
        // A hop is read on its own: any 3xx is its reply, whether or not it names a place.
        outcome.hasLocation = true;
        failure = FailureOf(outcome);
        if (!failure) {
            reply.status = outcome.status;
            if (reply.status >= 300 && location != nullptr) {
                reply.location = location;
            }
            for (Cookie& cookie : set) {
                reply.cookies.emplace_back(std::move(cookie.name), std::move(cookie.value));
            }
            return true;
        }
    }
    reply = HopReply{};
    if (failed != nullptr) {
        *failed = std::move(failure);
    }
    return false;
}

std::unique_ptr<::Json::Value> Request::GetJsonFromUrl(std::u16string_view url) {
    std::string body;
    if (!Get(Utf16ToUtf8(url), body)) {
        return nullptr;
    }
    return ParseJson(body.data(), body.size());
}

std::unique_ptr<::Json::Value> Request::ParseJson(const char* data, std::size_t length) {
    if (data == nullptr || length == 0) {
        return nullptr;
    }
    return Json::ParseDocument(std::string_view(data, length));
}

} // namespace KorvelSoft::Net
