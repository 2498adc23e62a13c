// SPDX-License-Identifier: GPL-3.0-or-later
// A one-click fight of eight fights plus the final player-info read, against a game server on
// 127.0.0.1, next to nine bare libcurl GETs of the same replies (fresh connection each, body
// parsed by JsonCpp). The two run in turns in one benchmark, so load on the machine falls on
// both alike; the figure is the median of the per-pair ratios ours/bare. The second benchmark
// runs the fight as the window does, with a wait hook installed.
#include "client/Qcdldrequest.h"
#include "platform/Waiting.h"
#include "session/Userdata.h"

#include "support/GameServer.h"
#include "support/Interleaved.h"

#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <json/reader.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int OwnQQ = 10001;
constexpr int Fights = 8;

const std::string VisitReply =
    R"({"result":"0","uin":10001,"baseinfo":{"name":"pet","lilian":"50","exp":"1200",)"
    R"("beginexp":"1000","maxexp":"300","sp":"80","hp":"350","basehp":"300"},"shifu":{},"tudi":[]})";

std::string FriendReply() {
    std::string body = R"({"result":"0","info":[)";
    for (int i = 0; i < Fights; ++i) {
        body += R"({"uin":")" + std::to_string(20000 + i) + R"(","name":"friend","lilian":")" +
                std::to_string(58 - i) + R"(","enable":"1"},)";
    }
    return body + R"({"uin":"10001","name":"me","lilian":"50","enable":"0"}]})";
}

const std::string FightReply = R"({"result":"0","msg":"","string":"a=1&Win:0&Exp:12;b=2"})";

class NoWindow : public SessionView {
public:
    void ShowUserInfo(UserData*) override {}
    void ShowList(UserData*) override {}
    void RefreshLog(UserData*) override {}
    void ShowMessage(const KorvelSoft::MessageBox&) override {}
};

std::size_t Collect(char* data, std::size_t size, std::size_t count, void* user) {
    static_cast<std::string*>(user)->append(data, size * count);
    return size * count;
}

// The baseline: the same nine URLs, each on a new connection, each body parsed.
class BareClient {
public:
    explicit BareClient(const std::string& server) : curl_(curl_easy_init()) {
        for (int i = 0; i < Fights; ++i) {
            urls_.push_back(server + "/cgi-bin/petpk?cmd=fight&puin=" + std::to_string(20000 + i));
        }
        urls_.push_back(server + "/cgi-bin/petpk?cmd=visit&puin=10001&kind=1");
        curl_easy_setopt(curl_, CURLOPT_FORBID_REUSE, 1L);
        curl_easy_setopt(curl_, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(curl_, CURLOPT_WRITEFUNCTION, &Collect);
        curl_easy_setopt(curl_, CURLOPT_WRITEDATA, &body_);
    }
    ~BareClient() { curl_easy_cleanup(curl_); }
    BareClient(const BareClient&) = delete;
    BareClient& operator=(const BareClient&) = delete;

    bool Run() {
        for (const std::string& url : urls_) {
            body_.clear();
            curl_easy_setopt(curl_, CURLOPT_URL, url.c_str());
            if (curl_easy_perform(curl_) != CURLE_OK) {
                return false;
            }
            Json::Value root;
            const std::unique_ptr<Json::CharReader> reader(builder_.newCharReader());
            if (!reader->parse(body_.data(), body_.data() + body_.size(), &root, nullptr)) {
                return false;
            }
        }
        return true;
    }

private:
    CURL* curl_;
    std::vector<std::string> urls_;
    std::string body_;
    Json::CharReaderBuilder builder_;
};

void BM_FightVsBare(benchmark::State& state) {
    KorvelSoft::Testing::GameServer server;
    server.Reply("visit", VisitReply);
    server.Reply("view", FriendReply());
    server.Reply("fight", FightReply);
    KorvelSoft::Settings settings = KorvelSoft::Settings::FromBuild();
    settings.gameServer = server.Address();
    NoWindow window;
    UserData session(new VIDUZRequest(settings), OwnQQ, &window);
    session.Visit();
    BareClient bare(server.Address());

    KorvelBench::RunInterleaved(
        state,
        [&] {
            const std::size_t logged = session.Logs.size();
            return session.OneClickFight() && session.Logs.size() == logged + Fights;
        },
        [&] { return bare.Run(); },
        [&] { session.ViewFriends(); }); // every friend usable again; not timed
}
BENCHMARK(BM_FightVsBare)->Unit(benchmark::kMillisecond)->Iterations(400);

// The same run as the window makes it: with a wait hook installed (here one that does nothing).
void BM_FightWithWaitHookVsBare(benchmark::State& state) {
    const KorvelSoft::ScopedWaitHook hook([] {});
    BM_FightVsBare(state);
}
BENCHMARK(BM_FightWithWaitHookVsBare)->Unit(benchmark::kMillisecond)->Iterations(400);

} // namespace

BENCHMARK_MAIN();
