// SPDX-License-Identifier: GPL-3.0-or-later
// The session host of the logins without a window: the controller hands the logged-in client
// over to it, and the caller takes it from there.
#pragma once

#include "accounts/LoginFlow.h"

#include <memory>
#include <string_view>

namespace KorvelSoft::Login {

class KeepClient : public SessionHost {
public:
    bool IsLoggedIn(std::u16string_view) const override { return false; }
    bool AddUser(VIDUZRequest* request, int) override {
        client.reset(request);
        return true;
    }
    std::unique_ptr<VIDUZRequest> client;
};

} // namespace KorvelSoft::Login
