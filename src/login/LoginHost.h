// SPDX-License-Identifier: GPL-3.0-or-later
// What the login dialog needs of the main window: a session host (whether an account already
// has a session, taking a logged-in client over as a new session) with a window to own the
// dialog. The main window implements it; the dialog calls it on the UI thread only.
#pragma once

#include "accounts/LoginFlow.h"

class QWidget;

class LoginHost : public KorvelSoft::Login::SessionHost {
public:
    // The window that owns the dialog when it is opened from the menu.
    virtual QWidget* OwnerWidget() = 0;
};
