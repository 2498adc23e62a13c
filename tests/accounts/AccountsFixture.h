// SPDX-License-Identifier: GPL-3.0-or-later
// What the account tests share: a temporary folder that holds the protection key, and a
// session view that shows nothing.
#pragma once

#include "session/SessionView.h"

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>

namespace AccountsTesting {

// A fresh folder of its own, the protection key kept inside it; removed afterwards.
class TempFolder {
public:
    TempFolder() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "accounts-test-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) {
            throw std::runtime_error("no temporary folder");
        }
        path = pattern;
        ::setenv("XDG_CONFIG_HOME", (path / "xdg").c_str(), 1);
    }
    ~TempFolder() {
        namespace fs = std::filesystem;
        std::error_code ignored;
        fs::permissions(path, fs::perms::owner_all, fs::perm_options::add, ignored);
        fs::remove_all(path, ignored);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    std::filesystem::path path;
};

class NoView : public SessionView {
public:
    void ShowUserInfo(UserData*) override {}
    void ShowList(UserData*) override {}
    void RefreshLog(UserData*) override {}
    void ShowMessage(const KorvelSoft::MessageBox&) override {}
};

} // namespace AccountsTesting
