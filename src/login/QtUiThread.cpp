// SPDX-License-Identifier: GPL-3.0-or-later
#include "login/QtUiThread.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>

// Lives on the UI thread and runs one waiting step per event it receives.
class QtUiThread::Receiver : public QObject {
public:
    static QEvent::Type EventType() {
        static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
        return type;
    }

    explicit Receiver(QtUiThread& owner) : owner_(owner) {}

    bool event(QEvent* event) override {
        if (event->type() != EventType()) {
            return QObject::event(event);
        }
        owner_.RunNext();
        return true;
    }

private:
    QtUiThread& owner_;
};

QtUiThread::QtUiThread() : uiThread_(std::this_thread::get_id()), receiver_(new Receiver(*this)) {
    Receiver::EventType(); // registered here, on the UI thread, before any worker asks
}

QtUiThread::~QtUiThread() {
    // A receiver still here means Close() was skipped. Deleting it is safe only on its own
    // thread; anywhere else it is left alone (no worker can be waiting once the last owner goes).
    if (receiver_ != nullptr && std::this_thread::get_id() == uiThread_) {
        Close();
    }
}

bool QtUiThread::RunAndWait(const std::function<void()>& step) {
    if (std::this_thread::get_id() == uiThread_) {
        std::unique_lock<std::mutex> lock(mutex_);
        if (receiver_ == nullptr) {
            return false;
        }
        lock.unlock();
        step();
        return true;
    }
    Waiting waiting;
    waiting.step = &step;
    std::unique_lock<std::mutex> lock(mutex_);
    if (receiver_ == nullptr) {
        return false;
    }
    queue_.push_back(&waiting);
    // Posted under the lock: Close() cannot delete the receiver in between.
    QCoreApplication::postEvent(receiver_, new QEvent(Receiver::EventType()));
    finished_.wait(lock, [&waiting] { return waiting.done; });
    if (waiting.error) {
        std::rethrow_exception(waiting.error);
    }
    return waiting.ran;
}

void QtUiThread::RunNext() {
    Waiting* waiting = nullptr;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (queue_.empty()) {
            return;
        }
        waiting = queue_.front();
        queue_.pop_front();
    }
    // Not under the lock: a step may open a modal box, whose event loop runs other steps.
    bool ran = false;
    std::exception_ptr error;
    try {
        (*waiting->step)();
        ran = true;
    } catch (...) {
        error = std::current_exception();
    }
    std::lock_guard<std::mutex> lock(mutex_);
    waiting->ran = ran;
    waiting->error = error;
    waiting->done = true;
    finished_.notify_all();
}

void QtUiThread::Close() {
    QObject* receiver = nullptr;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        receiver = receiver_;
        receiver_ = nullptr;
        for (Waiting* waiting : queue_) {
            waiting->done = true;
        }
        queue_.clear();
        finished_.notify_all();
    }
    // Deleting it discards the events still posted to it.
    delete receiver;
}
