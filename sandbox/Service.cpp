#include "Service.h"

#include "Captcha.h"
#include "platform/Public.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <json/reader.h>
#include <json/value.h>
#include <json/writer.h>
#include <memory>
#include <openssl/evp.h>
#include <sstream>
#include <system_error>

namespace KorvelSoft::Sandbox {
namespace {

constexpr const char* GameContentType = "text/html; charset=GBK";

// Verify codes kept for QQ numbers that were checked but not logged in with. A client that
// checks numbers without end must not make the sandbox grow without end.
constexpr std::size_t MaxPendingCodes = 10000;
constexpr std::size_t MaxUinTextLength = 16;
// Logins kept per account; an older one is ended by a newer one beyond this.
constexpr std::size_t MaxSessionsPerAccount = 16;

std::string Upper(std::string text) {
    for (char& c : text) {
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        }
    }
    return text;
}

// MD5 of the bytes as 32 upper-case hexadecimal digits, or with hex false the 16 raw bytes.
std::string Md5(std::string_view bytes, bool hex = true) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_md5(), nullptr);
    if (!hex) {
        return std::string(reinterpret_cast<const char*>(digest), length);
    }
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string text;
    for (unsigned int i = 0; i < length; ++i) {
        text.push_back(digits[digest[i] >> 4]);
        text.push_back(digits[digest[i] & 15]);
    }
    return text;
}

// The password parameter a login must carry: MD5 applied three times to the password's
// code-page bytes, in upper-case hex, then MD5 of that text followed by the upper-cased code.
std::string ExpectedPasswordParameter(const std::string& passwordUtf8,
                                      const std::string& verifyCode) {
    const std::string bytes = Utf16ToAnsi(Utf8ToUtf16(passwordUtf8));
    const std::string stored = Md5(Md5(Md5(bytes, false), false), true);
    return Md5(stored + Upper(verifyCode));
}

std::string Digits(std::int64_t value) {
    return std::to_string(value);
}

std::string WriteJson(const Json::Value& value) {
    Json::StreamWriterBuilder builder;
    builder["indentation"] = "";
    builder["emitUTF8"] = true;
    return Json::writeString(builder, value);
}

// A reply of only "result" and "msg": every refusal, and the successes that say no more.
Json::Value Outcome(const char* result, const std::string& message) {
    Json::Value reply(Json::objectValue);
    reply["result"] = result;
    reply["msg"] = message;
    return reply;
}

HttpReply Text(int status, std::string body, std::string type = "text/plain; charset=utf-8") {
    HttpReply reply;
    reply.status = status;
    reply.body = std::move(body);
    reply.contentType = std::move(type);
    return reply;
}

HttpReply NotFound() {
    return Text(404, "Not Found\n");
}

int Between(std::mt19937& random, int low, int high) {
    return std::uniform_int_distribution<int>(low, high)(random);
}

// Nine characters of an skey, from the system's random source: the skey is what proves a
// login to the game commands.
std::string NewSkey() {
    static constexpr char alphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::random_device device;
    std::uniform_int_distribution<int> pick(0, static_cast<int>(sizeof(alphabet)) - 2);
    std::string skey = "@";
    for (int i = 0; i < 9; ++i) {
        skey.push_back(alphabet[pick(device)]);
    }
    return skey;
}

const char* PotionName(int id) {
    return id == LargePotionId ? "体力药水(大)" : "体力药水(小)";
}

int PotionStamina(int id) {
    return id == LargePotionId ? 40 : 20;
}

Json::Value PetJson(const Pet& pet, bool numbersAsText) {
    Json::Value node(Json::objectValue);
    node["name"] = pet.name;
    for (const auto& [key, value] : pet.numbers) {
        node[key] = numbersAsText ? Json::Value(Digits(value))
                                  : Json::Value(static_cast<Json::Int64>(value));
    }
    return node;
}

int LevelOfState(const Pet& pet) {
    return static_cast<int>(pet.numbers.at("lilian"));
}

} // namespace

Service::Service(ServiceOptions options)
    : options_(std::move(options)), world_(LoadWorld(options_.worldFile)),
      random_(std::random_device{}()) {
    RestoreFromWorld();
    LoadSavedState();
}

