// SPDX-License-Identifier: GPL-3.0-or-later
// The main window's two virtual lists under load, on the offscreen platform, over a real session
// whose client talked to a scripted game server on 127.0.0.1.
//
// PostLogEntry/N: posting one work-log entry (UserData::Log, the window's RefreshLog and the
// repaint of the visible rows) while the log already holds N entries. The cost must not grow
// with N: compare N = 1000 with N = 1000000.
//
// FriendRows/first and FriendRows/second: asking the friend view's model for every row of a
// 10,000-friend list (the three texts and the colour, as the view asks for a row it shows),
// first on a fresh reply, whose names are converted from the game's code page on the way, then
// again on the same reply, which must find every name converted already.
#include "AppTestSupport.h"

#include "game/Tjson.h"

#include <QApplication>
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

namespace {

constexpr int Friends = 10000;

std::string FriendListReply() {
    std::string body = R"({"result":"0","info":[)";
    for (int i = 0; i < Friends; ++i) {
        body += (i ? "," : "");
        body += R"({"uin":")" + std::to_string(100000 + i) + R"(","name":"小明)" +
                std::to_string(i) + R"(","lilian":")" + std::to_string(99 - i / 110) +
                R"(","enable":")" + std::to_string(i % 3) + R"("})";
    }
    return body + "]}";
}

// Every row as the view asks for it: caption, two sub-items and the colour.
void AskEveryRow(VirtualListModel& model) {
    const int rows = model.rowCount();
    for (int row = 0; row < rows; ++row) {
        for (int column = 0; column < 3; ++column) {
            benchmark::DoNotOptimize(model.data(model.index(row, column), Qt::DisplayRole));
        }
        benchmark::DoNotOptimize(model.data(model.index(row, 0), Qt::ForegroundRole));
    }
}

void PostLogEntry(benchmark::State& state) {
    AppTest::Harness h;
    UserData* session = h.Login(10001);
    if (session == nullptr) {
        state.SkipWithError("login failed");
        return;
    }
    for (auto i = static_cast<std::int64_t>(session->Logs.size()); i < state.range(0); ++i) {
        session->Logs.Add(ltInfo)->Msg = u"成功领取今日奖励：小礼包";
    }
    h.window->RefreshLog(session);
    QCoreApplication::processEvents();
    for (auto _ : state) {
        session->Log(ltInfo, u"你成功的击败了大熊 (Lv52)，经验+12");
        QCoreApplication::processEvents();
    }
    state.counters["held"] = static_cast<double>(state.range(0));
}
BENCHMARK(PostLogEntry)->Arg(1000)->Arg(1000000)->Unit(benchmark::kMicrosecond);

class FriendRows : public benchmark::Fixture {
public:
    void SetUp(const benchmark::State&) override {
        harness = std::make_unique<AppTest::Harness>();
        harness->server.Reply("view", FriendListReply());
        reply = KorvelSoft::Utf16ToAnsi(KorvelSoft::Utf8ToUtf16(FriendListReply()));
        session = harness->Login(10001);
        window = &harness->Window();
        model = window->ListView1->Model();
    }
    void TearDown(const benchmark::State&) override { harness.reset(); }

    // A fresh copy of the reply, as if read again: no name converted yet.
    void FreshReply() {
        session->FriendList =
            new Entity::FriendList(KorvelSoft::Json::ParseDocument(reply).release(), true);
        window->ShowList(session);
    }
    VirtualListModel& Model() { return *model; }

    std::unique_ptr<AppTest::Harness> harness;
    std::string reply;
    UserData* session = nullptr;
    TMainDialog* window = nullptr;
    VirtualListModel* model = nullptr;
};

BENCHMARK_F(FriendRows, first)(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        FreshReply();
        state.ResumeTiming();
        AskEveryRow(Model());
    }
}

BENCHMARK_F(FriendRows, second)(benchmark::State& state) {
    FreshReply();
    AskEveryRow(Model());
    for (auto _ : state) {
        AskEveryRow(Model());
    }
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
