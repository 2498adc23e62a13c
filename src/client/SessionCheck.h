// SPDX-License-Identifier: GPL-3.0-or-later
// A saved session at the game: the cookies it is sent with, and the check that the game still
// takes it ("cmd=limit&op=login"), made before the player info is read as after a login.
#pragma once

#include "client/Qcdldrequest.h"
#include "qq/SavedSession.h"

#include <json/value.h>
#include <string>

namespace KorvelSoft {

// Every later request of the client carries exactly the session's cookies in one Cookie line.
void UseSavedSession(VIDUZRequest& client, const QQ::SavedSession& session);

struct SessionCheck {
    bool good = false;
    // The game answered (a refusal is the game's, not a failed request's).
    bool replied = false;
    // The game's play-time limit is in force ("duration" above 0): the session is still good.
    bool limited = false;
    // The refusal is the game's "-5", its word for a login that has expired.
    bool expired = false;
    long long duration = 0;
    // A refusal's text: the reply's "msg", or what went wrong with the request.
    std::u16string message;
};

// The check command, after the game server address.
inline constexpr std::u16string_view CmdSessionCheck = u"/cgi-bin/petpk?cmd=limit&op=login";

// Reads the check's reply {"ret":0,"msg":"success","duration":N}: "ret" 0 (number or text) is
// good; "result" "-5", any other "ret" or no "ret" at all is a refusal. None (a null pointer)
// reads as a refusal too.
SessionCheck ReadSessionCheck(const ::Json::Value* reply);

// Sends the check through the client's one door (VIDUZRequest::SendCommand, its cookies:
// UseSavedSession) and reads the reply; a failed request, a redirect among them, is a refusal
// with the request's failure as its message.
SessionCheck CheckSession(VIDUZRequest& client);

} // namespace KorvelSoft
