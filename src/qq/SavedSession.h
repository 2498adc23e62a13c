// SPDX-License-Identifier: GPL-3.0-or-later
// A saved session: the cookies a QR-code login or a cookie import won, sent as they are with
// every game command instead of a password login's cookies. Either the three cookies "openId",
// "accessToken", "newuin", or an older "uin"/"skey" pair. These values are secrets like a
// password: they go only into the Cookie header and into the protected account file.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace KorvelSoft::QQ {

using CookieList = std::vector<std::pair<std::string, std::string>>;

struct SavedSession {
    CookieList cookies; // name and value, in the order they are sent

    bool Empty() const { return cookies.empty(); }
    // The value of the cookie with that name; empty when there is none.
    std::string Value(std::string_view name) const;
};

// The QQ number of a session, as decimal digits: "newuin" of a three-cookie session, else "uin"
// without its leading "o" and zeros. Empty when neither gives 1 to 10 digits other than "0".
std::string SessionQq(const SavedSession& session);

// A saved session's cookies as one text ("name=value; ...") and back, for the protected account
// file. The reading is strict: anything but the names and values a session holds reads as none.
std::string SessionText(const SavedSession& session);
SavedSession SessionFromText(std::string_view text);
// Why a session would not read back from its text, so that saving it would lose it: a value with
// a blank, a comma, a ";", a control character or a byte outside ASCII, a value over 4,096
// bytes, or cookies that are no whole session of one kind ("openId 的值超过4096字节"). Empty when
// it reads back as it is.
std::u16string SessionSaveProblem(const SavedSession& session);

// What is wrong with a cookie text as a whole, before any cookie is looked for.
enum class CookieTextFault {
    None,
    TooLong, // over MaxCookieTextBytes without the blanks around it
    NotText, // a NUL byte or a UTF-16 byte order mark: not text in UTF-8 (or ASCII)
};

// What a cookie text gave: the session, or the names that were missing from it.
struct CookieImport {
    SavedSession session;             // empty when something is missing
    std::vector<std::string> missing; // the needed names not found (or with unusable values)
    CookieTextFault fault = CookieTextFault::None; // when set, missing holds every needed name
    // "缺少 accessToken" (several names joined by "、"); empty when nothing is missing.
    std::u16string MissingText() const;
    // Why the text gives no session: the fault ("Cookie文本过长（超过64KB）", "Cookie不是UTF-8
    // 文本") or else MissingText.
    std::u16string RefusalText() const;
};

// Reads a pasted cookie text: a whole Cookie header value, "name=value" pairs separated by ";"
// with any spaces or line breaks, with or without a leading "Cookie:" and a UTF-8 byte order
// mark. Keeps only the names a
// session needs: the three of a three-cookie session when any of them is there or no "uin" and
// "skey" pair is complete, else that pair. A value with a blank, a control character, a ";" or a
// byte outside ASCII is unusable, and the first usable value of a name counts. newuin (or uin)
// must give a QQ number.
CookieImport ReadCookieText(std::string_view text);

// The longest cookie text read, without the blanks around it; longer texts are refused whole
// (CookieTextFault::TooLong).
inline constexpr std::size_t MaxCookieTextBytes = 64 * 1024;

} // namespace KorvelSoft::QQ
