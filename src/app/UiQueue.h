// SPDX-License-Identifier: GPL-3.0-or-later
// Steps handed over from any thread to run on the thread this object lives on (the UI thread).
//
// The steps wait in a queue under a mutex, and the UI thread is only woken by an empty event
// posted to this object. A step built on a worker is therefore taken over through that mutex,
// which a thread checker sees; Qt's own queue of posted calls works inside Qt, where it does not.
// Steps still waiting when the object goes are dropped unrun.
#pragma once

#include <QObject>

#include <deque>
#include <functional>
#include <mutex>

class QEvent;

class UiQueue : public QObject {
public:
    explicit UiQueue(QObject* parent);

    // Any thread, while this object lives (its owner keeps it alive or checks under a lock).
    void Post(std::function<void()> step);

protected:
    bool event(QEvent* event) override;

private:
    std::mutex mutex_;
    std::deque<std::function<void()>> steps_; // guarded by mutex_
};
