// What the window tests share: a game server on 127.0.0.1 answering each command from a script,
// and a main window over it with a recording message sink, so no test waits on a box.
#pragma once

#include "app/MainForm.h"
#include "game/Qcdldrequest.h"
#include "platform/Public.h"
#include "platform/Settings.h"
#include "support/ListRows.h"
#include "support/RecordingServer.h"

#include <QLabel>
#include <QPointer>
#include <QtTest/QtTest>

#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace AppTest {

// The game's texts are in its code page; the tests write them in UTF-8.
inline std::string Gbk(const std::string& utf8) {
    return KorvelSoft::Utf16ToAnsi(KorvelSoft::Utf8ToUtf16(utf8));
}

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

// The game's CGI on 127.0.0.1: answers each "cmd" from the script, records every query.
class GameServer {
public:
    GameServer() {
        Reply("visit", DefaultVisit);
        Reply("view", DefaultFriends);
        Reply("viewmember", DefaultMembers);
        server_.On("/cgi-bin/petpk",
                   [this](const httplib::Request& request, httplib::Response& response) {
                       const std::string cmd = request.get_param_value("cmd");
                       std::lock_guard<std::mutex> lock(mutex_);
                       const auto found = script_.find(cmd);
                       if (found == script_.end() || found->second.failed) {
                           response.status = 500;
                           response.set_content("server error", "text/plain");
                           return;
                       }
                       response.set_content(found->second.body, "text/html; charset=gbk");
                   });
    }

    // Answers cmd with this reply, written in UTF-8 and sent in the game's code page.
    void Reply(const std::string& cmd, const std::string& utf8Body) {
        std::lock_guard<std::mutex> lock(mutex_);
        script_[cmd] = {Gbk(utf8Body), false};
    }
    // Answers cmd with an HTTP error: a failed request.
    void Fail(const std::string& cmd) {
        std::lock_guard<std::mutex> lock(mutex_);
        script_[cmd].failed = true;
    }

    // The query of every command received, in order ("cmd=visit&puin=10001&kind=1").
    std::vector<std::string> Commands() const {
        std::vector<std::string> commands;
        for (const KorvelSoft::Testing::RecordedRequest& request : server_.Requests()) {
            const auto query = request.target.find('?');
            commands.push_back(query == std::string::npos ? request.target
                                                          : request.target.substr(query + 1));
        }
        return commands;
    }
    void ClearCommands() { server_.Clear(); }

    KorvelSoft::Settings Settings() const {
        KorvelSoft::Settings settings = KorvelSoft::Settings::FromBuild();
        settings.gameServer = server_.Address();
        settings.forumAddress = "https://bbs.korvel.example";
        return settings;
    }

private:
    struct Answer {
        std::string body;
        bool failed = false;
    };
    KorvelSoft::Testing::RecordingServer server_;
    mutable std::mutex mutex_;
    std::map<std::string, Answer> script_;
};

// A main window over a scripted game server, shown. The window frees itself when closed;
// otherwise the harness deletes it.
class Harness {
public:
    explicit Harness(TMainDialog::Hooks hooks = {}) : settings_(server.Settings()) {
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

    GameServer server;
    KorvelSoft::RecordingMessageSink messages;
    QPointer<TMainDialog> window;

private:
    KorvelSoft::Settings settings_;
};

} // namespace AppTest
