// What the login dialog needs of the main window: whether an account already has a session, and
// taking a logged-in client over as a new session. The main window implements it; the dialog
// calls it on the UI thread only.
#pragma once

#include <string_view>

class QWidget;
class VIDUZRequest;

class LoginHost {
public:
    virtual ~LoginHost() = default;

    // Whether an account session with the QQ number in the text is open and its login still
    // valid. The text is read as the wide-text integer conversion reads it: leading white
    // space, an optional sign and the digits that follow; no digits mean QQ number 0.
    virtual bool IsLoggedIn(std::u16string_view qqText) const = 0;

    // Hands a logged-in client over: makes a new session of it (or, when the account has a
    // session already, gives that session the new client in place of its old one), makes that
    // session current and runs its start sequence, then returns true; the session owns request
    // from then on. False only when the window can take no session: nothing changes, and
    // request stays with the caller.
    virtual bool AddUser(VIDUZRequest* request, int qq) = 0;

    // The window that owns the dialog when it is opened from the menu.
    virtual QWidget* OwnerWidget() = 0;
};
