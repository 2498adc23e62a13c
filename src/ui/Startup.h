// SPDX-License-Identifier: GPL-3.0-or-later
// What the program shows for an exception that nothing else handled: the application's title as
// the caption, the exception's message as the text and the error icon, through the message seam.
#pragma once

#include "korvel/BuildSettings.h"
#include "platform/Messages.h"

#include <exception>

class QApplication;
#include <string_view>

inline constexpr std::u16string_view ApplicationTitle = KorvelSoft::Build::ProductTitle;

// Shows the exception once. Anything that is not a std::exception shows with an empty text.
void ShowException(KorvelSoft::MessageSink& messages, std::exception_ptr error,
                   const void* owner = nullptr);

// Runs an event handler; an exception it lets out is shown and the program goes on.
template <class Handler>
void RunHandler(KorvelSoft::MessageSink& messages, const void* owner, Handler&& handler) {
    try {
        handler();
    } catch (...) {
        ShowException(messages, std::current_exception(), owner);
    }
}

// Sets up the application object before any window exists: the form font and Qt's own Chinese
// texts; called once per application object. No display name is set, since the platform would
// append it to every window's and message box's title.
void SetUpApplication(QApplication& application);
