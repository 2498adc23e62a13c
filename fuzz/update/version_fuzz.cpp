// SPDX-License-Identifier: GPL-3.0-or-later
// Feeds arbitrary bytes to the PE and ELF readers and to the version-information parser, both
// directly and on whatever the file readers find, with the queries the program makes and the
// lower-level ones.
#include "update/VersionInfo.h"

#include <cstddef>
#include <cstdint>

namespace {

using namespace KorvelSoft::Version;

void Query(Bytes block) {
    ReadVersionValue(block, u"FileVersion");
    ReadVersionValue(block, u"ProductName");
    ReadVersionValue(block, u"");
    FirstTranslation(block);
    QueryVersionNode(block, u"\\");
    QueryVersionText(block, u"\\StringFileInfo\\080403a8\\FileVersion");
    QueryVersionText(block, u"\\VarFileInfo\\Translation");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const Bytes bytes(data, size);
    if (const auto block = FindPeVersionResource(bytes)) {
        Query(*block);
    }
    if (const auto section = FindElfSection(bytes, ElfSectionName)) {
        Query(*section);
    }
    FindElfSection(bytes, ".shstrtab");
    FindVersionResource(bytes);
    Query(bytes);
    return 0;
}
