// Reading an executable's version resource, and the start-up update check built on it.
#pragma once

#include <string>
#include <string_view>

// The text of a string value (such as u"FileVersion" or u"ProductName") from the version
// resource of the executable at path: a Windows PE file, or one of our own ELF executables.
// The value is read from the string table of the first translation of the resource's
// translation table. Empty text when the file, its version resource, the translation table or
// the value is missing, and for any file that is not a well-formed PE or ELF file. Never throws.
std::u16string GetVersionInfoValue(std::u16string_view path, std::u16string_view key) noexcept;
