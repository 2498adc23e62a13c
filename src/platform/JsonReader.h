// SPDX-License-Identifier: GPL-3.0-or-later
// The reader every game reply goes through: JSON with the leniencies the game's replies need.
#pragma once

#include <json/value.h>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace KorvelSoft::Json {

// Parses a reply body the way every game reply is parsed: comments allowed and collected, a
// trailing comma tolerated, anything after the first document ignored, and a backslash before
// a character that JSON does not know as an escape kept literally with that character (the
// game writes such text, e.g. "\中"). None when the body is not JSON otherwise. Any JSON
// value is returned, objects or not; callers decide what they accept.
std::unique_ptr<::Json::Value> ParseDocument(std::string_view body);

// The body with every unknown escape's backslash doubled, so that a strict reader keeps it;
// none when the body holds no such escape. Strings are found the way the reader finds them:
// a quote inside a comment starts none.
std::optional<std::string> RepairEscapes(std::string_view body);

} // namespace KorvelSoft::Json
