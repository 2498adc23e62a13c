// SPDX-License-Identifier: GPL-3.0-or-later
// Feeds arbitrary bytes to the readers of what the update server sends: the received notice
// text (decoded from the code page, cut, tokenised, its versions compared as the check compares
// them, the updater's argument vector built) and the catalogue document.
#include "update/Updateexe.h"

#include "platform/Text.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const std::u16string text = KorvelSoft::Update::DecodeReceived(bytes);
    KorvelSoft::Update::SplitNoticeTokens(text);
    if (const auto notice = KorvelSoft::Update::ReadUpdateNotice(text, 0, 3)) {
        try {
            CompareVersion(u"1.0.0.2", notice->latestUpdater);
            CompareVersion(notice->latestProgram, notice->latestUpdater);
            KorvelSoft::Update::VersionOrder(notice->latestProgram, u"1.0.0.01");
        } catch (const KorvelSoft::EConvertError&) {
            // A malformed version: the check ends here.
        }
        KorvelSoft::Update::UpdaterArguments(0, 3, u"1.2.0.4", notice->latestProgram, u"Korvel",
                                             u"korvel", notice->catalogueAddress);
    }
    KorvelSoft::Update::UpdaterSourceOfCatalogue(bytes);
    return 0;
}
