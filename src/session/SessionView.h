// SPDX-License-Identifier: GPL-3.0-or-later
// What a session needs of the window that shows it. The main window implements it; tests use a
// recorder. Every call comes on the UI thread.
#pragma once

#include "platform/Messages.h"

class UserData;

class SessionView {
public:
    // Fill the player panel and the master/apprentice panel from the session's player info.
    virtual void ShowUserInfo(UserData* session) = 0;
    // Update the friend/guild list from the session's replies.
    virtual void ShowList(UserData* session) = 0;
    // The session's work log has grown.
    virtual void RefreshLog(UserData* session) = 0;
    // Show a modal message box and return when it is closed.
    virtual void ShowMessage(const KorvelSoft::MessageBox& box) = 0;

    virtual ~SessionView() = default;
};
