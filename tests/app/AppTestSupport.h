// SPDX-License-Identifier: GPL-3.0-or-later
// What the window tests share: the scripted game server on 127.0.0.1, and a main window over it
// with a recording message sink, so no test waits on a box.
#pragma once

#include "app/MainForm.h"
#include "client/Qcdldrequest.h"
#include "platform/Settings.h"
#include "platform/Text.h"
#include "support/GameServer.h"
#include "support/ListRows.h"

#include <QLabel>
#include <QPointer>
#include <QtTest/QtTest>

#include <string>
#include <vector>

namespace AppTest {

// A player-info reply: the top-level "uin" (left out when empty), "baseinfo" and whatever
// further members rest holds (",\"shifu\":{...}").
inline std::string VisitReply(const std::string& baseinfo, const std::string& uin = "10001",
                              const std::string& rest = "") {
    std::string body = R"({"result":"0",)";
    if (!uin.empty()) {
        body += R"("uin":)" + uin + ",";
    }
    return body + R"("baseinfo":)" + baseinfo + rest + "}";
}

inline const std::string DefaultVisit =
    VisitReply(R"({"name":"小乐","lilian":"35","exp":"1200","beginexp":"1000","maxexp":"300",)"
               R"("sp":"47","hp":"350","basehp":"300","strong":"120","basestrong":"100",)"
               R"("minjie":"90","baseminjie":"95","speed":"80","basespeed":"80",)"
               R"("giftflag":"1","expflag":"1"})",
               "10001",
               R"(,"shifu":{"name":"老王","level":"60"},"tudi":[{"name":"阿土","level":"12",)"
               R"("flag":"0"}])");

inline const std::string DefaultFriends =
    R"({"result":"0","info":[{"uin":"20001","name":"大熊","lilian":"52","enable":"2"},)"
    R"({"uin":"10001","name":"小乐","lilian":"35","enable":"0"},)"
    R"({"uin":"20002","name":"静香","lilian":"30","enable":"1"}]})";

inline const std::string DefaultMembers =
    R"({"result":"0","list":[{"uin":"30001","name":"会长","level":"70","fight":"1"},)"
    R"({"uin":"30002","name":"副会长","level":"66","fight":"0"}]})";

// A main window over a scripted game server, shown. The window frees itself when closed;
// otherwise the harness deletes it.
class Harness {
public:
    explicit Harness(TMainDialog::Hooks hooks = {}) : settings_(Settings(server)) {
        server.Reply("visit", DefaultVisit);
        server.Reply("view", DefaultFriends);
        server.Reply("viewmember", DefaultMembers);
        window = new TMainDialog(settings_, messages, std::move(hooks));
        window->show();
        if (!QTest::qWaitForWindowExposed(window)) {
            qFatal("the main window was not shown");
        }
    }
    ~Harness() { delete window.data(); }
    Harness(const Harness&) = delete;
    Harness& operator=(const Harness&) = delete;

    // Logs qq in through AddUser with a new client, as the login dialog does; the session, or
    // null when AddUser refused (the client is then deleted here, as the dialog keeps it).
    UserData* Login(int qq) {
        TMainDialog& w = Window();
        auto* client = new VIDUZRequest(settings_);
        if (!w.AddUser(client, qq)) {
            delete client;
            return nullptr;
        }
        return w.CurrentUser;
    }

    // The window, which must still be there.
    TMainDialog& Window() const {
        TMainDialog* w = window.data();
        if (w == nullptr) {
            qFatal("the main window is gone");
        }
        return *w;
    }

    // A child of the window by its designer name; fails the test when there is none.
    template <class T>
    T* Find(const char* name) const {
        T* child = window->findChild<T*>(QLatin1String(name));
        if (child == nullptr) {
            qFatal("no control named %s", name);
        }
        return child;
    }
    QString Text(const char* label) const { return Find<QLabel>(label)->text(); }

    // The rows of a list view as the view would draw them: every column's text, joined by "|".
    QStringList Rows(VirtualListView* view) const { return KorvelSoft::Testing::Rows(view); }
    QColor RowColour(VirtualListView* view, int row) const {
        return KorvelSoft::Testing::RowColour(view, row);
    }

    KorvelSoft::Testing::GameServer server;
    KorvelSoft::RecordingMessageSink messages;
    QPointer<TMainDialog> window;

private:
    static KorvelSoft::Settings Settings(const KorvelSoft::Testing::GameServer& server) {
        KorvelSoft::Settings settings = KorvelSoft::Settings::FromBuild();
        settings.gameServer = server.Address();
        settings.forumAddress = "https://bbs.korvel.example";
        settings.expiredRetryDelayMs = 5;
        return settings;
    }

    KorvelSoft::Settings settings_;
};

} // namespace AppTest
