// The login dialog's workers: a thread of its own that runs one procedure with the dialog and
// then deletes itself. Nobody keeps a reference to a worker, waits for it or stops it.
//
// A worker never touches the dialog directly. It holds a DialogRef, which runs a step with the
// dialog on the UI thread and waits for it, and which drops the step once the dialog has gone.
#pragma once

#include "login/QtUiThread.h"
#include "platform/Settings.h"

#include <atomic>
#include <functional>
#include <memory>

class TQQLogin;

// What the dialog shares with its workers. Created and closed by the dialog on the UI thread;
// deleted by whoever lets go of it last.
struct DialogState {
    explicit DialogState(const KorvelSoft::Settings& settings) : Settings(settings) {}

    QtUiThread Ui;
    // The dialog while it lives. Read and written on the UI thread only.
    TQQLogin* Dialog = nullptr;
    // A copy, so that a worker can read it on its own thread after the dialog has gone.
    const KorvelSoft::Settings Settings;
};

// A worker's handle on its dialog; safe to copy and keep on any thread.
class DialogRef {
public:
    explicit DialogRef(std::shared_ptr<DialogState> state) : state_(std::move(state)) {}

    // Runs step with the dialog on the UI thread and waits until it has run. False, with step
    // not run, when the dialog has gone. The caller must hold no lock (the session lock
    // included).
    bool OnDialog(const std::function<void(TQQLogin&)>& step);

    const KorvelSoft::Settings& Settings() const { return state_->Settings; }

private:
    std::shared_ptr<DialogState> state_;
};

class TMyThread {
public:
    using Procedure = void (*)(DialogRef& dialog);

    // Stores both and starts the thread at once; the worker deletes itself when proc returns.
    // Create with new and let go of the pointer.
    TMyThread(Procedure proc, DialogRef dialog);
    TMyThread(const TMyThread&) = delete;
    TMyThread& operator=(const TMyThread&) = delete;

    const Procedure Proc;
    DialogRef Dialog;

    // Workers started and not yet finished, in the whole program.
    static int Running() { return running_.load(); }

private:
    ~TMyThread();
    // On the new thread: runs Proc with Dialog. An error that escapes it ends this worker
    // quietly; it ends neither the program nor another worker.
    void Execute();

    static std::atomic<int> running_;
};
