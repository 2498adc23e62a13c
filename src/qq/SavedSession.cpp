// SPDX-License-Identifier: GPL-3.0-or-later
#include "qq/SavedSession.h"

#include "platform/Text.h"

#include <algorithm>
#include <array>
#include <strings.h>

namespace KorvelSoft::QQ {
namespace {

// The order here is the order a three-cookie session's cookies are picked and sent in, and the
// list reported as missing whenever a cookie text has a fault.
constexpr std::array<std::string_view, 3> TokenNames{"openId", "accessToken", "newuin"};
constexpr std::array<std::string_view, 2> PairNames{"uin", "skey"};
// Values longer than this are no cookie of a session.
constexpr std::size_t MaxValueBytes = 4096;

// An all-blank text gives empty; otherwise a last non-blank exists at or after first, so " a=b
// \r\n" gives "a=b".
std::string_view Trim(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

// Only printable ASCII other than space, ';' and ',' passes. A value with a blank or a UTF-8 byte
// is therefore refused, and an empty value never counts as found.
bool UsableValue(std::string_view value) {
    return !value.empty() && value.size() <= MaxValueBytes &&
           std::all_of(value.begin(), value.end(), [](char c) {
               const auto byte = static_cast<unsigned char>(c);
               return byte > 0x20 && byte < 0x7F && c != ';' && c != ',';
           });
}

// 1 to 10 digits, not all zeros.
bool IsQqDigits(std::string_view text) {
    // "0000" fails the last test, and an 11-digit text fails the length test.
    return !text.empty() && text.size() <= 10 &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }) &&
           text.find_first_not_of('0') != std::string_view::npos;
}

// "o0012345" gives "12345". Stripping stops at one digit, so "o000" leaves "0", which IsQqDigits
// refuses.
std::string DigitsOfUin(std::string_view uin) {
    if (!uin.empty() && (uin.front() == 'o' || uin.front() == 'O')) {
        uin.remove_prefix(1);
    }
    while (uin.size() > 1 && uin.front() == '0') {
        uin.remove_prefix(1);
    }
    return IsQqDigits(uin) ? std::string(uin) : std::string();
}

// The cookies of a text, split at ";" and line breaks, each "name=value" trimmed; pieces
// without "=" or a name are skipped.
CookieList PairsOf(std::string_view text) {
    CookieList pairs;
    std::size_t start = 0;
    // The loop runs to i == size so that the last piece, which has no separator after it, is
    // handled too. For example, "a=1;b=2" yields "a=1" at i=3 and "b=2" at i=7.
    for (std::size_t i = 0; i <= text.size(); ++i) {
        if (i < text.size() && text[i] != ';' && text[i] != '\n' && text[i] != '\r') {
            continue;
        }
        const std::string_view piece = text.substr(start, i - start);
        start = i + 1;
        // Only the first '=' splits, so "t=ab==" keeps the value "ab==".
        const auto equals = piece.find('=');
        if (equals == std::string_view::npos) {
            continue;
        }
        const std::string_view name = Trim(piece.substr(0, equals));
        if (!name.empty()) {
            pairs.emplace_back(name, Trim(piece.substr(equals + 1)));
        }
    }
    return pairs;
}

// The first usable value of each name, in the order the names come; the unfound ones go to
// missing.
template <std::size_t N>
CookieList Pick(const CookieList& pairs, const std::array<std::string_view, N>& names,
                std::vector<std::string>& missing) {
    CookieList picked;
    // Each name is taken once, from its first pair with a usable value: "skey=; skey=abc" picks
    // "abc".
    for (const std::string_view name : names) {
        const auto found = std::find_if(pairs.begin(), pairs.end(), [&](const auto& pair) {
            return pair.first == name && UsableValue(pair.second);
        });
        if (found == pairs.end()) {
            missing.emplace_back(name);
        } else {
            picked.push_back(*found);
        }
    }
    return picked;
}

} // namespace

std::string SavedSession::Value(std::string_view name) const {
    for (const auto& [key, value] : cookies) {
        if (key == name) {
            return value;
        }
    }
    return {};
}

std::string SessionQq(const SavedSession& session) {
    const std::string newuin = session.Value("newuin");
    // A newuin that is there but invalid gives empty rather than falling back to uin.
    if (!newuin.empty()) {
        return IsQqDigits(newuin) ? newuin : std::string();
    }
    return DigitsOfUin(session.Value("uin"));
}

std::string SessionText(const SavedSession& session) {
    std::string text;
    for (const auto& [name, value] : session.cookies) {
        // Every pair is followed by "; ", the last one included. PairsOf skips the trailing piece
        // because it holds no '='.
        text += name + "=" + value + "; ";
    }
    return text;
}

