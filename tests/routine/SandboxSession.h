// SPDX-License-Identifier: GPL-3.0-or-later
// A session of the sandbox's account 10001, logged in as the login dialog does, for the tests
// that run daily tasks against the sandbox.
#pragma once

#include "client/Qcdldrequest.h"
#include "qq/Qqrequest.h"
#include "session/Userdata.h"
#include "support/InProcessSandbox.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

// The session, its client made with settings (the sandbox's own, or those with shorter retry
// delays); none, with a test failure, when the sandbox did not log it in.
inline std::unique_ptr<UserData> SandboxSession(const KorvelSoft::Settings& settings,
                                                SessionView& view) {
    auto client = std::make_unique<VIDUZRequest>(settings);
    std::u16string code;
    std::u16string result;
    const auto hash = KorvelSoft::QQ::StoredPasswordHash(u"abc123");
    if (!hash || !client->Check(u"10001", code) || !client->Login(u"10001", *hash, code, result) ||
        result != u"0") {
        ADD_FAILURE() << "the sandbox did not log 10001 in";
        return nullptr;
    }
    return std::make_unique<UserData>(client.release(), 10001, &view);
}

inline std::unique_ptr<UserData> SandboxSession(InProcessSandbox& sandbox, SessionView& view) {
    return SandboxSession(sandbox.Settings(), view);
}
