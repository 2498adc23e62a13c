// SPDX-License-Identifier: GPL-3.0-or-later
// The version resource, taken apart from bytes: the version-information structure itself
// (VS_VERSIONINFO, the binary layout Windows uses), where it sits in a PE file (the resource
// directory) and where it sits in our own ELF executables (a named section). Every function
// here works on bytes already in memory, checks every offset and length it reads against the
// range it was given, and answers "none" for anything malformed; none of them raises.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace KorvelSoft::Version {

using Bytes = std::span<const std::uint8_t>;

// Name of the ELF section that carries the version-information structure of our executables
// (see cmake/KorvelVersionResource.cmake). An identifier-like name, so the linker treats it as
// a section of its own.
inline constexpr std::string_view ElfSectionName = "korvel_version";

// One node of the structure: wType (1 for text, 0 for binary), wValueLength as written (text
// values count UTF-16 units, binary ones bytes), and the bytes from the start of the value up
// to the end of the node.
struct VersionNode {
    std::uint16_t type = 0;
    std::uint16_t valueLength = 0;
    Bytes value;
};

// Looks up a sub-block the way VerQueryValueW does: the path is a list of keys separated by
// "\" ("\" alone is the root, whose value is the fixed file information), each matched
// case-insensitively (ASCII letters) against the children of the node before, first match wins.
std::optional<VersionNode> QueryVersionNode(Bytes block, std::u16string_view subBlock);

// The text value of a sub-block: UTF-16 up to its terminating NUL or the end of its node.
// Empty text for a node without a value; none when the sub-block is not there.
std::optional<std::u16string> QueryVersionText(Bytes block, std::u16string_view subBlock);

// The first entry of "\VarFileInfo\Translation": language in the low 16 bits, code page in
// the high 16 bits. None when the table is missing or holds less than one entry.
std::optional<std::uint32_t> FirstTranslation(Bytes block);

// The value of a string-table key in the first translation's string table,
// "\StringFileInfo\<language><code page>\<key>" with both numbers as four lower-case
// hexadecimal digits. Empty text when the translation, the table or the key is missing.
std::u16string ReadVersionValue(Bytes block, std::u16string_view key);

// The version resource of a PE image (PE32 or PE32+): resource type 16, the name 1 (or the
// first name when there is no 1), its first language. The bytes of its data entry, which must
// lie wholly inside the file; none otherwise.
std::optional<Bytes> FindPeVersionResource(Bytes image);

// The contents of the first section called name in an ELF file (32 or 64 bits, either byte
// order), found through the section header table; none when there is no such section with
// contents inside the file.
std::optional<Bytes> FindElfSection(Bytes image, std::string_view name);

// The version resource of a PE file, or the ElfSectionName section of an ELF file, chosen by
// the file's magic bytes.
std::optional<Bytes> FindVersionResource(Bytes file);

} // namespace KorvelSoft::Version
