// SPDX-License-Identifier: GPL-3.0-or-later
// Reading the parts of an HTTP request the sandbox looks at: the request target (path and query)
// and the Cookie header. These take whatever bytes a client sends and never fail: what cannot be
// read is simply not there.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace KorvelSoft::Sandbox {

// A request as the service sees it, independent of the HTTP library that received it.
struct HttpRequest {
    std::string method;    // "GET", "POST", ...
    std::string target;    // path and query as sent, e.g. "/check?uin=10001&appid=46000101"
    std::string cookie;    // the Cookie header's value, "" when none was sent
    std::string body = {}; // a POST's form, as sent (defaulted: a GET is written without it)
    // Every header but Cookie, name and value, in the order received (defaulted as body is).
    std::vector<std::pair<std::string, std::string>> headers = {};
};

struct HttpReply {
    int status = 200;
    std::string contentType = "text/plain; charset=utf-8";
    std::string body;
    std::vector<std::string> setCookies; // one "Set-Cookie" header each
    std::string location;                // the "Location" header of a redirect, when set
    int delayMs = 0;                     // held back this long before it is sent
};

// The path and the query parameters of a request target, both percent-decoded. A parameter
// without "=" has an empty value; a "+" stays a "+".
struct Target {
    std::string path;
    std::vector<std::pair<std::string, std::string>> query;

    // The value of the first parameter with that name.
    std::optional<std::string> Param(std::string_view name) const;
};

Target ParseTarget(std::string_view target);

// Decodes "%XX" escapes; a "%" not followed by two hexadecimal digits is kept as it is.
std::string PercentDecode(std::string_view text);

// The cookies of a Cookie header value ("a=1; b=2; "), in order, names and values trimmed of
// blanks. A piece without "=" is skipped.
std::vector<std::pair<std::string, std::string>> ParseCookies(std::string_view header);

// The value of the first cookie with that name.
std::optional<std::string> FindCookie(std::string_view header, std::string_view name);

// A QQ number: 1 to 10 decimal digits, nothing else, from 1 to the largest signed 32-bit value.
std::optional<std::int32_t> ParseUin(std::string_view text);

} // namespace KorvelSoft::Sandbox
