// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/Translate.h"

#include "korvel/BuildSettings.h"

#include <clocale>
#include <filesystem>
#include <libintl.h>
#include <system_error>

namespace KorvelSoft {

namespace {

constexpr const char* Domain = "korvel";

// A folder holds our catalogues when the Chinese one is there (the one language we ship).
bool HoldsCatalogues(const std::filesystem::path& folder) {
    std::error_code error;
    return std::filesystem::is_regular_file(
        folder / "zh_CN" / "LC_MESSAGES" / (std::string(Domain) + ".mo"), error);
}

std::filesystem::path CatalogueFolder() {
    std::error_code error;
    const auto program = std::filesystem::read_symlink("/proc/self/exe", error);
    if (!error) {
        const auto beside = program.parent_path().parent_path() / "share" / "locale";
        if (HoldsCatalogues(beside)) {
            return beside;
        }
    }
    if (!Build::BuildLocaleDir.empty() && !HoldsCatalogues(Build::LocaleDir) &&
        HoldsCatalogues(Build::BuildLocaleDir)) {
        return Build::BuildLocaleDir;
    }
    return Build::LocaleDir;
}

} // namespace

void SetUpTranslations() {
    // Only the language of messages and the character type follow the environment: numbers and
    // dates keep the C locale's form, whatever the reader's.
    std::setlocale(LC_MESSAGES, "");
    std::setlocale(LC_CTYPE, "");
    bindtextdomain(Domain, CatalogueFolder().c_str());
    // Every message is printed as UTF-8, whatever the locale's own character set.
    bind_textdomain_codeset(Domain, "UTF-8");
}

const char* Tr(const char* english) {
    return dgettext(Domain, english);
}

std::string TrArgs(const char* english, std::initializer_list<std::string_view> arguments) {
    const std::string_view pattern = Tr(english);
    std::string out;
    out.reserve(pattern.size());
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        const char c = pattern[i];
        if (c == '%' && i + 1 < pattern.size()) {
            const char next = pattern[i + 1];
            if (next == '%') {
                out += '%';
                ++i;
                continue;
            }
            if (next >= '1' && next <= '9') {
                const auto index = static_cast<std::size_t>(next - '1');
                if (index < arguments.size()) {
                    out += *(arguments.begin() + index);
                }
                ++i;
                continue;
            }
        }
        out += c;
    }
    return out;
}

std::size_t TerminalWidth(std::string_view utf8) {
    std::size_t width = 0;
    std::size_t i = 0;
    while (i < utf8.size()) {
        const auto lead = static_cast<unsigned char>(utf8[i]);
        const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        char32_t code = length == 1 ? lead : lead & (0x7F >> length);
        for (std::size_t k = 1; k < length && i + k < utf8.size(); ++k) {
            code = (code << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
        }
        // The East Asian wide ranges that our texts use: CJK, its punctuation and full-width
        // forms, Hangul.
        const bool wide =
            (code >= 0x1100 && code <= 0x115F) || (code >= 0x2E80 && code <= 0xA4CF) ||
            (code >= 0xAC00 && code <= 0xD7A3) || (code >= 0xF900 && code <= 0xFAFF) ||
            (code >= 0xFE30 && code <= 0xFE4F) || (code >= 0xFF00 && code <= 0xFF60) ||
            (code >= 0xFFE0 && code <= 0xFFE6) || (code >= 0x20000 && code <= 0x3FFFD);
        width += wide ? 2 : 1;
        i += length;
    }
    return width;
}

std::string PadToWidth(std::string_view utf8, std::size_t width) {
    std::string out(utf8);
    const std::size_t used = TerminalWidth(utf8);
    if (used < width) {
        out.append(width - used, ' ');
    }
    return out;
}

} // namespace KorvelSoft
