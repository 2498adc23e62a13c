// SPDX-License-Identifier: GPL-3.0-or-later
// One logged-in account: its game-command client with the login cookies, the last player-info,
// friend-list and guild-member replies, its work log, and which list the window shows.
#pragma once

#include "client/Qcdldrequest.h"
#include "game/Common.h"
#include "game/Entity.h"
#include "platform/Format.h"
#include "platform/Text.h"
#include "session/Loginfo.h"
#include "session/SessionView.h"

#include <string>
#include <string_view>
#include <vector>

class UserData {
public:
    // Takes ownership of request and becomes its owner; view is the window that shows sessions
    // and must outlive the session.
    UserData(VIDUZRequest* request, int qq, SessionView* view);
    ~UserData();
    UserData(const UserData&) = delete;
    UserData& operator=(const UserData&) = delete;

    // The start sequence, run right after the session has been made current and again after a
    // new login has replaced its client: the start message, then the player info, then the
    // friend list.
    void Start();

    // Takes over the client of a new login of the same account in place of the expired one,
    // which is deleted; the log and the replies stay until Start reads them again.
    void ReplaceRequest(VIDUZRequest* request);

    // Ends the session's run under way after the command in flight: from then on its actions
    // send nothing and change nothing, and the run returns. For a window that closes during a
    // run; a stopped session is not used again.
    void Stop();
    bool IsStopped() const;

    // Whether the game has said that this session's login is no longer valid. Every action then
    // sends nothing and posts the entry that asks the player to log in again.
    bool IsExpired() const;

    // The entry posted when the login has expired.
    static constexpr std::u16string_view ExpiredText =
        u"登陆已失效，请重新登陆（菜单“操作”→“登陆”）";
    // What the one-click fight says when the stamina allows no fight: the window's box when it
    // knows before sending anything, the entry when the game refuses a fight for it.
    static constexpr std::u16string_view NoStaminaText = u"你没有足够的体力来进行乐斗了！";
    // The entries posted when the one-click fight lacks the player info or the friend list.
    static constexpr std::u16string_view NoUserInfoText = u"无法读取玩家信息，请点击“刷新”后再试";
    static constexpr std::u16string_view NoFriendListText = u"无法读取好友列表，请点击“好友”后再试";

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
    // The daily round's use of a stamina potion: as UseItem, but a refusal (none left, full
    // stamina) is normal there and logged as information.
    void UseItemIfAny(int itemId);

    // Spends the stamina on fights: the apprentices, the master, then the friends nearest in
    // level, one fight per 10 stamina, each logged; then reads the player info again. False,
    // with nothing sent, when the stamina allows no fight. A fight the game refuses for want of
    // stamina (spent since the player info was read) ends the fights with one NoStaminaText
    // entry; the player info is then read again. Without the player info or the
    // friend list it posts an error entry and sends nothing; an expired login ends the run at
    // the reply that says so. A fight record whose experience cannot be read ends the run by
    // raising KorvelSoft::EConvertError; the entries logged before it stay.
    bool OneClickFight();

    // Appends to targets the usable friends nearest in level to the player, in rings of
    // growing level difference (at each distance those above first, nearest first, then those
    // below), until it has appended at least twice count entries or no friend is left. Shows an
    // error box when the player is missing from the friend list.
    void SelectFriendTargets(std::vector<Entity::FriendInfo*>& targets, int count);

    // Members are destroyed in reverse order, and the destructor releases the client and the
    // replies before the log goes.
    bool ShowMembers = false; // the view shows guild members, not friends
    KorvelSoft::Common::TPointer<Entity::MemberList> MemberList; // none until first asked for
    const int QQ;                                                // the account's QQ number
    LogList Logs;                                                // the account's work log
    std::size_t LogsFiled = 0; // entries of Logs the window has written to the day file
    KorvelSoft::Common::TPointer<Entity::UserInfo> UserInfo;     // none before the first reply
    KorvelSoft::Common::TPointer<Entity::FriendList> FriendList; // none before the first reply
    KorvelSoft::Common::TPointer<VIDUZRequest> Request;          // never none

    SessionView* View() const { return view_; }

    // What the actions achieved in this session, counted where they log it: fights won and lost,
    // the experience the fights and the apprentices' claims brought, the gift and experience
    // claims and the items used that the game accepted. The daily round's summary reads it.
    struct Tally {
        int fightsWon = 0;
        int fightsLost = 0;
        long long experience = 0;
        int giftsClaimed = 0;
        int experienceClaims = 0;
        int itemsUsed = 0;
    };
    Tally Done;

    // True, after posting the expired-login entry, when the login has expired.
    bool StopWhenExpired();

    // The entry posted for a command the client's allow-list refused.
    static constexpr std::u16string_view RefusedCommandText = u"命令不在允许的范围内，没有发送：%s";

private:
    // Has the client report its refused commands to this session's log.
    void HearRefusals();
    // Uses an item; a refusal is an error unless it is normal where the item is used.
    void Use(int itemId, bool refusalIsNormal);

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
