// SPDX-License-Identifier: GPL-3.0-or-later
// The message-box seam: every modal box the program shows goes through a MessageSink. The GUI
// installs one that shows a QMessageBox; tests install a recorder, so no test waits on a click.
#pragma once

#include <deque>
#include <mutex>
#include <string>
#include <vector>

namespace KorvelSoft {

enum class MessageIcon { None, Information, Warning, Error, Question };

struct MessageBox {
    std::u16string caption;
    std::u16string text;
    MessageIcon icon = MessageIcon::Information;
    // The window the box belongs to, null for the application. The GUI's sink takes it as a
    // QWidget*: pass the QWidget itself, not another base of the window's class.
    const void* owner = nullptr;
};

class MessageSink {
public:
    virtual ~MessageSink() = default;
    // Shows the box and returns when the user has closed it. Called on the UI thread only.
    virtual void Show(const MessageBox& box) = 0;
    // Shows the box as a question with the buttons Yes and No and returns whether the answer
    // was Yes. A sink that cannot ask shows the box and answers No, so that nothing a question
    // guards happens unasked.
    virtual bool Ask(const MessageBox& box) {
        Show(box);
        return false;
    }
};

// Keeps every box instead of showing it, questions too, and answers the questions with the
// answers queued (No once they are used up); safe to read from another thread.
class RecordingMessageSink : public MessageSink {
public:
    void Show(const MessageBox& box) override {
        std::lock_guard<std::mutex> lock(mutex_);
        shown_.push_back(box);
    }
    bool Ask(const MessageBox& box) override {
        std::lock_guard<std::mutex> lock(mutex_);
        shown_.push_back(box);
        if (answers_.empty()) {
            return false;
        }
        const bool yes = answers_.front();
        answers_.pop_front();
        return yes;
    }
    // The answer to the next question not answered yet.
    void Answer(bool yes) {
        std::lock_guard<std::mutex> lock(mutex_);
        answers_.push_back(yes);
    }
    std::vector<MessageBox> Shown() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return shown_;
    }
    void Clear() {
        std::lock_guard<std::mutex> lock(mutex_);
        shown_.clear();
    }

private:
    mutable std::mutex mutex_;
    std::vector<MessageBox> shown_;
    std::deque<bool> answers_;
};

} // namespace KorvelSoft
