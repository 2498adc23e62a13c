// The game-command client of one account session: the very HTTP session that logged in, so the
// commands carry the login cookies, with a reference to the session that owns it.
#pragma once

#include "qq/Qqrequest.h"

#include <memory>
#include <string_view>
#include <type_traits>

class UserData;

class VIDUZRequest : public KorvelSoft::QQ::QQRequest {
public:
    // The command templates: path and query after the game server address; "%d" is a signed
    // decimal integer.
    static constexpr std::u16string_view CmdGift = u"/cgi-bin/petpk?cmd=get";
    static constexpr std::u16string_view CmdExp = u"/cgi-bin/petpk?cmd=getexp";
    static constexpr std::u16string_view CmdFriends = u"/cgi-bin/petpk?cmd=view&kind=1&sub=1";
    // Argument: the session's own QQ number.
    static constexpr std::u16string_view CmdVisit = u"/cgi-bin/petpk?cmd=visit&puin=%d&kind=1";
    static constexpr std::u16string_view CmdMembers = u"/cgi-bin/petpk?cmd=viewmember";
    // Argument: the opponent's QQ number.
    static constexpr std::u16string_view CmdFight = u"/cgi-bin/petpk?cmd=fight&puin=%d";
    // Arguments: the session's own QQ number, the item id.
    static constexpr std::u16string_view CmdUse = u"/cgi-bin/petpk?cmd=use&selfuin=%d&id=%d";

    // Item ids for CmdUse.
    static constexpr int LargeStaminaPotionId = 3003;
    static constexpr int SmallStaminaPotionId = 3001;

    explicit VIDUZRequest(const KorvelSoft::Settings& settings);

    // Sends one command: the game server address followed by the template filled with the
    // integer arguments. Returns a new T over the parsed reply, owning the document, which the
    // caller deletes; none when the request failed, the reply is not a JSON object, the
    // login has expired or the client has been stopped. A failure the server reports in "result" is
    // not a failure here, except these two: a busy answer ("-2" whose "msg" holds BusyMessage;
    // any other "-2" is a final refusal) sends the command again after a pause, as often as the
    // settings give pauses, and only the last answer counts; an expired login ("-5") sends the
    // command once more after the settings' pause, and a second "-5" marks the client expired,
    // and from then on it sends nothing.
    template <class T, class... Args>
    T* Query(std::u16string_view urlTemplate, Args... args) {
        static_assert((std::is_integral_v<Args> && ...), "command arguments are integers");
        std::unique_ptr<::Json::Value> document =
            Command(KorvelSoft::Format(GameUrlTemplate(urlTemplate), static_cast<int>(args)...));
        if (!document) {
            return nullptr;
        }
        return new T(document.release(), true);
    }

    // Whether a reply has said that this client's login is no longer valid.
    bool IsExpired() const { return expired_; }

    // Sends nothing more: a command under way ends as usual, and from then on Query returns none
    // without sending (a busy answer is not sent again either). For a window that closes while
    // a run of commands is under way.
    void Stop() { stopped_ = true; }
    bool IsStopped() const { return stopped_; }

    // The "result" texts of a busy server and of an expired login.
    static constexpr std::string_view BusyResult = "-2";
    static constexpr std::string_view ExpiredResult = "-5";
    // What a busy answer's message holds.
    static constexpr std::u16string_view BusyMessage = u"系统繁忙";

    // The session that owns this client (non-owning; null until a session takes it over).
    UserData* GetOwner() const { return owner_; }
    void SetOwner(UserData* owner) { owner_ = owner; }

private:
    // The game server address (its "%" doubled) in front of the command template.
    std::u16string GameUrlTemplate(std::u16string_view commandTemplate) const;

    // Sends the filled command URL, again while the reply says busy; the reply as a JSON object,
    // or none.
    std::unique_ptr<::Json::Value> Command(std::u16string_view url);

    UserData* owner_ = nullptr;
    bool expired_ = false;
    bool stopped_ = false;
};