void Service::SetBaseUrl(std::string url) {
    const std::lock_guard lock(mutex_);
    baseUrl_ = std::move(url);
}

bool Service::Reset(std::string* error) {
    World fresh;
    try {
        fresh = LoadWorld(options_.worldFile);
    } catch (const WorldError& e) {
        if (error != nullptr) {
            *error = e.what();
        }
        return false;
    }
    const std::lock_guard lock(mutex_);
    world_ = std::move(fresh);
    RestoreFromWorld();
    verifyCodes_.clear();
    sessions_.clear();
    quirks_.clear();
    SaveState();
    return true;
}

void Service::RestoreFromWorld() {
    state_.clear();
    for (const auto& [uin, account] : world_.accounts) {
        AccountState& state = state_[uin];
        state.pet = account.pet;
        state.potions = account.potions;
        state.potions.try_emplace(LargePotionId, 0);
        state.potions.try_emplace(SmallPotionId, 0);
    }
}

// The saved state is taken whole or not at all: a file that does not fit the world (an account
// missing, a number out of range) is ignored with a warning, and the world's own state stays.
void Service::LoadSavedState() {
    if (options_.stateDir.empty()) {
        return;
    }
    const std::filesystem::path file = options_.stateDir / "state.json";
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        return;
    }
    std::ostringstream text;
    text << in.rdbuf();
    const std::string json = text.str();
    Json::CharReaderBuilder builder;
    const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    Json::Value root;
    std::string errors;
    std::map<std::int32_t, AccountState> loaded = state_;
    const auto fail = [&file](const std::string& why) {
        std::cerr << "korvel-sandbox: ignoring the saved state " << file << ": " << why << '\n';
    };
    if (!reader->parse(json.data(), json.data() + json.size(), &root, &errors) ||
        !root.isObject() || !root["accounts"].isObject()) {
        fail("not a saved state");
        return;
    }
    try {
        for (auto& [uin, state] : loaded) {
            const Json::Value& node = root["accounts"][std::to_string(uin)];
            if (!node.isObject()) {
                fail("account " + std::to_string(uin) + " is missing");
                return;
            }
            for (auto& [key, value] : state.pet.numbers) {
                const Json::Value& number = node["pet"][key];
                if (!number.isIntegral() || !number.isInt64() || number.asInt64() < 0 ||
                    number.asInt64() > 999999999) {
                    fail("account " + std::to_string(uin) + " has no valid pet." + key);
                    return;
                }
                value = number.asInt64();
            }
            state.pet.numbers["sp"] = std::min<std::int64_t>(state.pet.numbers["sp"], MaxStamina);
            state.fought.clear();
            for (const Json::Value& fought : node["fought"]) {
                if (!fought.isInt()) {
                    fail("account " + std::to_string(uin) + " has an invalid fought list");
                    return;
                }
                state.fought.insert(fought.asInt());
            }
            for (auto& [id, count] : state.potions) {
                const Json::Value& value = node["potions"][std::to_string(id)];
                if (!value.isInt() || value.asInt() < 0) {
                    fail("account " + std::to_string(uin) + " has an invalid potion count");
                    return;
                }
                count = value.asInt();
            }
        }
    } catch (const std::exception& error) {
        // A member of an unexpected type (an array where an object belongs) lands here.
        fail(error.what());
        return;
    }
    state_ = std::move(loaded);
}

// Written to a temporary file and renamed over the old one, so a crash never leaves half a file.
void Service::SaveState() {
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
            node["potions"][std::to_string(id)] = count;
        }
    }
    std::error_code ec;
    std::filesystem::create_directories(options_.stateDir, ec);
    const std::filesystem::path file = options_.stateDir / "state.json";
    const std::filesystem::path temporary = options_.stateDir / "state.json.tmp";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << WriteJson(root) << '\n';
        out.flush();
        if (!out) {
            std::cerr << "korvel-sandbox: cannot write " << temporary << '\n';
            return;
        }
    }
    std::filesystem::rename(temporary, file, ec);
    if (ec) {
        std::cerr << "korvel-sandbox: cannot replace " << file << ": " << ec.message() << '\n';
    }
}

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

