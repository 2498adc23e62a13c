// SPDX-License-Identifier: GPL-3.0-or-later
// Loads arbitrary bytes as the account file and runs over it what the login dialog does with
// it: the account list, the record of each listed number, the stored hashes (protected ones
// included), the task switches, recording a login, writing and reading the document again, and
// forgetting an account and then all of them.
#include "accounts/AccountFile.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

KorvelSoft::DataProtector::Key FuzzKey() {
    KorvelSoft::DataProtector::Key key{};
    for (std::size_t i = 0; i < key.size(); ++i) {
        key[i] = static_cast<std::uint8_t>(0xA5 ^ i);
    }
    return key;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    AccountFile file(KorvelSoft::DataProtector::WithKey(FuzzKey()));
    file.LoadBytes(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!file.LastLogin || !file.Users) {
        std::abort(); // both are there after any load
    }
    file.StoredHash(file.LastLogin);
    const std::vector<std::u16string> numbers = file.AccountNumbers();
    for (const std::u16string& qq : numbers) {
        const pugi::xml_node account = file.FindAccount(qq);
        if (account && std::u16string_view(qq).empty() == false &&
            std::string_view(account.name()) != "User") {
            std::abort(); // a record is always a "User"
        }
        file.StoredHash(account);
        // The task switches set read back as they were set.
        const DailyTaskSet tasks = ~file.Tasks(qq);
        if (file.SetTasks(qq, tasks) != static_cast<bool>(account) ||
            (account && file.Tasks(qq) != tasks)) {
            std::abort();
        }
    }
    const std::u16string last = numbers.empty() ? u"10001" : numbers.back();
    file.Remember(last, "FFEF6D39507DA4FFE0023D4AAD9CED80");

    // What is written reads back with the login just recorded.
    AccountFile again(KorvelSoft::DataProtector::WithKey(FuzzKey()));
    if (!again.LoadBytes(file.Text())) {
        std::abort();
    }
    if (again.StoredHash(again.LastLogin) != "FFEF6D39507DA4FFE0023D4AAD9CED80") {
        std::abort();
    }

    // Forgetting leaves no record of the number, and no "User" at all after forgetting all.
    const std::u16string first = numbers.empty() ? last : numbers.front();
    again.Forget(first);
    if (again.FindAccount(first)) {
        std::abort();
    }
    AccountFile reread(KorvelSoft::DataProtector::WithKey(FuzzKey()));
    if (!reread.LoadBytes(again.Text())) {
        std::abort();
    }
    reread.ForgetAll();
    if (!reread.AccountNumbers().empty() || !reread.LastLogin || !reread.Users) {
        std::abort();
    }
    return 0;
}
