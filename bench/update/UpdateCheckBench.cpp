// SPDX-License-Identifier: GPL-3.0-or-later
// The start-up cost of the update check when both notice sources refuse the connection (the
// user is offline, or the update server is down), against the same start-up without the check.
//
// Startup/with_check:0 and :1: a whole process start of the start-up probe (the settings, the
// program's own version for the caption, and the check or not), spawned and waited for; the
// time is the probe's processor time. Core/with_check:0 and :1: the same work inside this
// process, wall-clock time.
//
// Run from a scratch folder: the check creates "Config" in the current folder.
//   update_check_bench --benchmark_repetitions=9 --benchmark_report_aggregates_only=true
// and compare the medians.
#include "platform/Settings.h"
#include "platform/Text.h"
#include "update/Updateexe.h"

#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <chrono>
#include <filesystem>
#include <netinet/in.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

// An address on 127.0.0.1 where nothing listens: the port was bound and released.
std::string RefusedAddress(const char* path) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address));
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    return "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + path;
}

const std::vector<std::string>& Sources() {
    static const std::vector<std::string> sources = {RefusedAddress("/update.html"),
                                                     RefusedAddress("/update.txt")};
    return sources;
}

// The probe's own processor time (user and system, from wait4) is the measured time: on a
// machine shared with other work it varies far less than the wall-clock time, which is kept as
// the counter "wall_ms".
void Startup(benchmark::State& state) {
    const bool check = state.range(0) != 0;
    std::vector<std::string> arguments = {KORVEL_STARTUP_PROBE, check ? "check" : "plain"};
    arguments.insert(arguments.end(), Sources().begin(), Sources().end());
    std::vector<char*> argv;
    for (std::string& argument : arguments) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    double wall = 0;
    for (auto _ : state) {
        const auto started = std::chrono::steady_clock::now();
        pid_t pid = -1;
        int status = 0;
        rusage usage{};
        if (posix_spawn(&pid, KORVEL_STARTUP_PROBE, nullptr, nullptr, argv.data(), environ) != 0 ||
            wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) ||
            WEXITSTATUS(status) != 0) {
            state.SkipWithError("the start-up probe failed");
            return;
        }
        wall +=
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started)
                .count();
        const auto seconds = [](const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; };
        state.SetIterationTime(seconds(usage.ru_utime) + seconds(usage.ru_stime));
    }
    state.counters["wall_ms"] = benchmark::Counter(wall, benchmark::Counter::kAvgIterations);
}
BENCHMARK(Startup)
    ->ArgName("with_check")
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

void Core(benchmark::State& state) {
    const bool check = state.range(0) != 0;
    std::error_code error;
    const std::u16string self =
        KorvelSoft::Utf8ToUtf16(std::filesystem::read_symlink("/proc/self/exe", error).string());
    KorvelSoft::Update::UpdateEnvironment env;
    env.start = [](const std::string&, const std::vector<std::string>&) { return false; };
    for (auto _ : state) {
        env.settings = KorvelSoft::Settings::FromBuild();
        benchmark::DoNotOptimize(GetVersionInfoValue(self, u"FileVersion"));
        if (check) {
            CheckUpdate(0, 3, self, Sources(), env);
        }
    }
}
BENCHMARK(Core)
    ->ArgName("with_check")
    ->Arg(0)
    ->Arg(1)
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