// ---- QQ login ----

std::string Service::NewVerifyCode(const std::string& uinText, bool captcha) {
    std::string code;
    if (captcha) {
        code = RandomCaptchaCode(random_);
    } else {
        code = "!";
        for (int i = 0; i < 3; ++i) {
            code.push_back(static_cast<char>('A' + Between(random_, 0, 25)));
        }
    }
    if (uinText.size() <= MaxUinTextLength) {
        if (verifyCodes_.size() >= MaxPendingCodes) {
            verifyCodes_.clear();
        }
        verifyCodes_[uinText] = code;
    }
    return code;
}

HttpReply Service::Check(const Target& target) {
    const std::string uinText = target.Param("uin").value_or("");
    const std::lock_guard lock(mutex_);
    const std::optional<std::int32_t> uin = ParseUin(uinText);
    const auto account = uin ? world_.accounts.find(*uin) : world_.accounts.end();
    const char* type = "application/x-javascript; charset=utf-8";
    if (account != world_.accounts.end() && account->second.captcha) {
        // The field is the vc_type of the captcha request; any length but 4 asks for a captcha.
        // The code itself is chosen when the image is fetched.
        verifyCodes_.erase(uinText);
        std::string vcType;
        for (int i = 0; i < 32; ++i) {
            vcType.push_back("0123456789abcdef"[Between(random_, 0, 15)]);
        }
        return Text(200, "ptui_checkVC('1','" + vcType + "');", type);
    }
    // An unknown number gets a code like any other: the login says it is wrong.
    return Text(200, "ptui_checkVC('0','" + NewVerifyCode(uinText, false) + "');", type);
}

HttpReply Service::Captcha(const Target& target) {
    const std::string uinText = target.Param("uin").value_or("");
    std::string code;
    unsigned seed = 0;
    {
        const std::lock_guard lock(mutex_);
        code = NewVerifyCode(uinText, true);
        seed = static_cast<unsigned>(random_());
    }
    std::mt19937 random(seed);
    std::string jpeg = RenderCaptcha(code, random);
    if (jpeg.empty()) {
        return Text(500, "Cannot draw the captcha\n");
    }
    return Text(200, std::move(jpeg), "image/jpeg");
}

HttpReply Service::Login(const Target& target) {
    const std::string uinText = target.Param("u").value_or("");
    const std::string p = target.Param("p").value_or("");
    const std::string verifyCode = target.Param("verifycode").value_or("");
    // The login reply is read as UTF-8; its fields are single-quoted.
    const auto reply = [](const char* code, const char* message, const std::string& address,
                          const std::string& nickname) {
        return Text(200,
                    std::string("ptuiCB('") + code + "','0','" + address + "','0','" + message +
                        "', '" + nickname + "');",
                    "application/x-javascript; charset=utf-8");
    };

    const std::lock_guard lock(mutex_);
    std::optional<std::string> expected;
    if (const auto pending = verifyCodes_.find(uinText); pending != verifyCodes_.end()) {
        expected = pending->second;
        verifyCodes_.erase(pending); // one login per code: a failed login checks again
    }
    const std::optional<std::int32_t> uin = ParseUin(uinText);
    const auto account = uin ? world_.accounts.find(*uin) : world_.accounts.end();
    if (account == world_.accounts.end()) {
        return reply("10", "您输入的帐号有误，请重试。", "", "");
    }
    if (!expected || Upper(verifyCode) != Upper(*expected)) {
        return reply("4", "您输入的验证码不正确，请重新输入。", "", "");
    }
    if (p != ExpectedPasswordParameter(account->second.password, *expected)) {
        return reply("3", "您输入的帐号或密码不正确，请重新输入。", "", "");
    }

    // The address to go on to, echoed as the real service does; only a plain http(s) address
    // without quotes or backslashes, so it cannot break out of its field.
    std::string address = target.Param("u1").value_or("");
    const bool plain = (address.rfind("http://", 0) == 0 || address.rfind("https://", 0) == 0) &&
                       std::all_of(address.begin(), address.end(), [](char c) {
                           return c > 0x20 && c < 0x7f && c != '\'' && c != '"' && c != '\\';
                       });
    if (!plain) {
        address.clear();
    }

    const std::string skey = NewSkey();
    std::deque<std::string>& logins = sessions_[*uin];
    logins.push_back(skey);
    while (logins.size() > MaxSessionsPerAccount) {
        logins.pop_front();
    }
    char uinCookie[32];
    std::snprintf(uinCookie, sizeof uinCookie, "uin=o%010d; Path=/", *uin);
    HttpReply result = reply("0", "登录成功！", address, account->second.nickname);
    result.setCookies = {uinCookie, "skey=" + skey + "; Path=/"};
    return result;
}

