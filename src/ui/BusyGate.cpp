// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/BusyGate.h"

#include "platform/Waiting.h"

#include <QApplication>
#include <QCursor>
#include <QEvent>
#include <QWidget>

namespace {

// What a person does to a window: the events a window in a run does not take.
bool IsUserInput(QEvent::Type type) {
    switch (type) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::Wheel:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::Shortcut:
    case QEvent::ContextMenu:
    case QEvent::InputMethod:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TabletPress:
    case QEvent::TabletMove:
    case QEvent::TabletRelease:
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop:
        return true;
    default:
        return false;
    }
}

} // namespace

TBusyGate::TBusyGate(QWidget* window) : QObject(window), window_(window) {}

TBusyGate::~TBusyGate() {
    if (busy_) {
        qApp->removeEventFilter(this);
    }
}

bool TBusyGate::Run(const std::function<void()>& run) {
    if (busy_) {
        return false;
    }
    {
        // Everything the run changes is put back however it ends.
        struct Busy {
            TBusyGate& gate;
            explicit Busy(TBusyGate& g) : gate(g) {
                gate.busy_ = true;
                qApp->installEventFilter(&gate);
                QApplication::setOverrideCursor(Qt::WaitCursor);
            }
            ~Busy() {
                QApplication::restoreOverrideCursor();
                qApp->removeEventFilter(&gate);
                gate.busy_ = false;
            }
        } busy(*this);
        const KorvelSoft::ScopedWaitHook hook(
            [] { QCoreApplication::processEvents(QEventLoop::AllEvents); });
        run();
    }
    if (closeAfterRun_) {
        closeAfterRun_ = false;
        if (window_) {
            window_->close();
        }
    }
    return true;
}

bool TBusyGate::eventFilter(QObject* watched, QEvent* event) {
    if (busy_ && IsUserInput(event->type()) && PartOfWindow(watched)) {
        // Accepted, so that a key meant as a shortcut is not tried as one either.
        event->accept();
        return true;
    }
    return QObject::eventFilter(watched, event);
}

bool TBusyGate::PartOfWindow(const QObject* object) const {
    for (; object != nullptr; object = object->parent()) {
        if (object == window_.data()) {
            return true;
        }
        // A menu opened from the window belongs to it; any other window (a message box owned
        // by it, a dialog) is one of its own.
        if (object->isWidgetType()) {
            const auto* widget = static_cast<const QWidget*>(object);
            if (widget->isWindow() && widget->windowType() != Qt::Popup) {
                return false;
            }
        }
    }
    return false;
}
