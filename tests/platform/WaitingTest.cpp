// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/Waiting.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

TEST(Waiting, PauseCallsTheHookThroughoutAndNeverReentersIt) {
    int calls = 0;
    int depth = 0;
    int deepest = 0;
    const KorvelSoft::ScopedWaitHook hook([&] {
        ++calls;
        deepest = std::max(deepest, ++depth);
        // A wait inside the hook (a nested event loop, say) blocks instead of calling it again.
        KorvelSoft::PauseFor(1ms);
        --depth;
    });
    const auto started = Clock::now();
    KorvelSoft::PauseFor(100ms);
    EXPECT_GE(Clock::now() - started, 100ms);
    // Again and again while it waits (every 10 ms on an idle machine).
    EXPECT_GE(calls, 3);
    EXPECT_EQ(deepest, 1);
    EXPECT_TRUE(KorvelSoft::HasWaitHook()); // back after every call
}

TEST(Waiting, HookBelongsToItsThreadAndScope) {
    int calls = 0;
    {
        const KorvelSoft::ScopedWaitHook outer([&] { ++calls; });
        {
            const KorvelSoft::ScopedWaitHook inner([&] { calls += 100; });
            KorvelSoft::CallWaitHook();
        }
        KorvelSoft::CallWaitHook();
        bool other = true;
        std::thread([&] { other = KorvelSoft::HasWaitHook(); }).join();
        EXPECT_FALSE(other);
    }
    EXPECT_EQ(calls, 101);
    EXPECT_FALSE(KorvelSoft::HasWaitHook());
    KorvelSoft::CallWaitHook(); // none: nothing happens
}