// ---- game ----

std::optional<std::int32_t> Service::LoggedInUin(const std::string& cookie) {
    const std::optional<std::string> uinCookie = FindCookie(cookie, "uin");
    const std::optional<std::string> skey = FindCookie(cookie, "skey");
    if (!uinCookie || !skey || uinCookie->size() < 2 || (*uinCookie)[0] != 'o') {
        return std::nullopt;
    }
    std::string_view digits(*uinCookie);
    digits.remove_prefix(1);
    while (digits.size() > 1 && digits.front() == '0') {
        digits.remove_prefix(1);
    }
    const std::optional<std::int32_t> uin = ParseUin(digits);
    if (!uin) {
        return std::nullopt;
    }
    const auto logins = sessions_.find(*uin);
    if (logins == sessions_.end() ||
        std::find(logins->second.begin(), logins->second.end(), *skey) == logins->second.end()) {
        return std::nullopt;
    }
    return uin;
}

std::string Service::GameReply(const std::string& utf8Json) const {
    return Utf16ToAnsi(Utf8ToUtf16(utf8Json));
}

HttpReply Service::Game(const Target& target, const std::string& cookie) {
    const std::lock_guard lock(mutex_);
    std::string json;
    const std::optional<std::int32_t> uin = LoggedInUin(cookie);
    const std::string command = target.Param("cmd").value_or("");
    Quirks* quirks = nullptr;
    if (uin) {
        if (const auto found = quirks_.find(*uin); found != quirks_.end()) {
            quirks = &found->second;
        }
    }
    if (!uin) {
        json = WriteJson(Outcome("-5", "登陆校验失败，请重新登陆"));
    } else if (quirks != nullptr && quirks->busy > 0) {
        --quirks->busy;
        json = WriteJson(Outcome("-2", "系统繁忙，请稍后再试！"));
    } else if (command == "get") {
        json = GetGift(*uin);
    } else if (command == "getexp") {
        json = GetExp(*uin);
    } else if (command == "view") {
        json = ViewFriends(*uin);
    } else if (command == "visit") {
        json = Visit(*uin, target);
    } else if (command == "viewmember") {
        json = ViewMembers(*uin);
    } else if (command == "fight") {
        json = Fight(*uin, target);
    } else if (command == "use") {
        json = UseItem(*uin, target);
    } else {
        json = WriteJson(Outcome("-1", "未知的命令"));
    }
    if (quirks != nullptr && quirks->escape && json.size() > 1 && json.front() == '{') {
        // As the real game writes some texts: a backslash before a character that is no JSON
        // escape. A reply without a message gets it as its "msg".
        const bool hasMsg = json.find("\"msg\":") != std::string::npos;
        json.insert(1, hasMsg ? "\"tip\":\"\\中\"," : "\"msg\":\"\\中\",");
    }
    return Text(200, GameReply(json), GameContentType);
}

std::string Service::NameOf(std::int32_t uin) const {
    if (const auto account = world_.accounts.find(uin); account != world_.accounts.end()) {
        return account->second.nickname;
    }
    if (const auto person = world_.people.find(uin); person != world_.people.end()) {
        return person->second.name;
    }
    return std::string();
}

int Service::LevelOf(std::int32_t uin) const {
    if (const auto state = state_.find(uin); state != state_.end()) {
        return LevelOfState(state->second.pet);
    }
    if (const auto person = world_.people.find(uin); person != world_.people.end()) {
        return person->second.level;
    }
    return 0;
}

