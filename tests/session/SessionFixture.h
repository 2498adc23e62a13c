// SPDX-License-Identifier: GPL-3.0-or-later
// Shared set-up of the session tests: a scripted game server, a window stand-in that records
// what the session asks of it, and a real session whose client talks to the server.
#pragma once

#include "client/Qcdldrequest.h"
#include "platform/Settings.h"
#include "platform/Text.h"
#include "session/Userdata.h"
#include "support/GameServer.h"

#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class RecordingView : public SessionView {
public:
    void ShowUserInfo(UserData*) override { events.push_back("ShowUserInfo"); }
    void ShowList(UserData*) override { events.push_back("ShowList"); }
    void RefreshLog(UserData*) override { events.push_back("RefreshLog"); }
    void ShowMessage(const KorvelSoft::MessageBox& box) override {
        events.push_back("Message");
        boxes.push_back(box);
    }

    std::vector<std::string> events;
    std::vector<KorvelSoft::MessageBox> boxes;
};

class SessionTest : public ::testing::Test {
protected:
    static constexpr int OwnQQ = 10001;
    static inline const std::string VisitQuery = "cmd=visit&puin=10001&kind=1";
    static inline const std::string FriendsQuery = "cmd=view&kind=1&sub=1";

    SessionTest() {
        settings_ = KorvelSoft::Settings::FromBuild();
        settings_.gameServer = server.Address();
        settings_.connectTimeoutMs = 2000;
        settings_.transferTimeoutMs = 5000;
        settings_.busyRetryDelaysMs = {5, 10};
        settings_.expiredRetryDelayMs = 5;
    }

    // A session over a fresh client, not started.
    UserData& NewSession(int qq = OwnQQ) {
        session = std::make_unique<UserData>(NewClient(), qq, &view);
        return *session;
    }

    // A new client of the server, owned by the caller.
    VIDUZRequest* NewClient() const { return new VIDUZRequest(settings_); }

    // A session that has read the player info and the friend list, with the queries and window
    // events of that set-up forgotten.
    UserData& LoadedSession(const std::string& visit, const std::string& friends) {
        server.Reply(VisitQuery, visit);
        server.Reply(FriendsQuery, friends);
        UserData& s = NewSession();
        s.Visit();
        s.ViewFriends();
        server.ClearQueries();
        view.events.clear();
        return s;
    }

    // The session's log as (type, message in UTF-8), oldest first.
    std::vector<std::pair<int, std::string>> Log() const {
        std::vector<std::pair<int, std::string>> entries;
        for (const LogInfo* entry : session->Logs) {
            entries.emplace_back(entry->Type, KorvelSoft::Utf16ToUtf8(entry->Msg));
        }
        return entries;
    }

    KorvelSoft::Testing::GameServer server;
    RecordingView view;
    std::unique_ptr<UserData> session;

private:
    KorvelSoft::Settings settings_;
};
