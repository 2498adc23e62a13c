// SPDX-License-Identifier: GPL-3.0-or-later
// The friend view asks for every visible row each time it draws. This measures building the
// friend array of a 1,000-entry reply and reading every row's name, level and enable flag:
// the first pass (array built, names converted) against a second pass over the same entity,
// which must find the array and every name in their caches.
#include "game/Entity.h"

#include <benchmark/benchmark.h>
#include <json/value.h>
#include <memory>
#include <string>

namespace {

constexpr int Rows = 1000;

std::unique_ptr<Json::Value> FriendReply() {
    std::string body = R"({"result":"0","info":[)";
    for (int i = 0; i < Rows; ++i) {
        // GBK names ("小明" and a number), levels from high to low as the game sends them.
        body += (i ? "," : "");
        body += "{\"uin\":\"" + std::to_string(100000 + i) + "\",\"name\":\"\xD0\xA1\xC3\xF7" +
                std::to_string(i) + "\",\"lilian\":\"" + std::to_string(99 - i / 11) +
                "\",\"enable\":\"" + std::to_string(i % 3) + "\"}";
    }
    body += "]}";
    return KorvelSoft::Json::ParseDocument(body);
}

std::int64_t ReadAllRows(Entity::FriendList& list) {
    std::int64_t sum = 0;
    for (Entity::FriendInfo* item : *list.GetFriends()) {
        benchmark::DoNotOptimize(item->GetName());
        sum += item->GetInt("lilian") + item->GetInt("enable");
    }
    return sum;
}

void FirstPass(benchmark::State& state) {
    const auto reply = FriendReply();
    for (auto _ : state) {
        state.PauseTiming();
        auto list = std::make_unique<Entity::FriendList>(new Json::Value(*reply), true);
        state.ResumeTiming();
        benchmark::DoNotOptimize(ReadAllRows(*list));
        state.PauseTiming();
        list.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * Rows);
}

void SecondPass(benchmark::State& state) {
    const auto reply = FriendReply();
    Entity::FriendList list(new Json::Value(*reply), true);
    ReadAllRows(list);
    for (auto _ : state) {
        benchmark::DoNotOptimize(ReadAllRows(list));
    }
    state.SetItemsProcessed(state.iterations() * Rows);
}

} // namespace

BENCHMARK(FirstPass)->Unit(benchmark::kMicrosecond);
BENCHMARK(SecondPass)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