// Friends, then the master and the apprentices when not among them, each once.
std::vector<std::int32_t> Service::FriendsOf(const Account& account) const {
    std::vector<std::int32_t> friends;
    const auto add = [&friends](std::int32_t uin) {
        if (uin != 0 && std::find(friends.begin(), friends.end(), uin) == friends.end()) {
            friends.push_back(uin);
        }
    };
    for (const std::int32_t uin : account.friends) {
        add(uin);
    }
    add(account.master);
    for (const Apprentice& apprentice : account.apprentices) {
        add(apprentice.uin);
    }
    return friends;
}

// Experience moves the pet up a level each time it reaches the level's maximum; every level
// makes the next one longer and the pet a little stronger.
void Service::AddExperience(Pet& pet, std::int64_t gained) {
    auto& n = pet.numbers;
    n["exp"] = std::min<std::int64_t>(n["exp"] + gained, 999999999);
    while (n["exp"] >= n["maxexp"] && n["lilian"] < 999 && n["maxexp"] < 999000000) {
        n["lilian"] += 1;
        n["beginexp"] = n["maxexp"];
        n["maxexp"] = n["beginexp"] + 200 + 40 * n["lilian"];
        for (const char* key : {"hp", "basehp"}) {
            n[key] += 10;
        }
        for (const char* key :
             {"strong", "basestrong", "minjie", "baseminjie", "speed", "basespeed"}) {
            n[key] += 1;
        }
    }
}

std::string Service::GetGift(std::int32_t uin) {
    AccountState& state = state_.at(uin);
    const Account& account = world_.accounts.at(uin);
    if (state.pet.numbers["giftflag"] == 0) {
        return WriteJson(Outcome("-1", "今天的礼包已经领取过了"));
    }
    state.pet.numbers["giftflag"] = 0;
    if (account.gift.item != 0) {
        state.potions[account.gift.item] += account.gift.count;
    }
    SaveState();
    Json::Value reply(Json::objectValue);
    reply["result"] = "0";
    reply["msg"] = "领取成功";
    reply["name"] = account.gift.name;
    return WriteJson(reply);
}

std::string Service::GetExp(std::int32_t uin) {
    AccountState& state = state_.at(uin);
    const Account& account = world_.accounts.at(uin);
    if (state.pet.numbers["expflag"] == 0) {
        return WriteJson(Outcome("-1", "今天已经领取过徒弟的经验了"));
    }
    // Apprentices count up to the first whose flag marks the end of the list.
    std::int64_t total = 0;
    for (const Apprentice& apprentice : account.apprentices) {
        if (!apprentice.flag.empty() && apprentice.flag[0] == '1') {
            break;
        }
        total += apprentice.get;
    }
    state.pet.numbers["expflag"] = 0;
    AddExperience(state.pet, total);
    SaveState();
    return WriteJson(Outcome("0", "领取徒弟经验成功，经验+" + Digits(total)));
}

std::string Service::ViewFriends(std::int32_t uin) {
    const Account& account = world_.accounts.at(uin);
    const AccountState& state = state_.at(uin);
    struct Entry {
        std::int32_t uin;
        int level;
        bool enable;
    };
    std::vector<Entry> entries{{uin, LevelOfState(state.pet), false}};
    for (const std::int32_t other : FriendsOf(account)) {
        entries.push_back({other, LevelOf(other), state.fought.count(other) == 0});
    }
    std::stable_sort(entries.begin(), entries.end(),
                     [](const Entry& a, const Entry& b) { return a.level > b.level; });
    Json::Value reply(Json::objectValue);
    reply["result"] = "0";
    Json::Value& info = reply["info"];
    info = Json::Value(Json::arrayValue);
    for (const Entry& entry : entries) {
        Json::Value item(Json::objectValue);
        item["uin"] = Digits(entry.uin);
        item["name"] = NameOf(entry.uin);
        item["lilian"] = Digits(entry.level);
        item["enable"] = entry.enable ? "1" : "0";
        info.append(item);
    }
    return WriteJson(reply);
}

