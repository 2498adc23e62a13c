// SPDX-License-Identifier: GPL-3.0-or-later
#include "Generated.h"

#include <string>

namespace KorvelSoft::Sandbox {

// Rejects a negative count or one above MaxGeneratedAccounts before touching the world, and a
// count of 0 returns at once, so it needs no captcha-free account to copy.
void AddGeneratedAccounts(World& world, int count) {
    if (count < 0 || count > MaxGeneratedAccounts) {
        throw WorldError("the number of generated accounts must be from 0 to " +
                         std::to_string(MaxGeneratedAccounts));
    }
    if (count == 0) {
        return;
    }
    // The model is the first captcha-free account in world.accounts' iteration order. Every
    // generated account copies all of its fields and then overrides uin, password and nickname.
    const Account* model = nullptr;
    for (const auto& [uin, account] : world.accounts) {
        if (!account.captcha) {
            model = &account;
            break;
        }
    }
    if (model == nullptr) {
        throw WorldError("generated accounts copy an account without captcha; the world has none");
    }
    const Account copied = *model;
    for (int i = 0; i < count; ++i) {
        Account account = copied;
        account.uin = FirstGeneratedUin + i;
        account.password = GeneratedPassword;
        // The counter starts at 1 for readability: i = 0 gives QQ number 900000001 with nickname
        // "测试1".
        account.nickname = "测试" + std::to_string(i + 1);
        // A clash with a person or an existing account throws, but the accounts inserted before it
        // stay in the world.
        if (world.people.count(account.uin) != 0 ||
            !world.accounts.emplace(account.uin, account).second) {
            throw WorldError("the generated QQ number " + std::to_string(account.uin) +
                             " is taken in the world");
        }
    }
}

} // namespace KorvelSoft::Sandbox
