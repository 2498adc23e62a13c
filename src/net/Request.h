// SPDX-License-Identifier: GPL-3.0-or-later
// One HTTP conversation with the web for the life of one account: an HTTP client, the cookie
// store it fills and a lock. The login client and the game-command client are built on it, so
// the object that logs in later sends the game commands with the login cookies.
#pragma once

#include "platform/Failure.h"
#include "platform/Format.h"
#include "platform/Settings.h"

#include <cstddef>
#include <json/value.h>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace KorvelSoft::Net {

// Percent-encodes the UTF-8 bytes of a text for a URL's query: letters, digits, "-", ".", "_",
// "~" and "!" stay as they are (valid QQ numbers and verify codes such as "!LOB" go out byte for
// byte), every other byte becomes "%XX", so no text can add or end a parameter.
std::u16string PercentEncode(std::u16string_view text);

// The cookies one reply header line sets, as name and value in order: a "Set-Cookie" line sets
// one (its "Expires" may hold a comma), a "Set-Cookie2" line one or more separated by commas
// outside quotes. Only "name=value" before the first ";" of each counts; a cookie without a name
// or with a control character in it is skipped, and every other header line sets none.
std::vector<std::pair<std::string, std::string>> CookiesOfHeader(std::string_view line);

// A cookie as a reply header line sets it: name, value and its "Domain" attribute (lowercase,
// without a leading "."; empty when it names none).
struct SetCookie {
    std::string name;
    std::string value;
    std::string domain;
    bool operator==(const SetCookie&) const = default;
};
// The cookies of one reply header line, as CookiesOfHeader takes them, each with its domain.
std::vector<SetCookie> SetCookiesOfHeader(std::string_view line);

// Whether a cookie goes to host, as a browser decides it: one without a domain goes only to the
// host it came from; one with a domain to that domain and the names below it ("qq.com" to
// "game.qq.com"), an address only to itself. Hosts are compared without regard to case and the
// port plays no part. An empty host matches nothing. A cookie whose domain does not hold the
// host that set it is kept as one without a domain (a browser drops it; the login's own
// service may sit at another name than its cookies' domain, but they then go nowhere else).
bool CookieGoesTo(std::string_view fromHost, std::string_view domain, std::string_view host);

class Request {
public:
    // Takes the time-outs and the body cap from settings (copied). Makes no request.
    explicit Request(const Settings& settings);
    ~Request();
    Request(const Request&) = delete;
    Request& operator=(const Request&) = delete;

    // Serialises the requests of this session, whichever thread makes them: every request holds
    // it from the cookie step to the closing of its connection. Never held while waiting for the
    // UI thread. On a thread with a wait hook (platform/Waiting.h) the hook runs while it is
    // held, so nothing the hook runs may send on this session.
    std::mutex Lock;

    // The cookie step every request runs just before it is sent; the caller holds Lock. When the
    // store holds cookies, the Cookie line becomes "Cookie: " followed by "name=value; " for each
    // of them in the order received, and the store is emptied; when it holds none, the line
    // built earlier (if any) stays and is sent again. Each hop sends only the cookies of the
    // line that go to its host (CookieGoesTo); a hop to which none go has no Cookie line.
    void PrepareCookieHeader();

    // GET-and-parse: fills the UTF-16 template printf-style (always, so "%%" is one "%"), sends
    // the GET with the session's cookies and parses the body. None on any failure of the
    // request and for a body that is empty or not JSON; never raises.
    template <class... Args>
    std::unique_ptr<::Json::Value> GetJson(std::u16string_view urlTemplate, const Args&... args) {
        return GetJsonFromUrl(Format(urlTemplate, args...));
    }

    // GetJson for a URL that is already filled in.
    std::unique_ptr<::Json::Value> GetJsonFromUrl(std::u16string_view url);

    // Parses the bytes as they are (no change of character set) as one JSON document, the way
    // every reply is parsed: comments collected, a trailing comma tolerated, anything after the
    // first document ignored. None when they are not JSON. Any JSON value is returned.
    static std::unique_ptr<::Json::Value> ParseJson(const char* data, std::size_t length);

    // One request of the session: takes Lock, runs the cookie step, GETs url (following up to
    // 15 redirects in a row, each hop with the cookies that go to its host), closes the
    // connection and releases Lock. body receives the final
    // reply's body as received. False on a transport failure (Transport), a time-out (Timeout),
    // an HTTP status outside 2xx (HttpStatus), a body over the cap (TooLarge), a 16th redirect
    // (TooManyRedirects) or a redirect from https to http (InsecureRedirect); then failure, when
    // given, receives that kind with the failure's own message, and body is empty. While it
    // waits for the server it calls the thread's wait hook, when there is one.
    bool Get(std::string_view url, std::string& body, Failure* failure = nullptr);

    // Get that follows no redirect: the reply to url is the answer, and one in 3xx is a failed
    // request (HttpStatus, with its status line). location, when given, receives the address
    // such a reply names, resolved against url (empty for any other reply, and for a 3xx that
    // names none). The cookies the reply sets are taken into the store as Get takes them.
    bool GetWithoutRedirect(std::string_view url, std::string& body, Failure* failure = nullptr,
                            std::string* location = nullptr);

    // From now on every request to the game server carries exactly these cookies, in this
    // order, as its one Cookie line (a request to any other host carries none), and the cookies
    // replies set are dropped: a saved session's cookies are sent as they were given and no
    // reply replaces them. Empty cookies end nothing: the line is then none.
    void UseFixedCookies(const std::vector<std::pair<std::string, std::string>>& cookies);

    // One request that follows no redirect, for a login whose every hop is read on its own.
    struct Hop {
        std::string url;
        std::string cookieLine; // "name=value; ..." sent as the one Cookie header; may be empty
        bool post = false;      // POST form (application/x-www-form-urlencoded) instead of GET
        std::string form;
    };
    struct HopReply {
        long status = 0;
        std::string location; // the redirect address of a 3xx reply, resolved; else empty
        std::vector<std::pair<std::string, std::string>> cookies; // set by this reply, in order
        std::string body;
    };
    // Sends the hop with the fixed headers and the hop's own cookies only (the session's cookie
    // store is neither sent nor changed) under Lock. True for a 2xx or 3xx reply; false as Get
    // is, with reply emptied. While it waits it calls the thread's wait hook, when there is one.
    bool Send(const Hop& hop, HopReply& reply, Failure* failure = nullptr);

    const Settings& GetSettings() const { return settings_; }

    // The most redirects followed in a row; one more is a failed request.
    static constexpr int MaxRedirects = 15;

private:
    struct Impl;

    // Get, and GetWithoutRedirect when follow is clear.
    bool Fetch(std::string_view url, std::string& body, Failure* failure, bool follow,
               std::string* location);

    Settings settings_;
    std::unique_ptr<Impl> impl_;
};

} // namespace KorvelSoft::Net
