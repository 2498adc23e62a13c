// SPDX-License-Identifier: GPL-3.0-or-later
// The sandbox's request handling: the QQ login (check, captcha image, login), the game's CGI
// commands over a per-account state, the update notice with its catalogue and updater download,
// the help page, and requests for tests (an account's state, a reset). It knows nothing of sockets:
// a server hands it requests and sends back its replies, and tests and the fuzzer call it directly.
#pragma once

#include "Claims.h"
#include "Http.h"
#include "NoticeService.h"
#include "QrService.h"
#include "World.h"

#include <cstdint>
#include <deque>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace Json {
class Value;
}

namespace KorvelSoft::Sandbox {

// The program's help page of the source tree, the server's default.
std::filesystem::path DefaultHelpPage();

struct ServiceOptions {
    std::filesystem::path worldFile = DefaultWorldFile();
    // Served as the maker's help page, "/update/viduz.html".
    std::filesystem::path helpPage = DefaultHelpPage();
    // When set, the game state is kept in "state.json" there and the saved sessions handed out
    // (the QR-code login's and new-session's) in "sessions.json": each read at start (when
    // present and valid) and written after every change, so that they survive a restart. The
    // password logins' cookies are not kept.
    std::filesystem::path stateDir;
    // Accounts added to the world's own, as AddGeneratedAccounts makes them (Generated.h).
    int generatedAccounts = 0;
    // The pause the tower asks for between two floors, in seconds; none by default, so that
    // tests and a watched round never sleep (the game's own is about ten).
    int towerWaitSeconds = 0;
};

class Service {
public:
    // Loads the world (and the saved state); raises WorldError when the world is unusable.
    explicit Service(ServiceOptions options);

    Service(const Service&) = delete;
    Service& operator=(const Service&) = delete;

    // The scheme, host and port clients reach this service at, e.g. "http://127.0.0.1:8080";
    // the update notice and the catalogue name addresses under it.
    void SetBaseUrl(std::string url);

    // Answers one request. Safe to call from several threads at once; never raises.
    HttpReply Handle(const HttpRequest& request);

    // Puts the world back as the world file describes it now (the file is read again) and ends
    // every login and every quirk. False, with the state unchanged, when the file is no longer a
    // valid world.
    bool Reset(std::string* error = nullptr);

    // The real game's quirks, switched on for one account by tests.
    struct Quirks {
        int busy = 0;        // this many next game commands are answered "busy" ("-2")
        bool escape = false; // every game reply carries a backslash that JSON does not know
        int delayMs = 0;     // every game reply is held back this long, as a far server's
        // A game command's query, decoded ("cmd=newAct&subtype=114") -> the reply text (UTF-8)
        // every such command gets in place of the game's own: a feature closed for the day,
        // maintenance, a reply that is no JSON.
        std::map<std::string, std::string> answers;
    };

private:
    // One of the guild's daily tasks: "state" 0 open, 1 done and its reward waiting, 2 claimed.
    struct GuildTask {
        std::string id;
        std::string name; // UTF-8
        int state = 0;
    };

    // The day's free draws, login gifts, guild tasks and liveness of an account
    // (ActivitiesService.cpp). Each claim raises the day's liveness.
    struct Activities {
        bool clawFree = true; // today's free grab of the claw machine is left
        int wheelFree = 1;    // free turns of the wheel left today
        // The login gifts: 1 claimable, 2 claimed, 3 locked; "pay" ones were paid for already.
        std::vector<int> loginFree{2, 1, 3};
        std::vector<int> loginPay{1, 2, 3};
        std::vector<GuildTask> guildTasks; // none for a player in no guild
        int liveness = 30;
        std::string giftMarks = std::string(32, '0'); // '1' at i: liveness gift i claimed
        bool guildGift = false;                       // the guild's liveness reward claimed
        bool activeLow = false;                       // the two 活跃礼包 drawn
        bool activeHigh = false;
    };

    // The day's climbs of an account (ClimbsService.cpp): the tower and its shares.
    struct Climbs {
        bool towerFree = true;                 // today's free attempt of the tower is left
        int towerFloor = 0;                    // the floor the run under way has reached; 0: no run
        int towerStatus = 1;                   // 1 the run goes on, 2 lost, 3 cleared
        int towerLoseAt = 12;                  // the floor the player's pet loses at
        std::vector<std::string> towerRecords; // the fights' texts; the repid is the place + 1
        std::set<int> shared;                  // the share types shared today
        bool shareGifts = false;               // the shares' gifts claimed
        int zodiacMax = 6;                     // the highest zodiac scene open
        int zodiacSwept = 0;                   // the scene swept today; 0: today's sweep is left
        bool mistyLeft = true;                 // today's misty attempt is left
        int mistyStage = 0;                    // the stage entered; 0: none
        int mistyFights = 0;                   // fights in the stage entered
        std::map<int, int> mistyBoxes{{1, 0}, {2, 0}, {3, 1}}; // box -> 0 waiting, 1 claimed
    };

