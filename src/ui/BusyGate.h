// SPDX-License-Identifier: GPL-3.0-or-later
// One run of game commands at a time for a window, with the window kept alive meanwhile.
//
// The commands run on the UI thread as before; while one waits for its reply, the transfer calls
// a wait hook (platform/Waiting.h) that this gate installs, and the hook lets the event loop run:
// the window repaints, can be moved, and its timers fire. The window itself takes no input
// during a run: the gate drops the mouse, keyboard and shortcut events meant for it, its menus
// included (they are not delivered later either), and the mouse shows the busy cursor. A run
// started while one is under way is refused, so nothing that arrives through the event loop (a
// timer, a queued call) can start a second run inside the first. A close of the window during a
// run is not carried out then: the window asks for it to wait (CloseAfterRun) and the gate
// closes the window once the run has returned.
//
// Message boxes shown during a run are windows of their own and take input as usual.
#pragma once

#include <QObject>
#include <QPointer>

#include <functional>

class QWidget;

class TBusyGate : public QObject {
    Q_OBJECT
public:
    // window is the top-level widget whose input is held back during a run; the gate is its
    // child.
    explicit TBusyGate(QWidget* window);
    ~TBusyGate() override;

    // Runs run as the window's one run, and returns true when it has returned. False at once,
    // with run not called, while another run is under way.
    bool Run(const std::function<void()>& run);

    bool IsBusy() const { return busy_; }

    // For the window's close handler during a run: the close waits; once the run has returned
    // the gate closes the window again.
    void CloseAfterRun() { closeAfterRun_ = true; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Whether the object is the window, one of its widgets, or a menu or action of it.
    bool PartOfWindow(const QObject* object) const;

    QPointer<QWidget> window_;
    bool busy_ = false;
    bool closeAfterRun_ = false;
};