std::u16string SessionSaveProblem(const SavedSession& session) {
    for (const auto& [name, value] : session.cookies) {
        if (value.size() > MaxValueBytes) {
            return Utf8ToUtf16(name) + u" 的值超过4096字节";
        }
        if (!UsableValue(value)) {
            return Utf8ToUtf16(name) + u" 的值为空或含有空格、逗号、分号等不能保存的字符";
        }
    }
    // Pick returns cookies in its own name order and SessionFromText rejects extra pairs. A
    // session with cookies out of that order, duplicated, of mixed kinds or with extra names
    // therefore reads back differently and is refused here.
    if (SessionFromText(SessionText(session)).cookies != session.cookies) {
        return u"不是完整的登陆Cookie";
    }
    return {};
}

SavedSession SessionFromText(std::string_view text) {
    std::vector<std::string> missing;
    const CookieList pairs = PairsOf(text);
    SavedSession session;
    session.cookies = Pick(pairs, TokenNames, missing);
    // The pair count must match exactly, so any extra or repeated cookie in the saved text makes
    // it read as no session.
    if (missing.empty() && pairs.size() == TokenNames.size()) {
        return session;
    }
    missing.clear();
    session.cookies = Pick(pairs, PairNames, missing);
    if (missing.empty() && pairs.size() == PairNames.size()) {
        return session;
    }
    return {};
}

std::u16string CookieImport::MissingText() const {
    if (missing.empty()) {
        return {};
    }
    std::u16string text = u"缺少 ";
    for (std::size_t i = 0; i < missing.size(); ++i) {
        if (i > 0) {
            text += u"、";
        }
        text += Utf8ToUtf16(missing[i]);
    }
    return text;
}

std::u16string CookieImport::RefusalText() const {
    switch (fault) {
    case CookieTextFault::TooLong:
        return u"Cookie文本过长（超过64KB）";
    case CookieTextFault::NotText:
        return u"Cookie不是UTF-8文本";
    case CookieTextFault::None:
        break;
    }
    return MissingText();
}

CookieImport ReadCookieText(std::string_view text) {
    CookieImport result;
    constexpr std::string_view Utf8Mark = "\xEF\xBB\xBF";
    if (text.starts_with(Utf8Mark)) {
        text.remove_prefix(Utf8Mark.size());
    }
    // A NUL byte or a UTF-16 byte order mark marks the text as not text. The length test only runs
    // when no such fault was found.
    if (text.find('\0') != std::string_view::npos || text.starts_with("\xFF\xFE") ||
        text.starts_with("\xFE\xFF")) {
        result.fault = CookieTextFault::NotText;
    }
    text = Trim(text);
    if (result.fault == CookieTextFault::None && text.size() > MaxCookieTextBytes) {
        result.fault = CookieTextFault::TooLong;
    }
    if (result.fault != CookieTextFault::None) {
        // On a fault, all three token names are reported missing, so MissingText stays non-empty
        // even though RefusalText shows the fault.
        result.missing.assign(TokenNames.begin(), TokenNames.end());
        return result;
    }
    // The prefix is compared without regard to case after trimming. A blank after the colon is
    // trimmed later by PairsOf.
    if (text.size() >= 7 && strncasecmp(text.data(), "Cookie:", 7) == 0) {
        text.remove_prefix(7);
    }
    const CookieList pairs = PairsOf(text);
    const auto has = [&pairs](std::string_view name) {
        return std::any_of(pairs.begin(), pairs.end(),
                           [name](const auto& pair) { return pair.first == name; });
    };

    std::vector<std::string> pairMissing;
    SavedSession pair;
    pair.cookies = Pick(pairs, PairNames, pairMissing);
    // The older pair is taken only when it is complete, uin gives a QQ number, and no token name
    // appears at all. For example, "uin=o123; skey=x; openId=" goes on to the three-cookie path
    // and reports accessToken and newuin missing. Extra cookies are dropped here, not refused.
    if (pairMissing.empty() && !DigitsOfUin(pair.Value("uin")).empty() &&
        std::none_of(TokenNames.begin(), TokenNames.end(), has)) {
        result.session = std::move(pair);
        return result;
    }

    SavedSession tokens;
    tokens.cookies = Pick(pairs, TokenNames, result.missing);
    // If all three are found but newuin is not a QQ number, the result reports newuin as missing.
    if (result.missing.empty() && SessionQq(tokens).empty()) {
        result.missing.emplace_back("newuin");
    }
    // The session is set only when nothing is missing, so an import with any missing name carries
    // an empty session.
    if (result.missing.empty()) {
        result.session = std::move(tokens);
    }
    return result;
}

} // namespace KorvelSoft::QQ