    // The day's escort and guild mine of an account (GuildDungeonService.cpp).
    struct GuildDungeons {
        bool cartArrived = true;            // a cart has arrived (yesterday's) and its reward waits
        bool cartOnRoad = false;            // today's cart is on its way
        int escorted = 0;                   // carts escorted today; one a day is free
        int freeRefreshes = 3;              // free refreshes of the cart left today
        int carLevel = 0;                   // the cart's quality; 0 the plainest
        std::set<std::int32_t> intercepted; // the carts intercepted today, by their player
        std::vector<std::string> cargoFeeds;  // the interceptions' texts, newest first
        bool mineReward = true;               // the mine's ranking reward waits
        int mineFloor = 0;                    // the floor open; 0: none
        int mineMode = 0;                     // the mode it was opened on
        int mineFights = 0;                   // fights in the mine today; three a day
        std::vector<std::string> mineRecords; // the fights' texts; the repid is 7001 + place
    };

    // The day's 历练 of an account (LilianService.cpp): the energy, the scenes and the boss maps.
    struct Lilian {
        int energy = 50;              // 活力; a fight spends 10
        int scenesCleared = 1;        // of the scenes' opponents, in order
        std::map<int, int> bossesLeft{// boss map -> fights left on its boss today
                                      {2, 1}, {3, 1}, {4, 0}, {5, 1}, {6, 1},
                                      {7, 1}, {8, 1}, {9, 1}, {10, 1}};
        std::vector<std::string> records; // the fights' texts; the repid is the place + 1
    };

    struct AccountState {
        Pet pet;
        std::set<std::int32_t> fought;
        std::map<int, int> potions;
        std::set<std::int32_t> sparred;        // the guild's sparring opponents fought
        std::set<std::string> dailyGiftsDrawn; // by name
        bool signedIn = false;                 // today's sign-in is done
        int signInDays = 0;                    // days signed in in a row, today's included
        std::set<std::string> tasksClaimed;    // the tasks whose reward was claimed, by id
        ClaimsState claims;                    // the bag and the free claims (Claims.h)
        Activities activities;                 // the free draws, the guild's tasks, liveness
        Climbs climbs;                         // the tower and its shares
        GuildDungeons dungeons;                // the escort and the guild's mine
        Lilian lilian;                         // 历练
    };

    std::string BaseUrl();
    void RestoreFromWorld();
    void LoadSavedState();
    void SaveState();

    HttpReply Check(const Target& target);
    HttpReply Captcha(const Target& target);
    HttpReply Login(const Target& target);
    HttpReply Game(const Target& target, const std::string& cookie);
    // The maker's site (UpdateService.cpp): the notice, the catalogue, the downloads and the
    // help page.
    static bool IsUpdatePath(const std::string& path);
    HttpReply UpdateReply(const std::string& path);
    HttpReply AccountStateReply(const Target& target);
    HttpReply SetQuirks(const Target& target);
    // The world file with the generated accounts (Generated.h) added.
    World LoadServiceWorld() const;
    // "POST /sandbox/delay?ms=MS": every game reply, of every account, is held back MS
    // milliseconds (0 ends it), as a far server's; for benchmarks of many accounts at once.
    HttpReply SetDelay(const Target& target);
    // "POST /sandbox/expire-after?uin=N&commands=K": the account's logins end after its next K
    // game commands, so that the one after them answers "-5"; for tests of a login lost
    // during a run of commands.
    HttpReply SetExpireAfter(const Target& target);
    // Counts a game command of a logged-in account towards its expire-after setting, ending its
    // logins when it is the last one allowed. Called with the lock held, before the command.
    void CountTowardsExpiry(const std::string& cookie);

    std::optional<std::int32_t> LoggedInUin(const std::string& cookie);
    std::string NewVerifyCode(const std::string& uinText, bool captcha);

    std::string GameReply(const std::string& utf8Json) const;

