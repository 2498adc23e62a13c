// SPDX-License-Identifier: GPL-3.0-or-later
#include "Http.h"

namespace KorvelSoft::Sandbox {
namespace {

// Gives the value of one hexadecimal digit in either case, or -1 for any other character;
// PercentDecode tests for -1 to leave a "%" as it stands.
int HexValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// Strips only spaces and tabs, from both ends, so the cookie piece " a = 1" yields the name "a"
// and the value "1".
std::string_view Trim(std::string_view text) {
    const auto blank = [](char c) { return c == ' ' || c == '\t'; };
    while (!text.empty() && blank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && blank(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

} // namespace

// A linear search where the first match wins, so "?a=1&a=2" gives "1". A parameter sent without
// "=" yields "" rather than nullopt.
std::optional<std::string> Target::Param(std::string_view name) const {
    for (const auto& [key, value] : query) {
        if (key == name) {
            return value;
        }
    }
    return std::nullopt;
}

std::string PercentDecode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // An escape needs two more characters after the "%", so a "%4" at the end is copied as
        // text. "%41" becomes 4*16+1 = 65 and skips both digits. Output is never rescanned, so
        // "%2541" decodes once, to "%41".
        if (text[i] == '%' && i + 2 < text.size() && HexValue(text[i + 1]) >= 0 &&
            HexValue(text[i + 2]) >= 0) {
            out.push_back(static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2])));
            i += 2;
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

Target ParseTarget(std::string_view target) {
    Target result;
    // A fragment is never part of what a client means to send.
    target = target.substr(0, target.find('#'));
    const std::size_t question = target.find('?');
    // The path is cut at "?" before it is decoded, so an escaped "%3F" stays part of the path.
    result.path = PercentDecode(target.substr(0, question));
    if (question == std::string_view::npos) {
        return result;
    }
    std::string_view query = target.substr(question + 1);
    // Splits on "&" and skips empty pieces from "&&" or a trailing "&". For example, "a=1&&b"
    // gives ("a","1") and ("b","").
    while (!query.empty()) {
        const std::size_t amp = query.find('&');
        const std::string_view piece = query.substr(0, amp);
        query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
        if (piece.empty()) {
            continue;
        }
        // Only the first "=" splits, so "x=a=b" has the value "a=b". Names and values are decoded
        // after splitting, so a "%26" inside a value does not start a new parameter.
        const std::size_t eq = piece.find('=');
        if (eq == std::string_view::npos) {
            result.query.emplace_back(PercentDecode(piece), std::string());
        } else {
            result.query.emplace_back(PercentDecode(piece.substr(0, eq)),
                                      PercentDecode(piece.substr(eq + 1)));
        }
    }
    return result;
}

// Splits on ";" without percent-decoding. A piece with no "=" is skipped, and so is one whose name
// is blank after trimming, such as "=v".
std::vector<std::pair<std::string, std::string>> ParseCookies(std::string_view header) {
    std::vector<std::pair<std::string, std::string>> cookies;
    while (!header.empty()) {
        const std::size_t semi = header.find(';');
        const std::string_view piece = header.substr(0, semi);
        header = semi == std::string_view::npos ? std::string_view() : header.substr(semi + 1);
        const std::size_t eq = piece.find('=');
        if (eq == std::string_view::npos) {
            continue;
        }
        const std::string_view name = Trim(piece.substr(0, eq));
        if (name.empty()) {
            continue;
        }
        cookies.emplace_back(std::string(name), std::string(Trim(piece.substr(eq + 1))));
    }
    return cookies;
}

std::optional<std::string> FindCookie(std::string_view header, std::string_view name) {
    for (auto& [key, value] : ParseCookies(header)) {
        if (key == name) {
            return std::move(value);
        }
    }
    return std::nullopt;
}

// Ten digits at most keep the 64-bit sum from overflowing. Leading zeros are accepted ("0010001"
// gives 10001). The range check rejects 0 and values such as 4294967295.
std::optional<std::int32_t> ParseUin(std::string_view text) {
    if (text.empty() || text.size() > 10) {
        return std::nullopt;
    }
    std::int64_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        value = value * 10 + (c - '0');
    }
    if (value < 1 || value > INT32_MAX) {
        return std::nullopt;
    }
    return static_cast<std::int32_t>(value);
}

} // namespace KorvelSoft::Sandbox
