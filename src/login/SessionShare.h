// The login dialog's HTTP session, shared between the dialog and its workers. A worker keeps it
// alive while it runs, so closing the dialog never pulls the session from under a request; and
// when a login hands the session over to the main window, no worker sends on it afterwards.
#pragma once

#include "client/Qcdldrequest.h"
#include "platform/Waiting.h"

#include <atomic>
#include <memory>
#include <mutex>

class SessionShare {
public:
    explicit SessionShare(std::unique_ptr<VIDUZRequest> request) : request_(std::move(request)) {}

    // A worker's request: runs use with the session and returns true, or returns false without
    // running it once the session has been handed over or its dialog has gone. Holds the
    // hand-over gate, not the UI thread: use must not wait for the UI thread.
    template <class Step>
    bool Use(Step&& use) {
        std::lock_guard<std::mutex> gate(gate_);
        if (retired_.load()) {
            return false;
        }
        use(*request_);
        return true;
    }

    // UI thread: the dialog's login. Runs login with the session under the same gate, after a
    // worker request under way (requests end within their time-outs, and none waits for the UI
    // thread). When login returns true the session is handed over within the same hold and
    // returned: no worker request comes between the login and the hand-over, nor after it, so
    // the login's cookies reach the first game command. Otherwise returns none and the dialog
    // keeps the session.
    template <class Step>
    std::unique_ptr<VIDUZRequest> LoginThenHandOver(Step&& login) {
        // Waited for as any transfer of the UI thread is: with its wait hook, if it has one.
        std::unique_lock<std::mutex> gate(gate_, std::try_to_lock);
        while (!gate.owns_lock()) {
            KorvelSoft::PauseFor(KorvelSoft::WaitHookInterval);
            gate.try_lock();
        }
        if (!login(*request_)) {
            return nullptr;
        }
        retired_.store(true);
        return std::move(request_);
    }

    // The dialog has gone: workers that have not sent their request yet do not send it. Does
    // not wait; the session is deleted by whoever lets go of it last.
    void Retire() { retired_.store(true); }

private:
    std::mutex gate_;
    std::atomic<bool> retired_{false};
    std::unique_ptr<VIDUZRequest> request_;
};
