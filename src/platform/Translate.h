// SPDX-License-Identifier: GPL-3.0-or-later
// Messages of the command-line programs in the reader's language, through gettext and the
// catalogue "korvel" (English source texts, a catalogue per language under po/).
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

namespace KorvelSoft {

// Takes the language of messages from the environment (LANG, LC_ALL, LC_MESSAGES) and finds the
// catalogues: below the program's own prefix (<bin>/../share/locale, so that an install below any
// prefix finds its own), then the installed folder of the build, then, in a build with the tests,
// the build's folder. Once, at the start of main, before any message.
void SetUpTranslations();

// The message in the reader's language, UTF-8; the English text when the catalogue lacks it.
const char* Tr(const char* english);

// Marks a message kept in a table for the catalogue and gives it back as it is: it is translated
// with Tr where it is shown.
constexpr const char* TrLater(const char* english) {
    return english;
}

// Tr(english) with "%1" to "%9" replaced by the arguments in order of their number, so that a
// translation may place them in another order; "%%" is a "%". An argument is never read as a
// pattern.
std::string TrArgs(const char* english, std::initializer_list<std::string_view> arguments);

// The width of UTF-8 text on a terminal, in columns: two for each wide (East Asian) character,
// so that translated table headings still line up.
std::size_t TerminalWidth(std::string_view utf8);

// utf8 followed by spaces up to width columns (nothing added when it is already as wide).
std::string PadToWidth(std::string_view utf8, std::size_t width);

} // namespace KorvelSoft