std::string Service::Visit(std::int32_t, const Target& target) {
    const std::optional<std::int32_t> puin = ParseUin(target.Param("puin").value_or(""));
    if (!puin) {
        return WriteJson(Outcome("-1", "参数错误"));
    }
    const auto account = world_.accounts.find(*puin);
    if (account == world_.accounts.end()) {
        return WriteJson(Outcome("-1", "对方还没有开通乐斗"));
    }
    const AccountState& state = state_.at(*puin);
    Json::Value reply(Json::objectValue);
    reply["result"] = "0";
    reply["uin"] = *puin;
    reply["baseinfo"] = PetJson(state.pet, true);
    Json::Value master(Json::objectValue);
    if (account->second.master != 0) {
        master["uin"] = Digits(account->second.master);
        master["name"] = NameOf(account->second.master);
        master["level"] = Digits(LevelOf(account->second.master));
    }
    reply["shifu"] = master;
    Json::Value& apprentices = reply["tudi"];
    apprentices = Json::Value(Json::arrayValue);
    for (const Apprentice& apprentice : account->second.apprentices) {
        Json::Value item(Json::objectValue);
        item["flag"] = apprentice.flag;
        item["uin"] = Digits(apprentice.uin);
        item["name"] = NameOf(apprentice.uin);
        item["level"] = Digits(LevelOf(apprentice.uin));
        item["get"] = Digits(apprentice.get);
        apprentices.append(item);
    }
    return WriteJson(reply);
}

std::string Service::ViewMembers(std::int32_t uin) {
    const Account& account = world_.accounts.at(uin);
    const auto guild = world_.guilds.find(account.guild);
    if (account.guild.empty() || guild == world_.guilds.end()) {
        Json::Value reply = Outcome("-1", "你还没有加入公会");
        reply["list"] = Json::Value(Json::arrayValue);
        return WriteJson(reply);
    }
    Json::Value reply(Json::objectValue);
    reply["result"] = "0";
    reply["name"] = guild->second.name;
    Json::Value& list = reply["list"];
    list = Json::Value(Json::arrayValue);
    for (const GuildMember& member : guild->second.members) {
        Json::Value item(Json::objectValue);
        if (member.uin != 0) {
            item["uin"] = Digits(member.uin);
            item["name"] = NameOf(member.uin);
            item["level"] = Digits(LevelOf(member.uin));
        } else {
            item["name"] = member.name;
            item["level"] = Digits(member.level);
        }
        item["fight"] = member.fight;
        list.append(item);
    }
    return WriteJson(reply);
}

std::string Service::Fight(std::int32_t uin, const Target& target) {
    const std::optional<std::int32_t> puin = ParseUin(target.Param("puin").value_or(""));
    if (!puin) {
        return WriteJson(Outcome("-1", "参数错误"));
    }
    AccountState& state = state_.at(uin);
    auto& pet = state.pet.numbers;
    if (pet["sp"] < 10) {
        return WriteJson(Outcome("-1", "体力不足，无法乐斗"));
    }
    if (*puin == uin) {
        return WriteJson(Outcome("-1", "不能和自己乐斗"));
    }
    const std::vector<std::int32_t> friends = FriendsOf(world_.accounts.at(uin));
    if (std::find(friends.begin(), friends.end(), *puin) == friends.end()) {
        return WriteJson(Outcome("-1", "对方不是你的好友"));
    }
    if (state.fought.count(*puin) != 0) {
        return WriteJson(Outcome("-1", "今天已经和对方乐斗过了"));
    }

    // The stronger pet wins more often, never always; beating a stronger one pays more.
    const int own = static_cast<int>(pet["lilian"]);
    const int other = LevelOf(*puin);
    const int chance = std::clamp(50 + 5 * (own - other), 10, 90);
    const bool win = Between(random_, 1, 100) <= chance;
    const int gained = std::min(win ? 10 + Between(random_, 0, 10) + 2 * std::max(0, other - own)
                                    : 2 + Between(random_, 0, 3),
                                9999);
    pet["sp"] -= 10;
    state.fought.insert(*puin);
    AddExperience(state.pet, gained);
    SaveState();

    Json::Value reply(Json::objectValue);
    reply["result"] = "0";
    reply["msg"] = "";
    reply["string"] = "&Uin:" + Digits(uin) + "&PUin:" + Digits(*puin) +
                      "&Round:" + Digits(Between(random_, 3, 12)) + "&Win:" + (win ? "0" : "1") +
                      "&Exp:" + Digits(gained) + ";&Lv:" + Digits(pet["lilian"]) + ";";
    return WriteJson(reply);
}

