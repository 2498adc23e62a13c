// SPDX-License-Identifier: GPL-3.0-or-later
// The hand-off to the UI thread on Qt: a step is queued, the UI thread is woken by an event
// posted to a receiver object that lives there, and the worker waits until the step has run.
//
// Two facts of Qt shape it. A blocking queued call made from the UI thread itself deadlocks, so
// there the step runs at once. A call posted to a receiver that is deleted is dropped without a
// word, so the receiver is deleted only by Close(), under the same lock that workers queue under,
// and Close() releases every waiting worker with "not run".
#pragma once

#include "platform/UiThread.h"

#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>

class QObject;

class QtUiThread final : public KorvelSoft::UiThread {
public:
    // Construct on the UI thread: the receiver lives on the constructing thread.
    QtUiThread();
    // Any thread, after Close() (the UI-side owner closes it before letting go).
    ~QtUiThread() override;
    QtUiThread(const QtUiThread&) = delete;
    QtUiThread& operator=(const QtUiThread&) = delete;

    bool RunAndWait(const std::function<void()>& step) override;

    // UI thread: drops every step waiting now and every later one; their RunAndWait returns
    // false. Never waits for a worker.
    void Close();

private:
    class Receiver;
    friend class Receiver;

    struct Waiting {
        const std::function<void()>* step = nullptr;
        bool done = false;
        bool ran = false;
        std::exception_ptr error;
    };

    // UI thread: runs the oldest waiting step (one per posted event).
    void RunNext();

    const std::thread::id uiThread_;
    std::mutex mutex_;
    std::condition_variable finished_;
    std::deque<Waiting*> queue_; // guarded by mutex_
    QObject* receiver_;          // guarded by mutex_; null once closed
};
