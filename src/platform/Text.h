// SPDX-License-Identifier: GPL-3.0-or-later
// Text conversion shared by the whole program: integers read from texts, and conversions between
// UTF-16, UTF-8 and the 8-bit code page of the game's texts.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace KorvelSoft {

// The conversion error: raised where a text must hold a whole integer and does not.
// Text() is the offending text; what() says the same in UTF-8.
class EConvertError : public std::runtime_error {
public:
    explicit EConvertError(std::u16string text);
    const std::u16string& Text() const { return text_; }

private:
    std::u16string text_;
};

// Integer conversion that accepts an optional sign and decimal digits, nothing else, within the
// signed 32-bit range; anything else raises EConvertError naming the text.
std::int32_t StrToInt(std::u16string_view text);

// `atol`-style reading: leading white space, an optional sign, then digits up to the first
// non-digit. 0 without digits; values beyond the 32-bit range saturate.
std::int32_t AnsiToLong(std::string_view text);

} // namespace KorvelSoft

// Converts a NUL-terminated string in the ANSI code page (the KORVEL_ANSI_CODE_PAGE setting) to
// a new NUL-terminated UTF-16 string, allocated with new[] and owned by the caller. A null
// pointer or a failed conversion gives a new empty string.
char16_t* AnsiToWide(const char* text);

// Converts a NUL-terminated UTF-16 string to a new NUL-terminated string in the ANSI code page,
// allocated with new[] and owned by the caller; a failed conversion gives a new empty string.
char* WideToAnsi(const char16_t* text);

// Upper-cases the bytes "a" to "z" in place, knowing nothing of multi-byte characters, and
// returns a pointer to the terminating NUL.
char* StrUpper(char* text);

namespace KorvelSoft {

// The same conversions over standard strings, for code that does not need owned arrays.
std::u16string AnsiToUtf16(std::string_view ansi);
std::string Utf16ToAnsi(std::u16string_view wide);
std::string Utf16ToUtf8(std::u16string_view wide);
std::u16string Utf8ToUtf16(std::string_view utf8);

// Position of the first occurrence of needle in an ANSI text, searching only at character
// boundaries so that a match never starts on the second byte of a double-byte character.
// npos when there is none.
std::size_t AnsiFind(std::string_view text, std::string_view needle);

// The character set name of the program's ANSI code page for iconv ("CP936", or "UTF-8").
std::string AnsiCodePageName();

// The bytes in charset (an iconv name) as UTF-16, for text that comes from outside: a byte that
// begins no valid character, or a character cut off by the end, becomes U+FFFD and decoding
// goes on after it. Empty when the character set is unknown.
std::u16string DecodeLenient(std::string_view bytes, const std::string& charset);

} // namespace KorvelSoft
