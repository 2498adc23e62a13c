// SPDX-License-Identifier: GPL-3.0-or-later
// The sandbox's core: the world and each account's state (kept on disk when asked), the routing
// of requests to the login, game and update services, and the requests for tests.
#include "Service.h"

#include "Generated.h"
#include "ServiceReplies.h"
#include "platform/Files.h"
#include "platform/Text.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <json/reader.h>
#include <json/value.h>
#include <json/writer.h>
#include <memory>
#include <sstream>
#include <system_error>

namespace KorvelSoft::Sandbox {
namespace {

// Builds a JSON array by appending each item in the container's own iteration order, so both the
// saved file and the state reply list items in that order.
Json::Value Array(const auto& items) {
    Json::Value array(Json::arrayValue);
    for (const auto& item : items) {
        array.append(item);
    }
    return array;
}

// The daily tasks' part of an account's saved state (and of its state for tests).
template <class State>
void WriteDailyState(const State& state, Json::Value& node) {
    // Shared by SaveState and AccountStateReply, so the file and the state reply carry the daily
    // tasks under the same member names that ReadDailyState expects.
    node["sparred"] = Array(state.sparred);
    node["dailyGiftsDrawn"] = Array(state.dailyGiftsDrawn);
    node["signedIn"] = state.signedIn;
    node["signInDays"] = state.signInDays;
    node["tasksClaimed"] = Array(state.tasksClaimed);
    node["claims"] = ClaimsJson(state.claims);
}

// Reads what WriteDailyState wrote; a member that is absent leaves its part as it is. False
// for a member of the wrong kind.
template <class State>
bool ReadDailyState(const Json::Value& node, State& state) {
    // A null or absent "sparred" keeps the current set. A present one replaces it whole, and any
    // non-integer element fails the read. Elements inserted before a failure stay, but
    // LoadSavedState then discards its whole copy.
    if (const Json::Value& sparred = node["sparred"]; !sparred.isNull()) {
        if (!sparred.isArray()) {
            return false;
        }
        state.sparred.clear();
        for (const Json::Value& uin : sparred) {
            if (!uin.isInt()) {
                return false;
            }
            state.sparred.insert(uin.asInt());
        }
    }
    // Both string sets follow the sparred rule: null or absent keeps the set, and an array
    // replaces it. The pointer lets one loop clear and fill each member in place.
    for (const auto& [key, names] : {std::pair{"dailyGiftsDrawn", &state.dailyGiftsDrawn},
                                     std::pair{"tasksClaimed", &state.tasksClaimed}}) {
        const Json::Value& list = node[key];
        if (list.isNull()) {
            continue;
        }
        if (!list.isArray()) {
            return false;
        }
        names->clear();
        for (const Json::Value& name : list) {
            if (!name.isString()) {
                return false;
            }
            names->insert(name.asString());
        }
    }
    // Unlike the lists, an explicit "signedIn": null counts as present here, and because it is not
    // a bool the read fails.
    if (node.isMember("signedIn")) {
        if (!node["signedIn"].isBool()) {
            return false;
        }
        state.signedIn = node["signedIn"].asBool();
    }
    if (node.isMember("signInDays")) {
        // A negative count fails the read rather than being clamped, so -1 rejects the whole saved
        // state.
        if (!node["signInDays"].isInt() || node["signInDays"].asInt() < 0) {
            return false;
        }
        state.signInDays = node["signInDays"].asInt();
    }
    // An absent "claims" keeps the claims that RestoreFromWorld set. A present one is left to
    // ReadClaims to accept or refuse.
    if (node.isMember("claims") && !ReadClaims(node["claims"], state.claims)) {
        return false;
    }
    return true;
}

} // namespace

// The qr_ callback takes mutex_ itself, so qr_ is only ever called with mutex_ released. Handle
// reads BaseUrl() before calling qr_.Handle, and Reset calls qr_.Reset before locking. Without a
// stateDir the empty path keeps saved sessions in memory only.
Service::Service(ServiceOptions options)
    : options_(std::move(options)), world_(LoadServiceWorld()), random_(std::random_device{}()),
      qr_(
          [this](std::int32_t uin) {
              const std::lock_guard lock(mutex_);
              return world_.accounts.count(uin) > 0;
          },
          options_.stateDir.empty() ? std::filesystem::path()
                                    : options_.stateDir / "sessions.json") {
    // The world's state must exist first: LoadSavedState copies it as its base and overlays the
    // file on top, keeping the world's state if the file is refused.
    RestoreFromWorld();
    LoadSavedState();
}

// Server::Bind sets this from its own thread while worker threads may read it, hence the lock.
void Service::SetBaseUrl(std::string url) {
    const std::lock_guard lock(mutex_);
    baseUrl_ = std::move(url);
}

// Returns a copy made under the lock, so the caller holds no reference into state that another
// thread can change.
std::string Service::BaseUrl() {
    const std::lock_guard lock(mutex_);
    return baseUrl_;
}

// The world is loaded before anything is touched, so a world file that throws WorldError leaves
// codes, sessions and state as they were. The method returns false with the message.
bool Service::Reset(std::string* error) {
    World fresh;
    try {
        fresh = LoadServiceWorld();
    } catch (const WorldError& e) {
        if (error != nullptr) {
            *error = e.what();
        }
        return false;
    }
    // This also drops the sessions kept in sessions.json, and it runs before mutex_ is taken.
    qr_.Reset();
    const std::lock_guard lock(mutex_);
    world_ = std::move(fresh);
    RestoreFromWorld();
    verifyCodes_.clear();
    sessions_.clear();
    loginRequests_.clear();
    quirks_.clear();
    expireAfter_.clear();
    delayMs_ = 0;
    // Overwrites state.json with the fresh world's state, so a restart after a reset does not
    // bring the old state back.
    SaveState();
    return true;
}

// state_ is cleared first, so accounts gone from the world lose their state, and every world
// account gets exactly one entry.
void Service::RestoreFromWorld() {
    state_.clear();
    for (const auto& [uin, account] : world_.accounts) {
        AccountState& state = state_[uin];
        state.pet = account.pet;
        state.potions = account.potions;
        // Both potion ids always get an entry (0 when the world gives none). LoadSavedState
        // therefore requires both keys in every saved account.
        state.potions.try_emplace(LargePotionId, 0);
        state.potions.try_emplace(SmallPotionId, 0);
        state.signInDays = account.signInDays;
        state.claims = InitialClaims();
        state.activities = StartActivities(account);
    }
}

// The saved state is taken whole or not at all: a file that does not fit the world (an account
// missing, a number out of range) is ignored with a warning, and the world's own state stays.
void Service::LoadSavedState() {
    // With no stateDir nothing is kept between runs.
    if (options_.stateDir.empty()) {
        return;
    }
    const std::filesystem::path file = options_.stateDir / "state.json";
    // When nothing can be read from the file, the world's state stays as RestoreFromWorld left it.
    const std::optional<Json::Value> kept = ReadKeptJson(file);
    if (!kept) {
        return;
    }
    const Json::Value& root = *kept;
    // All edits go into this copy; state_ is replaced only at the end, once every account has
    // passed.
    std::map<std::int32_t, AccountState> loaded = state_;
    const auto fail = [&file](const std::string& why) {
        std::cerr << "korvel-sandbox: ignoring the saved state " << file << ": " << why << '\n';
    };
    if (!root.isObject() || !root["accounts"].isObject()) {
        fail("not a saved state");
        return;
    }
    try {
        // Iterates the world's accounts, not the file's: extra accounts in the file are ignored,
        // and one missing from it rejects the file.
        for (auto& [uin, state] : loaded) {
            const Json::Value& node = root["accounts"][std::to_string(uin)];
            if (!node.isObject()) {
                fail("account " + std::to_string(uin) + " is missing");
                return;
            }
            // Only the pet keys the world defines are read, each as an integer from 0 to
            // 999999999. A value of 1.5 fails isIntegral, and 1000000000 fails the range check.
            for (auto& [key, value] : state.pet.numbers) {
                const Json::Value& number = node["pet"][key];
                if (!number.isIntegral() || !number.isInt64() || number.asInt64() < 0 ||
                    number.asInt64() > 999999999) {
                    fail("account " + std::to_string(uin) + " has no valid pet." + key);
                    return;
                }
                value = number.asInt64();
            }
            // A saved stamina above MaxStamina is lowered to it rather than rejected.
            state.pet.numbers["sp"] = std::min<std::int64_t>(state.pet.numbers["sp"], MaxStamina);
            state.fought.clear();
            // Iterating an absent "fought" yields nothing, so the list ends up empty rather than
            // failing.
            for (const Json::Value& fought : node["fought"]) {
                if (!fought.isInt()) {
                    fail("account " + std::to_string(uin) + " has an invalid fought list");
                    return;
                }
                state.fought.insert(fought.asInt());
            }
            // Every potion id in the state, both fixed ids included, must appear as a non-negative
            // int under its decimal key.
            for (auto& [id, count] : state.potions) {
                const Json::Value& value = node["potions"][std::to_string(id)];
                if (!value.isInt() || value.asInt() < 0) {
                    fail("account " + std::to_string(uin) + " has an invalid potion count");
                    return;
                }
                count = value.asInt();
            }
            // The daily tasks' state; a state saved before they existed has none of it, and
            // the world's own stays.
            if (!ReadDailyState(node, state) ||
                !ReadActivities(node["activities"], state.activities) ||
                !ReadClimbs(node["climbs"], state.climbs) ||
                !ReadGuildDungeons(node["dungeons"], state.dungeons) ||
                !ReadLilian(node["lilian"], state.lilian)) {
                // One message covers all five readers, so it does not say which part was wrong.
                fail("account " + std::to_string(uin) + " has an invalid daily task state");
                return;
            }
        }
    } catch (const std::exception& error) {
        // A member of an unexpected type (an array where an object belongs) lands here.
        fail(error.what());
        return;
    }
    state_ = std::move(loaded);
}

// Written whole or not at all, so a crash never leaves half a file.
void Service::SaveState() {
    // Without a stateDir nothing is written.
    if (options_.stateDir.empty()) {
        return;
    }
    Json::Value root(Json::objectValue);
    Json::Value& accounts = root["accounts"];
    accounts = Json::Value(Json::objectValue);
    for (const auto& [uin, state] : state_) {
        Json::Value& node = accounts[std::to_string(uin)];
        node["pet"] = PetJson(state.pet, false);
        node["fought"] = Json::Value(Json::arrayValue);
        for (const std::int32_t fought : state.fought) {
            node["fought"].append(fought);
        }
        for (const auto& [id, count] : state.potions) {
            // JSON object keys are strings, so ids are stored as their decimal text, which
            // LoadSavedState looks up the same way.
            node["potions"][std::to_string(id)] = count;
        }
        WriteDailyState(state, node);
        WriteActivities(state.activities, node["activities"]);
        WriteClimbs(state.climbs, node["climbs"]);
        WriteGuildDungeons(state.dungeons, node["dungeons"]);
        WriteLilian(state.lilian, node["lilian"]);
    }
    std::error_code ec;
    // A failure here is ignored; if the directory is missing, the write below fails and reports
    // it.
    std::filesystem::create_directories(options_.stateDir, ec);
    const std::filesystem::path file = options_.stateDir / "state.json";
    Failure failure;
    // A failed write is reported on stderr only. The in-memory state stays as it is, and the next
    // change tries again.
    if (!WriteFileAtomically(file.string(), WriteJson(root) + "\n", 0644, &failure)) {
        std::cerr << "korvel-sandbox: " << Utf16ToUtf8(failure.text) << '\n';
    }
}

// Routing order: the POST-only test switches, then qr_, then notices_, then the known GET paths.
// An unknown path answers 404 before any method check, and HEAD is treated as GET. Any
// std::exception becomes a 500 carrying its message.
HttpReply Service::Handle(const HttpRequest& request) {
    try {
        const Target target = ParseTarget(request.target);
        const bool get = request.method == "GET" || request.method == "HEAD";
        const std::string& path = target.path;
        if (path == "/sandbox/reset") {
            if (request.method != "POST") {
                return Text(405, "Use POST\n");
            }
            std::string error;
            if (!Reset(&error)) {
                return Text(500, "{\"result\":\"error\",\"error\":" + WriteJson(error) + "}\n",
                            "application/json; charset=utf-8");
            }
            return Text(200, "{\"result\":\"ok\"}\n", "application/json; charset=utf-8");
        }
        if (path == "/sandbox/quirks") {
            if (request.method != "POST") {
                return Text(405, "Use POST\n");
            }
            return SetQuirks(target);
        }
        if (path == "/sandbox/delay") {
            if (request.method != "POST") {
                return Text(405, "Use POST\n");
            }
            return SetDelay(target);
        }
        if (path == "/sandbox/expire-after") {
            if (request.method != "POST") {
                return Text(405, "Use POST\n");
            }
            return SetExpireAfter(target);
        }
        if (path == "/sandbox/qr" || path == "/sandbox/expire-session" ||
            path == "/sandbox/new-session") {
            if (request.method != "POST") {
                return Text(405, "Use POST\n");
            }
            if (path == "/sandbox/new-session") {
                return qr_.NewSession(target);
            }
            return path == "/sandbox/qr" ? qr_.Switch(target) : qr_.ExpireSessions(target);
        }
        // BaseUrl() has already released mutex_ when qr_.Handle runs, because qr_'s account check
        // locks mutex_ again.
        if (std::optional<HttpReply> reply = qr_.Handle(request, target, BaseUrl())) {
            return std::move(*reply);
        }
        if (std::optional<HttpReply> reply = notices_.Handle(request, target)) {
            return std::move(*reply);
        }
        // "/sandbox/state" is listed here, so it is GET-only and is the one path that falls
        // through to AccountStateReply.
        const bool known = path == "/check" || path == "/getimage" || path == "/login" ||
                           path == "/cgi-bin/petpk" || IsUpdatePath(path) ||
                           path == "/sandbox/state";
        if (!known) {
            return NotFound();
        }
        if (!get) {
            return Text(405, "Use GET\n");
        }
        if (path == "/check") {
            return Check(target);
        }
        if (path == "/getimage") {
            return Captcha(target);
        }
        if (path == "/login") {
            return Login(target);
        }
        if (path == "/cgi-bin/petpk") {
            return Game(target, request.cookie);
        }
        if (IsUpdatePath(path)) {
            return UpdateReply(path);
        }
        return AccountStateReply(target);
    } catch (const std::exception& error) {
        return Text(500, std::string("Internal error: ") + error.what() + "\n");
    }
}

// LoadWorld may throw WorldError, which Reset catches. The generated accounts are added after
// those from the file.
World Service::LoadServiceWorld() const {
    World world = LoadWorld(options_.worldFile);
    AddGeneratedAccounts(world, options_.generatedAccounts);
    return world;
}

// ---- for tests ----

HttpReply Service::AccountStateReply(const Target& target) {
    // A missing or unparsable uin, or one not in the world, answers 404 below.
    const std::string uinText = target.Param("uin").value_or("");
    const std::optional<std::int32_t> uin = ParseUin(uinText);
    const std::lock_guard lock(mutex_);
    const auto account = uin ? world_.accounts.find(*uin) : world_.accounts.end();
    if (account == world_.accounts.end()) {
        return Text(404, "{\"error\":\"no such account\"}\n", "application/json; charset=utf-8");
    }
    // at cannot throw: RestoreFromWorld gives every world account an entry, and LoadSavedState
    // replaces the map only with a full copy.
    const AccountState& state = state_.at(*uin);
    Json::Value root(Json::objectValue);
    root["uin"] = *uin;
    root["nickname"] = account->second.nickname;
    root["pet"] = PetJson(state.pet, false);
    root["fought"] = Json::Value(Json::arrayValue);
    for (const std::int32_t fought : state.fought) {
        root["fought"].append(fought);
    }
    for (const auto& [id, count] : state.potions) {
        root["potions"][std::to_string(id)] = count;
    }
    WriteDailyState(state, root);
    WriteActivities(state.activities, root["activities"]);
    WriteClimbs(state.climbs, root["climbs"]);
    WriteGuildDungeons(state.dungeons, root["dungeons"]);
    WriteLilian(state.lilian, root["lilian"]);
    const auto logins = sessions_.find(*uin);
    // True only when the account has at least one session entry, not just an empty one left
    // behind.
    root["loggedIn"] = logins != sessions_.end() && !logins->second.empty();
    const auto requests = loginRequests_.find(*uin);
    root["loginRequests"] = requests == loginRequests_.end() ? 0 : requests->second;
    // The code the next login must carry: for the captcha account, what its last image shows.
    const auto code = verifyCodes_.find(std::to_string(*uin));
    // verifyCodes_ is keyed by the uin as text; an account without a code gets an empty string.
    root["verifycode"] = code == verifyCodes_.end() ? std::string() : code->second;
    return Text(200, WriteJson(root) + "\n", "application/json; charset=utf-8");
}

} // namespace KorvelSoft::Sandbox
