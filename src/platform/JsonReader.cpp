// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/JsonReader.h"

#include <json/reader.h>

namespace KorvelSoft::Json {

namespace {

// The characters JSON allows after a backslash in a string.
bool IsKnownEscape(char c) {
    return c != '\0' && std::string_view("\"\\/bfnrtu").find(c) != std::string_view::npos;
}

} // namespace

std::optional<std::string> RepairEscapes(std::string_view body) {
    // Most replies hold no backslash at all: nothing to look at then.
    if (body.find('\\') == std::string_view::npos) {
        return std::nullopt;
    }
    enum class Where { Outside, InString, LineComment, BlockComment };
    Where where = Where::Outside;
    std::string repaired;
    std::size_t copied = 0; // body[0, copied) is in repaired
    for (std::size_t i = 0; i < body.size(); ++i) {
        const char c = body[i];
        const char next = i + 1 < body.size() ? body[i + 1] : '\0';
        switch (where) {
        case Where::Outside:
            if (c == '"') {
                where = Where::InString;
            } else if (c == '/' && next == '/') {
                where = Where::LineComment;
                ++i;
            } else if (c == '/' && next == '*') {
                where = Where::BlockComment;
                ++i;
            }
            break;
        case Where::InString:
            if (c == '"') {
                where = Where::Outside;
            } else if (c == '\\' && i + 1 < body.size()) {
                if (IsKnownEscape(next)) {
                    ++i; // the escaped character never ends the string
                } else {
                    // Doubling the backslash makes the reader keep it; the character after it
                    // is read as it is on the next turn.
                    repaired.append(body.substr(copied, i + 1 - copied));
                    repaired += '\\';
                    copied = i + 1;
                }
            }
            break;
        case Where::LineComment:
            if (c == '\n' || c == '\r') {
                where = Where::Outside;
            }
            break;
        case Where::BlockComment:
            if (c == '*' && next == '/') {
                where = Where::Outside;
                ++i;
            }
            break;
        }
    }
    if (copied == 0) {
        return std::nullopt;
    }
    repaired.append(body.substr(copied));
    return repaired;
}

std::unique_ptr<::Json::Value> ParseDocument(std::string_view body) {
    const std::optional<std::string> repaired = RepairEscapes(body);
    if (repaired) {
        body = *repaired;
    }
    ::Json::CharReaderBuilder builder;
    builder["collectComments"] = true;
    builder["allowComments"] = true;
    builder["allowTrailingCommas"] = true;
    builder["strictRoot"] = false;
    builder["failIfExtra"] = false;
    builder["rejectDupKeys"] = false;
    builder["allowSpecialFloats"] = false;
    const std::unique_ptr<::Json::CharReader> reader(builder.newCharReader());
    auto root = std::make_unique<::Json::Value>();
    try {
        if (!reader->parse(body.data(), body.data() + body.size(), root.get(), nullptr)) {
            return nullptr;
        }
    } catch (const std::exception&) {
        // Nesting beyond the reader's stack limit is reported by an exception.
        return nullptr;
    }
    return root;
}

} // namespace KorvelSoft::Json
