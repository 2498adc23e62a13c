// SPDX-License-Identifier: GPL-3.0-or-later
#include "game/Result.h"

#include "platform/Text.h"

namespace Entity {

// Only the first character is tested: "0" and "01" both succeed, and an absent or non-string
// "result" reads as empty and fails.
bool Result::IsSuccess() const {
    const std::string result = GetText("result");
    return !result.empty() && result[0] == '0';
}

bool FightResult::IsWin() const {
    return KorvelSoft::AnsiFind(GetText("string"), "&Win:0") != std::string::npos;
}

int FightResult::GetExperience() const {
    static constexpr std::string_view Marker = "&Exp:";
    const std::string record = GetText("string");
    const std::size_t marker = KorvelSoft::AnsiFind(record, Marker);
    if (marker == std::string::npos) {
        throw KorvelSoft::EConvertError(u"");
    }
    const std::size_t start = marker + Marker.size();
    // The window is at most five characters after the marker. The start < size check keeps substr
    // off a marker that ends the record.
    const std::string_view window =
        start < record.size() ? std::string_view(record).substr(start, 5) : std::string_view();
    const std::size_t semicolon = window.find(';');
    const std::string_view number =
        semicolon == std::string_view::npos ? std::string_view() : window.substr(0, semicolon);
    // For "&Exp:120;x" the window is "120;x" and the number is "120", giving 120. With no ';' in
    // the window the number is empty, and StrToInt raises.
    return KorvelSoft::StrToInt(KorvelSoft::AnsiToUtf16(number));
}

} // namespace Entity
