// SPDX-License-Identifier: GPL-3.0-or-later
// The core of the program's start-up, as a process of its own: the settings, the program's
// own "FileVersion" for the window caption and, when the first argument is "check", the update
// check over the notice sources given next (nothing is ever started). Ends at once after.
#include "platform/Settings.h"
#include "platform/Text.h"
#include "update/Updateexe.h"

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    const KorvelSoft::Settings settings = KorvelSoft::Settings::FromBuild();
    std::error_code error;
    const std::u16string self =
        KorvelSoft::Utf8ToUtf16(std::filesystem::read_symlink("/proc/self/exe", error).string());
    const std::u16string caption = GetVersionInfoValue(self, u"FileVersion");
    if (argc > 1 && std::strcmp(argv[1], "check") == 0) {
        KorvelSoft::Update::UpdateEnvironment env;
        env.settings = settings;
        env.start = [](const std::string&, const std::vector<std::string>&) { return false; };
        CheckUpdate(0, 3, self, std::vector<std::string>(argv + 2, argv + argc), env);
    }
    return caption.empty() ? 1 : 0;
}