    // Game commands, each for a logged-in account; they return the reply as UTF-8 JSON text.
    std::string GetGift(std::int32_t uin);
    std::string GetExp(std::int32_t uin);
    std::string ViewFriends(std::int32_t uin);
    std::string Visit(std::int32_t uin, const Target& target);
    std::string ViewMembers(std::int32_t uin);
    std::string Fight(std::int32_t uin, const Target& target);
    std::string UseItem(std::int32_t uin, const Target& target);
    std::string SparInGuild(std::int32_t uin, std::int32_t opponent);
    std::string DailyGifts(std::int32_t uin, const Target& target);
    std::string SignIn(std::int32_t uin, const Target& target);
    std::string Tasks(std::int32_t uin, const Target& target);
    // The bag and the free daily claims (ClaimsService.cpp): the bag's view ("cmd=view&kind=0"),
    // using an item other than the stamina potions, feeding the guild's guardian, the daily
    // chest, the wish and the calendar.
    std::string ViewBag(std::int32_t uin, const Target& target);
    std::string UseBagItem(std::int32_t uin, std::int32_t id);
    std::string FeedGuardian(std::int32_t uin, const Target& target);
    std::string DailyChest(std::int32_t uin, const Target& target);
    std::string Wish(std::int32_t uin, const Target& target);
    std::string Calendar(std::int32_t uin, const Target& target);
    // The free draws, the login gifts, the guild's tasks and the liveness gifts
    // (ActivitiesService.cpp).
    std::string NewActivity(std::int32_t uin, const Target& target);
    std::string ViewFaction(std::int32_t uin);
    std::string FactionTask(std::int32_t uin, const Target& target);
    // A view the guild's tasks ask for ("altar", "facwarrsp", ...): it marks those tasks done.
    std::string FactionView(std::int32_t uin, const std::string& command);
    std::string Liveness(std::int32_t uin, const Target& target);
    std::string FactionOp(std::int32_t uin, const Target& target);
    // The tower ("cmd=towerfight") and the shares ("cmd=shareinfo") (ClimbsService.cpp).
    std::string TowerFight(std::int32_t uin, const Target& target);
    std::string ShareInfo(std::int32_t uin, const Target& target);
    // The zodiac dungeon ("cmd=zodiacdungeon") and the misty stages ("cmd=misty").
    std::string ZodiacDungeon(std::int32_t uin, const Target& target);
    std::string MistyStages(std::int32_t uin, const Target& target);
    // The escort ("cmd=cargo") and the guild's mine ("cmd=factionmine")
    // (GuildDungeonService.cpp).
    std::string Cargo(std::int32_t uin, const Target& target);
    std::string FactionMine(std::int32_t uin, const Target& target);
    // Their part of an account's saved state and its reading back, as the activities'.
    static void WriteGuildDungeons(const GuildDungeons& dungeons, ::Json::Value& node);
    static bool ReadGuildDungeons(const ::Json::Value& node, GuildDungeons& dungeons);
    // The climbs' part of an account's saved state and its reading back, as the activities'.
    static void WriteClimbs(const Climbs& climbs, ::Json::Value& node);
    static bool ReadClimbs(const ::Json::Value& node, Climbs& climbs);
    // 历练 ("cmd=mappush") and its fight records ("cmd=view&kind=2") (LilianService.cpp), and
    // its part of an account's saved state, as the climbs'.
    std::string MapPush(std::int32_t uin, const Target& target);
    std::string LilianRecords(std::int32_t uin);
    static void WriteLilian(const Lilian& lilian, ::Json::Value& node);
    static bool ReadLilian(const ::Json::Value& node, Lilian& lilian);
    // The activities' part of an account's saved state (and of its state for tests), and its
    // reading back: a member that is absent leaves its part as it is; false for one of the wrong
    // kind.
    static void WriteActivities(const Activities& activities, ::Json::Value& node);
    static bool ReadActivities(const ::Json::Value& node, Activities& activities);
    // An account's activities as the world starts them.
    Activities StartActivities(const Account& account) const;
    // The reply a test put in place of the game's own for this command, if any.
    static const std::string* AnswerInstead(const Quirks* quirks, const Target& target);
    // A fight the game accepted: the stamina, the experience and the record.
    std::string FightOutcome(std::int32_t uin, std::int32_t opponent, int opponentLevel);
    // The guild the account belongs to, or null.
    const Guild* GuildOf(const Account& account) const;

    std::string NameOf(std::int32_t uin) const;
    int LevelOf(std::int32_t uin) const;
    std::vector<std::int32_t> FriendsOf(const Account& account) const;
    void AddExperience(Pet& pet, std::int64_t gained);

    const ServiceOptions options_;
    std::mutex mutex_;
    std::string baseUrl_ = "http://127.0.0.1";
    World world_;
    std::map<std::int32_t, AccountState> state_;
    // The verify code each QQ number must answer with at its next login, set by a check or a
    // captcha image and used up by the login.
    std::map<std::string, std::string> verifyCodes_;
    // The skeys of the current logins of each account, oldest first.
    std::map<std::int32_t, std::deque<std::string>> sessions_;
    // The login requests each account received, whatever their outcome, for tests.
    std::map<std::int32_t, int> loginRequests_;
    std::map<std::int32_t, Quirks> quirks_;
    // Game commands each account may still send before its logins end (SetExpireAfter).
    std::map<std::int32_t, int> expireAfter_;
    // Every game reply is held back this long (SetDelay).
    int delayMs_ = 0;
    std::mt19937 random_;
    // The QR-code login and the saved sessions it hands out (QrService.h).
    QrService qr_;
    // The notices korvel-daily sent to the push services the sandbox stands in for.
    NoticeInbox notices_;
};

} // namespace KorvelSoft::Sandbox
