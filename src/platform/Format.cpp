// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/Format.h"

#include <cstdio>
#include <locale.h>
#include <string>

namespace KorvelSoft {
namespace {

bool IsAsciiDigit(char16_t c) {
    return c >= u'0' && c <= u'9';
}

} // namespace

namespace {

struct Field {
    std::string flags;
    int width = -1;
    int precision = -1;
};

// Width and precision beyond this are clamped: a format is program text, and no message of
// ours pads further.
constexpr int MaxField = 512;

void AppendPadded(std::u16string& out, std::u16string_view text, const Field& field) {
    if (field.precision >= 0 && text.size() > static_cast<std::size_t>(field.precision)) {
        text = text.substr(0, field.precision);
    }
    const std::size_t pad =
        field.width > static_cast<int>(text.size()) ? field.width - text.size() : 0;
    const bool left = field.flags.find('-') != std::string::npos;
    if (!left) {
        out.append(pad, u' ');
    }
    out.append(text);
    if (left) {
        out.append(pad, u' ');
    }
}

// The C locale, created once. Numbers are written with it whatever the user's locale is (the
// GUI toolkit adopts the user's at start-up): under a locale with a decimal comma a real would
// otherwise reach a URL as "0,5".
locale_t NumberLocale() {
    static const locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return locale;
}

// Numbers go through snprintf with a printf pattern rebuilt from the parsed pieces only, in the
// C locale of this thread for the duration of the call.
template <class T>
void AppendNumber(std::u16string& out, const Field& field, const char* length, char conversion,
                  T value) {
    // Built by appending only: GCC 12 warns falsely (-Wrestrict) on "literal" + string at -O3.
    std::string cspec = "%";
    cspec += field.flags;
    if (field.width >= 0) {
        cspec += std::to_string(field.width);
    }
    if (field.precision >= 0) {
        cspec += '.';
        cspec += std::to_string(field.precision);
    }
    cspec += length;
    cspec += conversion;
    char buffer[2 * MaxField + 400];
    const locale_t previous = uselocale(NumberLocale());
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    const int n = std::snprintf(buffer, sizeof buffer, cspec.c_str(), value);
#pragma GCC diagnostic pop
    uselocale(previous);
    if (n > 0) {
        const std::size_t count = std::min(static_cast<std::size_t>(n), sizeof buffer - 1);
        out.append(buffer, buffer + count);
    }
}

} // namespace

std::u16string FormatList(std::u16string_view format, std::span<const FormatArg> args) {
    std::u16string out;
    out.reserve(format.size() + 16 * args.size());
    std::size_t next = 0;
    std::size_t i = 0;
    while (i < format.size()) {
        const char16_t c = format[i];
        if (c != u'%') {
            out.push_back(c);
            ++i;
            continue;
        }
        const std::size_t start = i++;
        if (i < format.size() && format[i] == u'%') {
            out.push_back(u'%');
            ++i;
            continue;
        }
        Field field;
        while (i < format.size() &&
               std::u16string_view(u"-+ 0#").find(format[i]) != std::u16string_view::npos) {
            if (field.flags.find(static_cast<char>(format[i])) == std::string::npos) {
                field.flags.push_back(static_cast<char>(format[i]));
            }
            ++i;
        }
        auto readNumber = [&]() {
            int value = 0;
            while (i < format.size() && IsAsciiDigit(format[i])) {
                value = std::min(MaxField, value * 10 + (format[i] - u'0'));
                ++i;
            }
            return value;
        };
        if (i < format.size() && IsAsciiDigit(format[i])) {
            field.width = readNumber();
        }
        if (i < format.size() && format[i] == u'.') {
            ++i;
            field.precision = readNumber();
        }
        if (i >= format.size()) {
            out.append(format.substr(start));
            break;
        }
        const char16_t conversion = format[i++];
        if (conversion != u's' && conversion != u'd' && conversion != u'i' && conversion != u'f') {
            out.append(format.substr(start, i - start));
            continue;
        }
        if (next >= args.size()) {
            continue;
        }
        const FormatArg& arg = args[next++];
        switch (conversion) {
        case u's':
            if (arg.kind() == FormatArg::Kind::Text) {
                AppendPadded(out, arg.text(), field);
            }
            break;
        case u'd':
        case u'i':
            if (arg.kind() == FormatArg::Kind::Integer) {
                AppendNumber(out, field, "ll", 'd', arg.integer());
            }
            break;
        default:
            if (arg.kind() == FormatArg::Kind::Real) {
                AppendNumber(out, field, "", 'f', arg.real());
            }
            break;
        }
    }
    return out;
}

std::u16string EscapePercent(std::u16string_view text) {
    std::u16string out;
    out.reserve(text.size());
    for (const char16_t c : text) {
        out += c;
        if (c == u'%') {
            out += u'%';
        }
    }
    return out;
}

} // namespace KorvelSoft
