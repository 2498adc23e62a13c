// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/UiQueue.h"

#include <QCoreApplication>
#include <QEvent>

namespace {

QEvent::Type StepEvent() {
    static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

} // namespace

UiQueue::UiQueue(QObject* parent) : QObject(parent) {
    StepEvent(); // registered on the UI thread, before any worker posts
}

void UiQueue::Post(std::function<void()> step) {
    {
        const std::lock_guard hold(mutex_);
        steps_.push_back(std::move(step));
    }
    QCoreApplication::postEvent(this, new QEvent(StepEvent()));
}

bool UiQueue::event(QEvent* event) {
    if (event->type() != StepEvent()) {
        return QObject::event(event);
    }
    std::function<void()> step;
    {
        const std::lock_guard hold(mutex_);
        if (steps_.empty()) {
            return true;
        }
        step = std::move(steps_.front());
        steps_.pop_front();
    }
    // Not under the lock: a step may open a modal box, whose event loop takes the next one.
    step();
    return true;
}
