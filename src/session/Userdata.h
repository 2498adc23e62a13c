// One logged-in account: its game-command client with the login cookies, the last player-info,
// friend-list and guild-member replies, its work log, and which list the window shows.
#pragma once

#include "game/Common.h"
#include "game/Entity.h"
#include "platform/Public.h"
#include "session/Loginfo.h"
#include "session/SessionView.h"

#include <string>
#include <string_view>
#include <vector>

class VIDUZRequest;

class UserData {
public:
    // Takes ownership of request and becomes its owner; view is the window that shows sessions
    // and must outlive the session.
    UserData(VIDUZRequest* request, int qq, SessionView* view);
    ~UserData();
    UserData(const UserData&) = delete;
    UserData& operator=(const UserData&) = delete;

    // The start sequence, run once right after the session has been made current: the start
    // message, then the player info, then the friend list.
    void Start();

    // Post a work-log entry and tell the window. LogFormat fills a printf-style format ("%s" a
    // UTF-16 text, "%d" an integer).
    void Log(int type, std::u16string_view text);
    template <class... Args>
    void LogFormat(int type, std::u16string_view format, const Args&... args) {
        Log(type, KorvelSoft::Format(format, args...));
    }

    // Read the player info, the friend list or the guild member list again into the session and
    // have the window show it. A failed request leaves the reply absent.
    void Visit();
    void ViewFriends();
    void ViewMember();

    // Claim today's gift, claim the apprentices' experience, use an item (a stamina potion):
    // one command each and a work-log entry with the outcome; nothing is logged when no reply
    // comes back. A successful item use reads the player info again.
    void GetGift();
    void GetExp();
    void UseItem(int itemId);

    // Spends the stamina on fights: the apprentices, the master, then the friends nearest in
    // level, one fight per 10 stamina, each logged; then reads the player info again. False,
    // with nothing sent, when the stamina allows no fight (or the player info is missing).
    // A fight record whose experience cannot be read ends the run by raising
    // KorvelSoft::EConvertError; the entries logged before it stay.
    bool OneClickFight();

    // Appends to targets the usable friends nearest in level to the player, in rings of
    // growing level difference (at each distance those above first, nearest first, then those
    // below), until the list holds at least twice count entries or no friend is left. Shows an
    // error box when the player is missing from the friend list.
    void SelectFriendTargets(std::vector<Entity::FriendInfo*>& targets, int count);

    // Field order matters: members are destroyed in reverse, and the destructor releases the
    // client and the replies explicitly before the log goes.
    bool ShowMembers = false;                 // the view shows guild members, not friends
    Entity::MemberList* MemberList = nullptr; // owning; none until first asked for
    const int QQ;                             // the account's QQ number
    LogList Logs;                             // the account's work log
    Entity::UserInfo* UserInfo = nullptr;     // owning; none before the first reply
    Entity::FriendList* FriendList = nullptr; // owning; none before the first reply
    VIDUZRequest* const Request;              // owning; never none

    SessionView* View() const { return view_; }

private:
    SessionView* view_;
};

// Every session of the run, in login order; deletes them in that order.
class UserDataList : public KorvelSoft::Collections::List<UserData> {
public:
    explicit UserDataList(SessionView* view) : view_(view) {}

    // The first session whose QQ number is qq, or none.
    UserData* Find(int qq) const;
    // A new session over request (which it takes over), appended and returned.
    UserData* Add(VIDUZRequest* request, int qq);

private:
    SessionView* view_;
};
