// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/Waiting.h"

#include <algorithm>
#include <thread>
#include <utility>

namespace KorvelSoft {
namespace {

// Per thread, empty until a ScopedWaitHook installs one; thread_local keeps waits on other threads
// from seeing it.
thread_local std::function<void()> currentHook;

} // namespace

// std::exchange installs the new hook and keeps the replaced one, so nested scopes restore in
// reverse order.
ScopedWaitHook::ScopedWaitHook(std::function<void()> hook)
    : previous_(std::exchange(currentHook, std::move(hook))) {}

ScopedWaitHook::~ScopedWaitHook() {
    currentHook = std::move(previous_);
}

bool HasWaitHook() {
    return static_cast<bool>(currentHook);
}

void CallWaitHook() {
    if (!currentHook) {
        return;
    }
    // Taken out for the call, so that a wait inside it finds none; put back however it ends.
    struct PutBack {
        std::function<void()> hook;
        ~PutBack() { currentHook = std::move(hook); }
    } running{std::exchange(currentHook, nullptr)};
    running.hook();
}

void PauseFor(std::chrono::milliseconds duration) {
    if (!HasWaitHook()) {
        std::this_thread::sleep_for(duration);
        return;
    }
    // The hook's own running time counts against the fixed deadline, and a negative remainder
    // clamps to no sleep. A 25 ms pause sleeps about 10, 10 and 5 ms.
    const auto end = std::chrono::steady_clock::now() + duration;
    for (auto now = std::chrono::steady_clock::now(); now < end;
         now = std::chrono::steady_clock::now()) {
        CallWaitHook();
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            end - std::chrono::steady_clock::now());
        std::this_thread::sleep_for(
            std::clamp(left, std::chrono::milliseconds(0), WaitHookInterval));
    }
}

} // namespace KorvelSoft
