// SPDX-License-Identifier: GPL-3.0-or-later
// The game-command client of one account session: the very HTTP session that logged in, so the
// commands carry the login cookies, with a reference to the session that owns it. It sends only
// the commands of its allow-list, and follows no redirect the game server answers with: nothing
// that spends the player's paid currency can leave it.
#pragma once

#include "qq/Qqrequest.h"

#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>

class UserData;

// A text from a reply placed into a command (a gift's key, a task's id): its bytes as the game
// sent them, percent-encoded outside letters, digits and "-._~", so it can add no parameter.
struct CommandText {
    std::string_view bytes;
};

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
    // The saved-session check.
    static constexpr std::u16string_view CmdLimit = u"/cgi-bin/petpk?cmd=limit&op=login";
    // The daily gifts, and drawing one (argument: its key, a CommandText).
    static constexpr std::u16string_view CmdDailyGifts = u"/cgi-bin/petpk?cmd=dailygift";
    static constexpr std::u16string_view CmdDrawDailyGift =
        u"/cgi-bin/petpk?cmd=dailygift&op=draw&key=%s";
    // The daily sign-in.
    static constexpr std::u16string_view CmdSignIn = u"/cgi-bin/petpk?cmd=award&op=1&type=0";
    // The task list, and claiming a finished task's reward (argument: its id, a CommandText).
    static constexpr std::u16string_view CmdTasks = u"/cgi-bin/petpk?cmd=task&sub=1";
    static constexpr std::u16string_view CmdClaimTask = u"/cgi-bin/petpk?cmd=task&sub=4&id=%s";
    // Argument: the QQ number of a guild's sparring opponent.
    static constexpr std::u16string_view CmdGuildFight = u"/cgi-bin/petpk?cmd=fight&uin=%d";

    // The bag (argument: the session's own QQ number).
    static constexpr std::u16string_view CmdBag =
        u"/cgi-bin/petpk?cmd=view&kind=0&sub=2&type=4&selfuin=%d";
    // Feeding the guild's guardian one unit of an item (argument: the item id).
    static constexpr std::u16string_view CmdFeedGuardian = u"/cgi-bin/petpk?cmd=feeddemo&id=%d";
    // The daily chest's key fragments, and opening one chest with them (argument: the kind, 2
    // gold, 1 silver, 0 copper).
    static constexpr std::u16string_view CmdDailyChest = u"/cgi-bin/petpk?cmd=dailychest";
    static constexpr std::u16string_view CmdOpenDailyChest =
        u"/cgi-bin/petpk?cmd=dailychest&op=open&type=%d";
    // The wish: its state, making today's wish, claiming the wish's reward, claiming its chest.
    static constexpr std::u16string_view CmdWish = u"/cgi-bin/petpk?cmd=wish&sub=1";
    static constexpr std::u16string_view CmdMakeWish = u"/cgi-bin/petpk?cmd=wish&sub=2";
    static constexpr std::u16string_view CmdWishReward = u"/cgi-bin/petpk?cmd=wish&sub=3";
    static constexpr std::u16string_view CmdWishChest = u"/cgi-bin/petpk?cmd=wish&sub=6";
    // The calendar (the game spells it "calender"): its state, claiming its task's reward, the
    // day's fate, and the free divination.
    static constexpr std::u16string_view CmdCalendar = u"/cgi-bin/petpk?cmd=calender";
    static constexpr std::u16string_view CmdCalendarReward =
        u"/cgi-bin/petpk?cmd=calender&op=gettortsh";
    static constexpr std::u16string_view CmdCalendarFate =
        u"/cgi-bin/petpk?cmd=calender&op=viewfate";
    static constexpr std::u16string_view CmdDivine = u"/cgi-bin/petpk?cmd=calender&op=dodivination";

    // The claw machine: whether today's grab is free ("isFree"), and that one free grab. A
    // grab that is not free costs the paid currency: it is sent only when "isFree" is "1".
    static constexpr std::u16string_view CmdClaw = u"/cgi-bin/petpk?cmd=newAct&subtype=114";
    static constexpr std::u16string_view CmdClawGrab =
        u"/cgi-bin/petpk?cmd=newAct&subtype=114&op=1";
    // The wheel: its free turns ("freeTimes"), and one free turn, sent only while one is left.
    static constexpr std::u16string_view CmdWheel = u"/cgi-bin/petpk?cmd=newAct&subtype=81";
    static constexpr std::u16string_view CmdWheelTurn =
        u"/cgi-bin/petpk?cmd=newAct&subtype=81&op=1";
    // The login gifts, and claiming one (arguments: the list, 1 free or 2 paid already, and the
    // gift's index in it from 0).
    static constexpr std::u16string_view CmdLoginGifts = u"/cgi-bin/petpk?cmd=newAct&subtype=49";
    static constexpr std::u16string_view CmdDrawLoginGift =
        u"/cgi-bin/petpk?cmd=newAct&subtype=49&op=draw&gift_type=%d&gift_index=%d";
    // The guild the player is in ("type" "2": none), its daily tasks, and claiming a finished
    // one's reward (argument: its id, a CommandText).
    static constexpr std::u16string_view CmdFaction = u"/cgi-bin/petpk?cmd=viewfaction&id=0";
    static constexpr std::u16string_view CmdGuildTasks = u"/cgi-bin/petpk?cmd=factiontask&sub=1";
    static constexpr std::u16string_view CmdClaimGuildTask =
        u"/cgi-bin/petpk?cmd=factiontask&sub=2&taskid=%s";
    // The guild's views its daily tasks ask the player to look at.
    static constexpr std::u16string_view CmdAltar = u"/cgi-bin/petpk?cmd=altar";
    static constexpr std::u16string_view CmdForageWar = u"/cgi-bin/petpk?cmd=forage_war";
    static constexpr std::u16string_view CmdGuildChallenge = u"/cgi-bin/petpk?cmd=fac_challenge";
    static constexpr std::u16string_view CmdGuildWar = u"/cgi-bin/petpk?cmd=facwarrsp&id=1";
    static constexpr std::u16string_view CmdGuildNews = u"/cgi-bin/petpk?cmd=factioninfo&page=1";
    static constexpr std::u16string_view CmdContribution = u"/cgi-bin/petpk?cmd=factiontask&sub=3";
    // The day's liveness, claiming one of its gifts (argument: the gift, 1 to 4), and the
    // guild's liveness reward.
    static constexpr std::u16string_view CmdLiveness = u"/cgi-bin/petpk?cmd=liveness";
    static constexpr std::u16string_view CmdLivenessGift =
        u"/cgi-bin/petpk?cmd=liveness&giftbagid=%d&action=1";
    static constexpr std::u16string_view CmdGuildLiveness =
        u"/cgi-bin/petpk?cmd=factionOp&subtype=4";
    // The two 活跃礼包: which were drawn today, and drawing the low (1) or high (2) one.
    static constexpr std::u16string_view CmdActiveGifts =
        u"/cgi-bin/petpk?cmd=newAct&subtype=85&op=0";
    static constexpr std::u16string_view CmdDrawActiveGift =
        u"/cgi-bin/petpk?cmd=newAct&subtype=85&op=%d";

    // The tower: its state, the next floor's fight, the end of a lost or cleared run and the
    // fight records; never the revive (type=2) nor any other type.
    static constexpr std::u16string_view CmdTowerState = u"/cgi-bin/petpk?cmd=towerfight&type=3";
    static constexpr std::u16string_view CmdTowerFight = u"/cgi-bin/petpk?cmd=towerfight&type=0";
    static constexpr std::u16string_view CmdTowerEnd = u"/cgi-bin/petpk?cmd=towerfight&type=7";
    static constexpr std::u16string_view CmdTowerRecords = u"/cgi-bin/petpk?cmd=towerfight&type=4";
    // The shares: the list, one share (argument: its type), the gifts' list and one gift
    // (argument: its type).
    static constexpr std::u16string_view CmdShares = u"/cgi-bin/petpk?cmd=shareinfo&subtype=3";
    static constexpr std::u16string_view CmdShare =
        u"/cgi-bin/petpk?cmd=shareinfo&subtype=1&shareinfo=%d";
    static constexpr std::u16string_view CmdShareGifts = u"/cgi-bin/petpk?cmd=shareinfo&subtype=4";
    static constexpr std::u16string_view CmdShareGift =
        u"/cgi-bin/petpk?cmd=shareinfo&subtype=2&sharenums=%d";
    // The zodiac dungeon: its state, and one sweep of a scene (argument: the scene).
    static constexpr std::u16string_view CmdZodiac = u"/cgi-bin/petpk?cmd=zodiacdungeon&op=query";
    static constexpr std::u16string_view CmdZodiacSweep =
        u"/cgi-bin/petpk?cmd=zodiacdungeon&op=autofight&scene_id=%d";
    // The misty stages: the state, entering a stage (argument: the stage), a fight, claiming a
    // box (argument: its id) and leaving.
    static constexpr std::u16string_view CmdMisty = u"/cgi-bin/petpk?cmd=misty";
    static constexpr std::u16string_view CmdMistyStart =
        u"/cgi-bin/petpk?cmd=misty&op=start&stage_id=%d";
    static constexpr std::u16string_view CmdMistyFight = u"/cgi-bin/petpk?cmd=misty&op=fight";
    static constexpr std::u16string_view CmdMistyBox =
        u"/cgi-bin/petpk?cmd=misty&op=reward&box_id=%d";
    static constexpr std::u16string_view CmdMistyReturn = u"/cgi-bin/petpk?cmd=misty&op=return";
    // The escort: its state, claiming an arrived cart's reward, the cart about to leave, one
    // refresh of it (sent only while the refresh is free), the escort itself, the carts passing
    // by, intercepting one (argument: its player's QQ number) and the feed of the fights.
    static constexpr std::u16string_view CmdCargo = u"/cgi-bin/petpk?cmd=cargo";
    static constexpr std::u16string_view CmdCargoReward = u"/cgi-bin/petpk?cmd=cargo&op=16";
    static constexpr std::u16string_view CmdCargoCar = u"/cgi-bin/petpk?cmd=cargo&op=7";
    static constexpr std::u16string_view CmdCargoRefresh = u"/cgi-bin/petpk?cmd=cargo&op=8";
    static constexpr std::u16string_view CmdCargoEscort = u"/cgi-bin/petpk?cmd=cargo&op=6";
    static constexpr std::u16string_view CmdCargoPasserbys = u"/cgi-bin/petpk?cmd=cargo&op=3";
    static constexpr std::u16string_view CmdCargoIntercept =
        u"/cgi-bin/petpk?cmd=cargo&op=14&passerby_uin=%d";
    static constexpr std::u16string_view CmdCargoFeeds = u"/cgi-bin/petpk?cmd=cargo&op=4";
    // The guild's mine: its state, claiming the ranking's reward, opening a floor on a mode
    // (arguments: the floor, the mode), a fight and the fight records.
    static constexpr std::u16string_view CmdMine = u"/cgi-bin/petpk?cmd=factionmine";
    static constexpr std::u16string_view CmdMineReward =
        u"/cgi-bin/petpk?cmd=factionmine&op=reward";
    static constexpr std::u16string_view CmdMineStart =
        u"/cgi-bin/petpk?cmd=factionmine&op=start&floor=%d&mode=%d";
    static constexpr std::u16string_view CmdMineFight = u"/cgi-bin/petpk?cmd=factionmine&op=fight";
    static constexpr std::u16string_view CmdMineRecords =
        u"/cgi-bin/petpk?cmd=factionmine&op=record";
    // 历练: the scenes, a boss map (argument: the map, 2 to 10), a fight (argument: the
    // opponent's id) and the fight records (argument: the session's own QQ number).
    static constexpr std::u16string_view CmdLilianScene = u"/cgi-bin/petpk?cmd=mappush&type=0";
    static constexpr std::u16string_view CmdLilianMap =
        u"/cgi-bin/petpk?cmd=mappush&type=2&mapid=%d";
    static constexpr std::u16string_view CmdLilianFight =
        u"/cgi-bin/petpk?cmd=mappush&type=1&npcid=%d";
    static constexpr std::u16string_view CmdLilianRecords =
        u"/cgi-bin/petpk?cmd=view&kind=2&sub=1&selfuin=%d";

    // Item ids for CmdUse.
    static constexpr int LargeStaminaPotionId = 3003;
    static constexpr int SmallStaminaPotionId = 3001;

    // Items this client never uses, whatever asks for it: 孟婆汤 (3037) resets the level, 洗刷刷
    // (3023, 3024, 3025) takes attribute points away, and 3036 and 3040 undo progress as well.
    static constexpr int NeverUsedItems[] = {3037, 3023, 3024, 3025, 3036, 3040};

    // Every command this client may send, as templates: "%d" stands for a signed decimal
    // integer, "%s" for a CommandText. An item use is allowed for any item but those of
    // NeverUsedItems.
    static const std::span<const std::u16string_view> AllowedCommands;

    // Whether a filled command (path and query) has the form of an allowed one, parameter for
    // parameter. An item use must name its item in plain decimal (no sign, no leading zero), so
    // that no spelling of a never-used item gets past the check.
    static bool IsAllowed(std::u16string_view command);

    explicit VIDUZRequest(const KorvelSoft::Settings& settings);

    // Sends one command: the game server address followed by the template filled with the
    // arguments (integers, or CommandText). Returns a new T over the parsed reply, owning the
    // document, which the caller deletes; none when the command is not allowed, the request
    // failed (a redirect is a failed request: SendCommand), the reply is not a JSON object, the
    // login has expired or the client has been stopped. A command outside the allow-list is not
    // sent; the refusal hook hears of it. A failure the server reports in "result" is not a
    // failure here, except these two: a busy answer ("-2" whose "msg" holds BusyMessage; any
    // other "-2" is a final refusal) sends the command again after a pause, as often as the
    // settings give pauses, and only the last answer counts; an expired login ("-5") sends the
    // command once more after the settings' pause, and a second "-5" marks the client expired,
    // and from then on it sends nothing.
    template <class T, class... Args>
    T* Query(std::u16string_view urlTemplate, Args... args) {
        static_assert(((std::is_integral_v<Args> || std::is_same_v<Args, CommandText>)&&...),
                      "command arguments are integers or reply texts");
        std::unique_ptr<::Json::Value> document =
            Command(KorvelSoft::Format(urlTemplate, Argument(args)...));
        if (!document) {
            return nullptr;
        }
        return new T(document.release(), true);
    }

    // One command through the client's one door, sent once as it stands, without the retries
    // of Query: refused unless it is on the allow-list, then GET after the game server address,
    // following no redirect. body receives the reply's body as received. False when the command
    // is refused (BadData) or the request fails; a reply in 3xx is a failed request (HttpStatus).
    // failure, when given, then says why.
    bool SendCommand(std::u16string_view command, std::string& body,
                     KorvelSoft::Failure* failure = nullptr);

    // Told of every command the client refuses to send, the session sets it to log the refusal:
    // a command outside the allow-list, as filled in, and the address a redirect of the game
    // server names (a command when it is on the game server, else the whole address), which is
    // never followed. May be empty.
    void SetRefusalHook(std::function<void(std::u16string_view command)> hook) {
        refused_ = std::move(hook);
    }

    // Commands sent that brought no usable reply (a failed request, a reply that is not a JSON
    // object); neither a refusal of the allow-list nor an expired login counts. For a summary
    // that tells a failed step from one that had nothing to do.
    int Unanswered() const { return unanswered_; }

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
    static int Argument(std::integral auto value) { return static_cast<int>(value); }
    static std::u16string Argument(CommandText text);

    // Refuses a command outside the allow-list; otherwise sends it after the game server address,
    // again while the reply says busy. The reply as a JSON object, or none.
    std::unique_ptr<::Json::Value> Command(std::u16string_view command);

    // Whether the command is on the allow-list; the refusal hook hears of one that is not.
    bool Admit(std::u16string_view command) const;
    // Sends an admitted command once, following no redirect; the refusal hook hears of where a
    // redirect pointed.
    bool SendAdmitted(std::u16string_view command, std::string& body, KorvelSoft::Failure* failure);

    // The game commands go through Query and SendCommand alone, where the allow-list stands and
    // no redirect is followed: the session's raw requests are not reachable through this client.
    using Request::Get;
    using Request::GetJson;
    using Request::GetJsonFromUrl;
    using Request::GetWithoutRedirect;
    using Request::Send;

    UserData* owner_ = nullptr;
    bool expired_ = false;
    bool stopped_ = false;
    int unanswered_ = 0;
    std::function<void(std::u16string_view)> refused_;
};
