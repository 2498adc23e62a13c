#include "login/MyThread.h"

#include <thread>

std::atomic<int> TMyThread::running_{0};

bool DialogRef::OnDialog(const std::function<void(TQQLogin&)>& step) {
    bool ran = false;
    // The check inside the step runs on the UI thread, where the dialog is cleared when it goes.
    state_->Ui.RunAndWait([&] {
        if (state_->Dialog != nullptr) {
            step(*state_->Dialog);
            ran = true;
        }
    });
    return ran;
}

TMyThread::TMyThread(Procedure proc, DialogRef dialog) : Proc(proc), Dialog(std::move(dialog)) {
    ++running_;
    try {
        std::thread([this] {
            Execute();
            delete this;
        }).detach();
    } catch (...) {
        --running_;
        throw;
    }
}

TMyThread::~TMyThread() {
    --running_;
}

void TMyThread::Execute() {
    try {
        Proc(Dialog);
    } catch (...) {
    }
}
