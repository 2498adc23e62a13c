// SPDX-License-Identifier: GPL-3.0-or-later
// The frame of the tables of daily tasks against the sandbox: a case is the replies a test puts
// in place of the game's, what the task then sends and logs, and its outcome; each case runs on a
// fresh sandbox with account 10001 logged in.
#pragma once

#include "SandboxSession.h"
#include "client/Qcdldrequest.h"
#include "platform/Text.h"
#include "qq/Qqrequest.h"
#include "routine/Round.h"
#include "session/SessionFixture.h"
#include "support/InProcessSandbox.h"

#include <gtest/gtest.h>

#include <cctype>
#include <memory>
#include <string>
#include <utility>
#include <vector>

using Entries = std::vector<std::pair<int, std::string>>;
using Queries = std::vector<std::string>;

const std::string ExpiredEntry = "登陆已失效，请重新登陆（菜单“操作”→“登陆”）";
const std::string NotOpen = R"({"result":"-102","msg":"当前不在活动时间!"})";
const std::string Maintenance = R"({"result":"-10086","msg":"系统维护中"})";
const std::string NotJson = "<html>502 Bad Gateway</html>";

inline std::string Percent(const std::string& text) {
    static constexpr char Hex[] = "0123456789ABCDEF";
    std::string out;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (std::isalnum(byte) != 0) {
            out += c;
        } else {
            out += '%';
            out += Hex[byte >> 4];
            out += Hex[byte & 0x0F];
        }
    }
    return out;
}

struct Case {
    const char* name;
    // Game commands (their queries) answered with a reply of the test's in place of the game's.
    std::vector<std::pair<std::string, std::string>> answers;
    Queries queries;
    Entries log;
    TaskOutcome outcome;
    // The task has run once already today, so that what it claims is gone.
    bool again = false;
    // The login ends after this many of the task's commands; -1: never.
    int expireAfter = -1;
    // The account's choices inside its tasks.
    TaskChoices choices = {};
};

class SandboxTaskTest : public ::testing::Test {
protected:
    // Logs the sandbox's account 10001 in, with short retry delays.
    std::unique_ptr<UserData> LogIn(InProcessSandbox& sandbox) {
        KorvelSoft::Settings settings = sandbox.Settings();
        settings.busyRetryDelaysMs = {5};
        settings.expiredRetryDelayMs = 5;
        return SandboxSession(settings, view_);
    }

    // The session's log from entry from on.
    static Entries Log(const UserData& session, std::size_t from = 0) {
        Entries entries;
        for (std::size_t i = from; i < session.Logs.size(); ++i) {
            entries.emplace_back(session.Logs[i]->Type,
                                 KorvelSoft::Utf16ToUtf8(session.Logs[i]->Msg));
        }
        return entries;
    }

    // Runs the task once per case, each on a fresh sandbox.
    void RunCases(DailyTask task, const std::vector<Case>& cases) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            InProcessSandbox sandbox;
            const std::unique_ptr<UserData> session = LogIn(sandbox);
            ASSERT_TRUE(session);
            if (c.again) {
                RunTask(task, *session);
            }
            for (const auto& [query, reply] : c.answers) {
                ASSERT_EQ(sandbox.Post("/sandbox/quirks?uin=10001&answer=" + Percent(query) +
                                       "&with=" + Percent(reply)),
                          200);
            }
            if (c.expireAfter >= 0) {
                sandbox.Post("/sandbox/expire-after?uin=10001&commands=" +
                             std::to_string(c.expireAfter));
            }
            const std::size_t before = sandbox.GameQueries().size();
            const std::size_t logged = session->Logs.size();
            EXPECT_EQ(RunTask(task, *session, 0, c.choices), c.outcome);
            const Queries all = sandbox.GameQueries();
            EXPECT_EQ(Queries(all.begin() + static_cast<std::ptrdiff_t>(before), all.end()),
                      c.queries);
            EXPECT_EQ(Log(*session, logged), c.log);
        }
    }

private:
    RecordingView view_;
};
