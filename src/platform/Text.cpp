// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/Text.h"

#include "korvel/BuildSettings.h"

#include <bit>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iconv.h>
#include <locale.h>
#include <map>
#include <memory>
#include <string>

namespace KorvelSoft {
namespace {

// The native byte order makes iconv's output bytes the in-memory layout of char16_t values, so
// BytesToUtf16 can copy them unchanged.
constexpr const char* Utf16Name =
    std::endian::native == std::endian::little ? "UTF-16LE" : "UTF-16BE";

// 65001 maps to "UTF-8", any other number to an iconv name such as "CP936".
std::string CodePageName(int codePage) {
    if (codePage == 65001) {
        return "UTF-8";
    }
    return "CP" + std::to_string(codePage);
}

// One iconv descriptor per character set, kept for the thread (descriptors keep shift state).
class LenientDecoder {
public:
    explicit LenientDecoder(const std::string& from) : cd_(iconv_open(Utf16Name, from.c_str())) {}
    ~LenientDecoder() {
        if (cd_ != reinterpret_cast<iconv_t>(-1)) {
            iconv_close(cd_);
        }
    }
    LenientDecoder(const LenientDecoder&) = delete;
    LenientDecoder& operator=(const LenientDecoder&) = delete;

    // Converts in chunks of 1024 units; a full buffer (E2BIG) only means another round, while any
    // other error appends U+FFFD, skips one input byte and resets the shift state, so each bad
    // byte becomes one replacement character.
    std::u16string Decode(std::string_view bytes) {
        std::u16string out;
        // A character set iconv cannot open decodes everything to an empty string.
        if (cd_ == reinterpret_cast<iconv_t>(-1)) {
            return out;
        }
        // Resets the shift state a previous call may have left.
        iconv(cd_, nullptr, nullptr, nullptr, nullptr);
        char* in = const_cast<char*>(bytes.data());
        std::size_t inLeft = bytes.size();
        out.reserve(bytes.size());
        char16_t buffer[1024];
        while (inLeft > 0) {
            char* outPtr = reinterpret_cast<char*>(buffer);
            std::size_t outLeft = sizeof(buffer);
            const std::size_t rc = iconv(cd_, &in, &inLeft, &outPtr, &outLeft);
            const int error = errno;
            out.append(buffer, (sizeof(buffer) - outLeft) / sizeof(char16_t));
            if (rc == static_cast<std::size_t>(-1) && error != E2BIG) {
                // EILSEQ, or a character cut off at the end (EINVAL).
                out += u'\uFFFD';
                ++in;
                --inLeft;
                iconv(cd_, nullptr, nullptr, nullptr, nullptr);
            }
        }
        return out;
    }

private:
    iconv_t cd_;
};

// One iconv descriptor per direction and thread: descriptors carry shift state and must not be
// shared between threads, and opening one costs more than most conversions.
class Converter {
public:
    Converter(const std::string& to, const std::string& from)
        : cd_(iconv_open(to.c_str(), from.c_str())) {}
    ~Converter() {
        if (valid()) {
            iconv_close(cd_);
        }
    }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;

    // Converts the whole input or fails; no partial result is ever returned.
    bool Convert(const char* input, std::size_t length, std::string& output) {
        output.clear();
        if (!valid()) {
            return false;
        }
        // Clears the shift state a previous failed conversion left behind.
        iconv(cd_, nullptr, nullptr, nullptr, nullptr);
        char* in = const_cast<char*>(input);
        std::size_t inLeft = length;
        output.resize(length * 2 + 16);
        std::size_t used = 0;
        for (;;) {
            char* out = output.data() + used;
            std::size_t outLeft = output.size() - used;
            const std::size_t rc = iconv(cd_, &in, &inLeft, &out, &outLeft);
            used = output.size() - outLeft;
            if (rc != static_cast<std::size_t>(-1)) {
                // Flush any shift state the target encoding keeps.
                out = output.data() + used;
                outLeft = output.size() - used;
                if (iconv(cd_, nullptr, nullptr, &out, &outLeft) == static_cast<std::size_t>(-1)) {
                    output.resize(output.size() * 2);
                    continue;
                }
                used = output.size() - outLeft;
                output.resize(used);
                return true;
            }
            // EILSEQ or a cut-off character (EINVAL) fails the whole call.
            if (errno != E2BIG) {
                output.clear();
                return false;
            }
            output.resize(output.size() * 2);
        }
    }

private:
    bool valid() const { return cd_ != reinterpret_cast<iconv_t>(-1); }
    iconv_t cd_;
};

// thread_local gives each thread its own descriptor, created on first use in that thread.
Converter& AnsiToUtf16Converter() {
    thread_local Converter converter(Utf16Name, CodePageName(Build::AnsiCodePage));
    return converter;
}
Converter& Utf16ToAnsiConverter() {
    thread_local Converter converter(CodePageName(Build::AnsiCodePage), Utf16Name);
    return converter;
}
Converter& Utf16ToUtf8Converter() {
    thread_local Converter converter("UTF-8", Utf16Name);
    return converter;
}
Converter& Utf8ToUtf16Converter() {
    thread_local Converter converter(Utf16Name, "UTF-8");
    return converter;
}

// An odd trailing byte, which complete UTF-16 output never has, would be dropped by the division.
std::u16string BytesToUtf16(const std::string& bytes) {
    std::u16string result(bytes.size() / 2, u'\0');
    std::memcpy(result.data(), bytes.data(), result.size() * sizeof(char16_t));
    return result;
}

// Lead-byte ranges of the double-byte code pages; any other code page counts every byte as a whole
// character.
bool IsLeadByte(unsigned char byte) {
    switch (Build::AnsiCodePage) {
    case 936: // GBK
    case 949: // Korean
    case 950: // Big5
        return byte >= 0x81 && byte <= 0xFE;
    case 932: // Shift-JIS
        return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
    default:
        return false;
    }
}

bool IsAsciiDigit(char16_t c) {
    return c >= u'0' && c <= u'9';
}

} // namespace

EConvertError::EConvertError(std::u16string text)
    : std::runtime_error(
          std::string("'").append(Utf16ToUtf8(text)).append("' is not a valid integer value")),
      text_(std::move(text)) {}

// Strict: no spaces, ASCII digits only, and an optional sign; "" or "-" throws. The limit
// INT32_MAX + 1 lets "-2147483648" through, while "2147483648" passes the loop and is refused
// after it.
std::int32_t StrToInt(std::u16string_view text) {
    std::size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) {
        negative = text[i] == u'-';
        ++i;
    }
    if (i == text.size()) {
        throw EConvertError(std::u16string(text));
    }
    long long value = 0;
    for (; i < text.size(); ++i) {
        if (!IsAsciiDigit(text[i])) {
            throw EConvertError(std::u16string(text));
        }
        value = value * 10 + (text[i] - u'0');
        if (value > static_cast<long long>(INT32_MAX) + 1) {
            throw EConvertError(std::u16string(text));
        }
    }
    if (negative) {
        value = -value;
    }
    if (value > INT32_MAX || value < INT32_MIN) {
        throw EConvertError(std::u16string(text));
    }
    return static_cast<std::int32_t>(value);
}

