// SPDX-License-Identifier: GPL-3.0-or-later
// What a thread does while it waits on the network or a pause. By default it blocks. A window
// installs a hook for the length of a run of game commands; every wait of that thread then calls
// the hook every few milliseconds, so the window can repaint meanwhile. The hook belongs to the
// thread that installed it: waits on other threads never see it.
#pragma once

#include <chrono>
#include <functional>

namespace KorvelSoft {

// The longest a thread with a hook waits between two calls of it.
inline constexpr std::chrono::milliseconds WaitHookInterval{10};

// Installs hook for this thread while the object lives, and puts back the one before it.
class ScopedWaitHook {
public:
    explicit ScopedWaitHook(std::function<void()> hook);
    ~ScopedWaitHook();
    ScopedWaitHook(const ScopedWaitHook&) = delete;
    ScopedWaitHook& operator=(const ScopedWaitHook&) = delete;

private:
    std::function<void()> previous_;
};

// Whether this thread has a hook to call while it waits.
bool HasWaitHook();

// Calls this thread's hook, if any. The hook is never re-entered: a wait inside the hook itself
// (a nested event loop, another transfer) blocks as it would without one.
void CallWaitHook();

// Waits for the duration: without a hook it sleeps, with one it calls the hook at least every
// WaitHookInterval until the time is up.
void PauseFor(std::chrono::milliseconds duration);

} // namespace KorvelSoft