std::string Service::UseItem(std::int32_t uin, const Target& target) {
    const std::optional<std::int32_t> self = ParseUin(target.Param("selfuin").value_or(""));
    const std::optional<std::int32_t> id = ParseUin(target.Param("id").value_or(""));
    if (!self || *self != uin || !id) {
        return WriteJson(Outcome("-1", "参数错误"));
    }
    if (*id != LargePotionId && *id != SmallPotionId) {
        return WriteJson(Outcome("-1", "没有这个物品"));
    }
    AccountState& state = state_.at(uin);
    int& count = state.potions[*id];
    auto& sp = state.pet.numbers["sp"];
    if (count <= 0) {
        return WriteJson(Outcome("-1", std::string("你的") + PotionName(*id) + "已经用完了"));
    }
    if (sp >= MaxStamina) {
        return WriteJson(Outcome("-1", "体力已满，不需要使用体力药水"));
    }
    const std::int64_t gained = std::min<std::int64_t>(PotionStamina(*id), MaxStamina - sp);
    sp += gained;
    count -= 1;
    SaveState();
    return WriteJson(Outcome("0", std::string("使用") + PotionName(*id) + "成功，体力+" +
                                      Digits(gained) + "，还剩" + Digits(count) + "瓶"));
}

// ---- for tests ----

HttpReply Service::AccountStateReply(const Target& target) {
    const std::string uinText = target.Param("uin").value_or("");
    const std::optional<std::int32_t> uin = ParseUin(uinText);
    const std::lock_guard lock(mutex_);
    const auto account = uin ? world_.accounts.find(*uin) : world_.accounts.end();
    if (account == world_.accounts.end()) {
        return Text(404, "{\"error\":\"no such account\"}\n", "application/json; charset=utf-8");
    }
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
    const auto logins = sessions_.find(*uin);
    root["loggedIn"] = logins != sessions_.end() && !logins->second.empty();
    // The code the next login must carry: for the captcha account, what its last image shows.
    const auto code = verifyCodes_.find(std::to_string(*uin));
    root["verifycode"] = code == verifyCodes_.end() ? std::string() : code->second;
    return Text(200, WriteJson(root) + "\n", "application/json; charset=utf-8");
}

// For tests: POST /sandbox/quirks?uin=N with any of busy=K (the next K game commands of the
// account are answered "busy"), escape=1 or 0 (an unknown escape in every reply, or not) and
// expire=1 (every login of the account ends, so its commands answer "-5").
HttpReply Service::SetQuirks(const Target& target) {
    const std::optional<std::int32_t> uin = ParseUin(target.Param("uin").value_or(""));
    const std::lock_guard lock(mutex_);
    if (!uin || world_.accounts.find(*uin) == world_.accounts.end()) {
        return Text(404, "{\"error\":\"no such account\"}\n", "application/json; charset=utf-8");
    }
    Quirks& quirks = quirks_[*uin];
    if (const auto busy = target.Param("busy")) {
        int count = -1;
        const auto [end, error] = std::from_chars(busy->data(), busy->data() + busy->size(), count);
        if (error != std::errc() || end != busy->data() + busy->size() || count < 0 ||
            count > 1000) {
            return Text(400, "{\"error\":\"busy is a count from 0 to 1000\"}\n",
                        "application/json; charset=utf-8");
        }
        quirks.busy = count;
    }
    if (const auto escape = target.Param("escape")) {
        quirks.escape = *escape == "1";
    }
    if (target.Param("expire").value_or("") == "1") {
        sessions_.erase(*uin);
    }
    return Text(200, "{\"result\":\"ok\"}\n", "application/json; charset=utf-8");
}

} // namespace KorvelSoft::Sandbox