// Lenient: leading whitespace is skipped, reading stops at the first non-digit, "" gives 0, and
// out-of-range values saturate: "-99999999999" gives INT32_MIN.
std::int32_t AnsiToLong(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) {
        ++i;
    }
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    long long value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        // Once value passes INT32_MAX it stops growing, so it cannot overflow long long however
        // many digits follow.
        if (value <= INT32_MAX) {
            value = value * 10 + (text[i] - '0');
        }
    }
    if (negative) {
        value = -value;
    }
    if (value > INT32_MAX) {
        return INT32_MAX;
    }
    if (value < INT32_MIN) {
        return INT32_MIN;
    }
    return static_cast<std::int32_t>(value);
}

// Failure and empty input both give an empty string.
std::u16string AnsiToUtf16(std::string_view ansi) {
    std::string bytes;
    if (!AnsiToUtf16Converter().Convert(ansi.data(), ansi.size(), bytes)) {
        return {};
    }
    return BytesToUtf16(bytes);
}

std::string Utf16ToAnsi(std::u16string_view wide) {
    std::string bytes;
    if (!Utf16ToAnsiConverter().Convert(reinterpret_cast<const char*>(wide.data()),
                                        wide.size() * sizeof(char16_t), bytes)) {
        return {};
    }
    return bytes;
}

std::string Utf16ToUtf8(std::u16string_view wide) {
    std::string bytes;
    if (!Utf16ToUtf8Converter().Convert(reinterpret_cast<const char*>(wide.data()),
                                        wide.size() * sizeof(char16_t), bytes)) {
        return {};
    }
    return bytes;
}

std::u16string Utf8ToUtf16(std::string_view utf8) {
    std::string bytes;
    if (!Utf8ToUtf16Converter().Convert(utf8.data(), utf8.size(), bytes)) {
        return {};
    }
    return BytesToUtf16(bytes);
}

// Steps over a lead byte and its trail byte together, so a match never starts inside a double-byte
// character whose trail byte equals the needle's first byte; an empty needle is found at 0.
std::size_t AnsiFind(std::string_view text, std::string_view needle) {
    for (std::size_t i = 0; i + needle.size() <= text.size();) {
        if (text.compare(i, needle.size(), needle) == 0) {
            return i;
        }
        i += IsLeadByte(static_cast<unsigned char>(text[i])) && i + 1 < text.size() ? 2 : 1;
    }
    return std::string_view::npos;
}

std::string AnsiCodePageName() {
    return CodePageName(Build::AnsiCodePage);
}

// Each thread opens a decoder the first time it meets a character set and keeps it.
std::u16string DecodeLenient(std::string_view bytes, const std::string& charset) {
    // Two character sets at most are in use (the code page and UTF-8); one decoder each.
    thread_local std::map<std::string, std::unique_ptr<LenientDecoder>> decoders;
    std::unique_ptr<LenientDecoder>& decoder = decoders[charset];
    if (!decoder) {
        decoder = std::make_unique<LenientDecoder>(charset);
    }
    return decoder->Decode(bytes);
}

} // namespace KorvelSoft

namespace {

// The result comes from new[], so the caller must free it with delete[].
template <class Char>
Char* NewArray(const std::basic_string<Char>& text) {
    auto* result = new Char[text.size() + 1];
    std::memcpy(result, text.data(), text.size() * sizeof(Char));
    result[text.size()] = Char();
    return result;
}

} // namespace

// Null gives an allocated empty string, which must be freed like any other result.
char16_t* AnsiToWide(const char* text) {
    if (text == nullptr) {
        return NewArray(std::u16string());
    }
    return NewArray(KorvelSoft::AnsiToUtf16(text));
}

char* WideToAnsi(const char16_t* text) {
    if (text == nullptr) {
        return NewArray(std::string());
    }
    return NewArray(KorvelSoft::Utf16ToAnsi(std::u16string_view(text)));
}

// Changes only 'a' to 'z', in place, up to the terminating NUL.
char* StrUpper(char* text) {
    char* p = text;
    for (; *p != '\0'; ++p) {
        if (*p >= 'a' && *p <= 'z') {
            *p = static_cast<char>(*p - 32);
        }
    }
    return p;
}
