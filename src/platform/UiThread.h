// SPDX-License-Identifier: GPL-3.0-or-later
// The hand-off from a worker thread to the UI thread: run one step there and wait until it has
// run. The GUI provides the implementation; the worker code sees only this.
#pragma once

#include <functional>

namespace KorvelSoft {

class UiThread {
public:
    virtual ~UiThread() = default;

    // Runs step on the UI thread and returns once it has run; called on the UI thread itself,
    // runs it at once. False, with the step not run, once the UI side has been closed (the window
    // the steps were for is gone); a step waiting at that moment is dropped the same way. An
    // exception the step raises is raised again here, on the calling thread.
    //
    // The caller must hold no lock the UI thread may wait for: the UI thread runs the step only
    // when it comes back to its event loop.
    virtual bool RunAndWait(const std::function<void()>& step) = 0;
};

// A program without a UI thread: every step runs at once, on the calling thread.
class InlineUiThread final : public UiThread {
public:
    bool RunAndWait(const std::function<void()>& step) override {
        step();
        return true;
    }
};

} // namespace KorvelSoft
