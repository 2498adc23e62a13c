// SPDX-License-Identifier: GPL-3.0-or-later
// The cost of one game command against a server on 127.0.0.1: Query<Entity::UserInfo> next to a
// bare libcurl GET of the same URL on a fresh connection plus a JsonCpp parse. The interleaved
// benchmark runs both in turns, so load on the machine falls on both alike, and reports the
// median of the per-pair ratios ours/bare; once as a worker sends, once as the window does during
// a run (with a wait hook).
#include "client/Qcdldrequest.h"
#include "game/Entity.h"
#include "platform/Waiting.h"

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

// A player-info reply of the usual size: the pet, a master and three apprentices.
const char* const UserInfoReply = R"({"result":"0","uin":123456,
"baseinfo":{"name":"pet","lilian":"35","exp":"1200","beginexp":"1000","maxexp":"300","sp":"47",
"hp":"350","basehp":"300","strong":"40","basestrong":"35","minjie":"30","baseminjie":"28",
"speed":"25","basespeed":"20","expflag":"1","giftflag":"1"},
"shifu":{"uin":"654321","name":"master","level":"60"},
"tudi":[{"flag":"0","uin":"111111","name":"a","level":"12","get":"10"},
{"flag":"0","uin":"222222","name":"b","level":"8","get":"20"},
{"flag":"1","uin":"333333","name":"c","level":"5","get":"0"}]})";

KorvelSoft::Testing::GameServer& Server() {
    static KorvelSoft::Testing::GameServer server;
    static const bool scripted = (server.Reply("visit", UserInfoReply), true);
    (void)scripted;
    return server;
}

KorvelSoft::Settings LocalSettings() {
    KorvelSoft::Settings settings;
    settings.gameServer = Server().Address();
    settings.connectTimeoutMs = 2000;
    settings.transferTimeoutMs = 5000;
    settings.maxBodyBytes = 1 << 20;
    return settings;
}

std::size_t Collect(char* data, std::size_t size, std::size_t count, void* user) {
    static_cast<std::string*>(user)->append(data, size * count);
    return size * count;
}

// The baseline: one handle, a new connection for every GET, the body parsed by JsonCpp.
class BareClient {
public:
    BareClient() : curl_(curl_easy_init()) {
        url_ = Server().Address() + "/cgi-bin/petpk?cmd=visit&puin=123456&kind=1";
        curl_easy_setopt(curl_, CURLOPT_URL, url_.c_str());
        curl_easy_setopt(curl_, CURLOPT_FORBID_REUSE, 1L);
        curl_easy_setopt(curl_, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(curl_, CURLOPT_WRITEFUNCTION, &Collect);
        curl_easy_setopt(curl_, CURLOPT_WRITEDATA, &body_);
    }
    ~BareClient() { curl_easy_cleanup(curl_); }

    bool Get() {
        body_.clear();
        if (curl_easy_perform(curl_) != CURLE_OK) {
            return false;
        }
        Json::Value root;
        const std::unique_ptr<Json::CharReader> reader(builder_.newCharReader());
        return reader->parse(body_.data(), body_.data() + body_.size(), &root, nullptr) &&
               root.isObject();
    }

private:
    CURL* curl_;
    std::string url_;
    std::string body_;
    Json::CharReaderBuilder builder_;
};

bool OurQuery(VIDUZRequest& client) {
    const std::unique_ptr<Entity::UserInfo> info(
        client.Query<Entity::UserInfo>(VIDUZRequest::CmdVisit, 123456));
    return info != nullptr;
}

void BM_Query(benchmark::State& state) {
    VIDUZRequest client(LocalSettings());
    for (auto _ : state) {
        if (!OurQuery(client)) {
            state.SkipWithError("the query failed");
            break;
        }
    }
}
BENCHMARK(BM_Query)->Unit(benchmark::kMicrosecond);

void BM_BareGet(benchmark::State& state) {
    BareClient bare;
    for (auto _ : state) {
        if (!bare.Get()) {
            state.SkipWithError("the GET failed");
            break;
        }
    }
}
BENCHMARK(BM_BareGet)->Unit(benchmark::kMicrosecond);

// Each iteration times one of ours and one bare request, alternating which goes first.
void BM_QueryVsBare(benchmark::State& state) {
    VIDUZRequest client(LocalSettings());
    BareClient bare;
    KorvelBench::RunInterleaved(
        state, [&] { return OurQuery(client); }, [&] { return bare.Get(); });
}
BENCHMARK(BM_QueryVsBare)->Unit(benchmark::kMicrosecond)->Iterations(4000);

// The same on the window's thread during a run: a wait hook installed (here one that does
// nothing), so the transfer is driven step by step and calls it while it waits.
void BM_QueryWithWaitHookVsBare(benchmark::State& state) {
    VIDUZRequest client(LocalSettings());
    BareClient bare;
    const KorvelSoft::ScopedWaitHook hook([] {});
    KorvelBench::RunInterleaved(
        state, [&] { return OurQuery(client); }, [&] { return bare.Get(); });
}
BENCHMARK(BM_QueryWithWaitHookVsBare)->Unit(benchmark::kMicrosecond)->Iterations(4000);

} // namespace

BENCHMARK_MAIN();
