// The message-box seam: every modal box the program shows goes through a MessageSink. The GUI
// installs one that shows a QMessageBox; tests install a recorder, so no test waits on a click.
#pragma once

#include <mutex>
#include <string>
#include <vector>

namespace KorvelSoft {

enum class MessageIcon { None, Information, Warning, Error };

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
};

// Keeps every box instead of showing it; safe to read from another thread.
class RecordingMessageSink : public MessageSink {
public:
    void Show(const MessageBox& box) override {
        std::lock_guard<std::mutex> lock(mutex_);
        shown_.push_back(box);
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
};

} // namespace KorvelSoft
