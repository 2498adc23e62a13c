// SPDX-License-Identifier: GPL-3.0-or-later
// Times our code against a bare baseline in turns within one benchmark, alternating which goes
// first, so that load on the machine falls on both alike. Reports the medians of both and the
// median of the per-pair ratios ours/bare as counters.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <vector>

namespace KorvelBench {

inline double Median(std::vector<double> values) {
    if (values.empty()) {
        return 0;
    }
    std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
    return values[values.size() / 2];
}

// ours and bare each run one timed unit and return whether it worked; prepare runs untimed
// before each pair, beforeEach untimed before each unit (for units that use up what they work
// on). A failed unit ends the benchmark with an error.
inline void RunInterleaved(benchmark::State& state, const std::function<bool()>& ours,
                           const std::function<bool()>& bare,
                           const std::function<void()>& prepare = {},
                           const std::function<void()>& beforeEach = {}) {
    std::vector<double> oursTimes;
    std::vector<double> bareTimes;
    std::vector<double> ratios;
    bool oursFirst = true;
    for (auto _ : state) {
        if (prepare) {
            prepare();
        }
        double times[2] = {};
        for (int turn = 0; turn < 2; ++turn) {
            const bool mine = (turn == 0) == oursFirst;
            if (beforeEach) {
                beforeEach();
            }
            const auto start = std::chrono::steady_clock::now();
            const bool ok = mine ? ours() : bare();
            const std::chrono::duration<double, std::micro> took =
                std::chrono::steady_clock::now() - start;
            if (!ok) {
                state.SkipWithError("a timed run failed");
                return;
            }
            times[mine ? 0 : 1] = took.count();
        }
        oursFirst = !oursFirst;
        oursTimes.push_back(times[0]);
        bareTimes.push_back(times[1]);
        ratios.push_back(times[0] / times[1]);
    }
    state.counters["ours_us"] = Median(oursTimes);
    state.counters["bare_us"] = Median(bareTimes);
    state.counters["median_ratio"] = Median(ratios);
}

} // namespace KorvelBench
