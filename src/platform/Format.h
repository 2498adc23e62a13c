// SPDX-License-Identifier: GPL-3.0-or-later
// The one printf-style formatter every message and URL template goes through.
#pragma once

#include <array>
#include <span>
#include <string>
#include <string_view>

namespace KorvelSoft {

// One argument of Format: an integer, a real or a UTF-16 text (viewed, not copied).
class FormatArg {
public:
    enum class Kind { Integer, Real, Text };

    FormatArg(int value) : kind_(Kind::Integer), integer_(value) {}
    FormatArg(long value) : kind_(Kind::Integer), integer_(value) {}
    FormatArg(long long value) : kind_(Kind::Integer), integer_(value) {}
    FormatArg(unsigned value) : kind_(Kind::Integer), integer_(value) {}
    FormatArg(double value) : kind_(Kind::Real), real_(value) {}
    FormatArg(const char16_t* value) : kind_(Kind::Text), text_(value ? value : u"") {}
    FormatArg(std::u16string_view value) : kind_(Kind::Text), text_(value) {}
    FormatArg(const std::u16string& value) : kind_(Kind::Text), text_(value) {}

    Kind kind() const { return kind_; }
    long long integer() const { return integer_; }
    double real() const { return real_; }
    std::u16string_view text() const { return text_; }

private:
    Kind kind_;
    long long integer_ = 0;
    double real_ = 0;
    std::u16string_view text_;
};

// Fills a printf-style UTF-16 format: "%s" takes a text, "%d" and "%i" an integer, "%f" a real,
// each with the usual flags ("-", "+", " ", "0"), width and precision; "%%" is one "%". Numbers
// are written as in the C locale (a decimal point), whatever the user's locale is. An argument's
// text is copied as it is and never read as a format. A placeholder without an argument, or
// with an argument of another kind, is filled with nothing; an unknown conversion is copied
// literally.
std::u16string FormatList(std::u16string_view format, std::span<const FormatArg> args);

template <class... Args>
std::u16string Format(std::u16string_view format, const Args&... args) {
    const std::array<FormatArg, sizeof...(Args)> list{FormatArg(args)...};
    return FormatList(format, list);
}

// The text with every "%" doubled, so that the formatter writes it as it is: an address from the
// settings placed in front of a template.
std::u16string EscapePercent(std::u16string_view text);

} // namespace KorvelSoft
