// SPDX-License-Identifier: GPL-3.0-or-later
#include "QrService.h"

#include "ServiceReplies.h"
#include "platform/Files.h"
#include "platform/Text.h"

#include <array>
#include <fstream>
#include <iostream>
#include <json/reader.h>
#include <json/value.h>
#include <memory>
#include <sstream>
#include <system_error>

namespace KorvelSoft::Sandbox {
namespace {

// Builds the ptuiCB reply text. Its fields are inserted as given, and callers pass fixed messages,
// generated hex, digits and the base URL.
std::string Callback(const std::string& code, const std::string& url, const std::string& message,
                     const std::string& nick = "") {
    return "ptuiCB('" + code + "','0','" + url + "','0','" + message + "', '" + nick + "')";
}

// A 302 with an empty body; the target goes only in the Location header.
HttpReply Redirect(std::string location) {
    HttpReply reply = Text(302, "");
    reply.location = std::move(location);
    return reply;
}

// CRC-32 with the reflected polynomial 0xEDB88320, as PNG chunks need. The 256-entry table is
// built once, on the first call.
std::uint32_t Crc32(std::string_view bytes) {
    static const std::array<std::uint32_t, 256> table = [] {
        std::array<std::uint32_t, 256> t{};
        for (std::uint32_t n = 0; n < 256; ++n) {
            std::uint32_t c = n;
            for (int k = 0; k < 8; ++k) {
                c = (c & 1) != 0 ? 0xEDB88320U ^ (c >> 1) : c >> 1;
            }
            t[n] = c;
        }
        return t;
    }();
    std::uint32_t c = 0xFFFFFFFFU;
    for (const char byte : bytes) {
        c = table[(c ^ static_cast<unsigned char>(byte)) & 0xFF] ^ (c >> 8);
    }
    return c ^ 0xFFFFFFFFU;
}

// Big-endian, the byte order PNG uses for lengths, sizes and checksums.
void Put32(std::string& out, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) {
        out.push_back(static_cast<char>((value >> shift) & 0xFF));
    }
}

// The length counts only the data, while the CRC covers the type and the data together.
void Chunk(std::string& png, const char* type, const std::string& data) {
    Put32(png, static_cast<std::uint32_t>(data.size()));
    const std::string typed = std::string(type) + data;
    png += typed;
    Put32(png, Crc32(typed));
}

} // namespace

// Computes h = h*33 + byte with unsigned wraparound, then keeps 31 bits. For example, start 0 and
// "A" give 65. Poll checks ptqrtoken with start 0 and Authorize checks g_tk with start 5381, so a
// client must hash the same way.
std::uint32_t SandboxHash33(std::string_view text, std::uint32_t start) {
    std::uint32_t h = start;
    for (const char c : text) {
        h += (h << 5) + static_cast<unsigned char>(c);
    }
    return h & 0x7fffffffU;
}

// Draws a 25-module pattern with a 4-module light border, each module scale pixels wide. For
// example, scale 3 gives (25+8)*3 = 99 pixels a side. The same text always draws the same image.
std::string PatternPng(std::string_view text, int scale) {
    constexpr int Modules = 25;
    constexpr int Quiet = 4;
    const int side = (Modules + 2 * Quiet) * scale;
    const auto dark = [&text](int x, int y) {
        const auto finder = [](int fx, int fy) {
            // Measured from the centre (3,3), distance 3 is dark, distance 2 is light and distance
            // 1 or less is dark, giving a ring around a 3×3 core.
            const int d = std::max(std::abs(fx - 3), std::abs(fy - 3));
            return fx >= 0 && fx < 7 && fy >= 0 && fy < 7 && d != 2;
        };
        // Finder squares sit at the top-left, top-right (x shifted by 18) and bottom-left corners.
        if (finder(x, y) || finder(x - (Modules - 7), y) || finder(x, y - (Modules - 7))) {
            return true;
        }
        // The 8×8 corner areas outside the finder squares stay light, separating each square from
        // the rest.
        if ((x < 8 && y < 8) || (x >= Modules - 8 && y < 8) || (x < 8 && y >= Modules - 8)) {
            return false;
        }
        // Each module seeds the hash with its own position, and bit 7 of the result picks dark or
        // light.
        const std::uint32_t h = SandboxHash33(text, static_cast<std::uint32_t>(x * 31 + y * 977));
        return (h >> 7) % 2 == 0;
    };
    // Filter byte 0 and one grey byte per pixel, each row.
    std::string raw;
    // Each row is filter type 0 followed by one byte per pixel: 0 for dark, 0xFF for light.
    for (int py = 0; py < side; ++py) {
        raw.push_back('\0');
        for (int px = 0; px < side; ++px) {
            const int x = px / scale - Quiet;
            const int y = py / scale - Quiet;
            const bool inside = x >= 0 && y >= 0 && x < Modules && y < Modules;
            raw.push_back(inside && dark(x, y) ? '\0' : '\xFF');
        }
    }
    // A zlib stream of stored blocks of at most 65535 bytes, then the Adler-32 of the data.
    std::string zlib = "\x78\x01";
    // Writes uncompressed deflate blocks: a final flag, LEN little-endian, then its one's
    // complement. "|| at == 0" forces one block even for empty data. For example, 99 pixels give
    // 99*100 = 9900 bytes in a single final block.
    for (std::size_t at = 0; at < raw.size() || at == 0; at += 65535) {
        const std::size_t length = std::min<std::size_t>(65535, raw.size() - at);
        zlib.push_back(at + length >= raw.size() ? '\x01' : '\x00');
        zlib.push_back(static_cast<char>(length & 0xFF));
        zlib.push_back(static_cast<char>(length >> 8));
        zlib.push_back(static_cast<char>(~length & 0xFF));
        zlib.push_back(static_cast<char>((~length >> 8) & 0xFF));
        zlib.append(raw, at, length);
    }
    // Adler-32 starts with a=1 and b=0, works modulo 65521, and is appended big-endian after the
    // blocks, as zlib requires.
    std::uint32_t a = 1;
    std::uint32_t b = 0;
    for (const char byte : raw) {
        a = (a + static_cast<unsigned char>(byte)) % 65521;
        b = (b + a) % 65521;
    }
    Put32(zlib, (b << 16) | a);

    std::string png("\x89PNG\r\n\x1a\n", 8);
    std::string header;
    Put32(header, static_cast<std::uint32_t>(side));
    Put32(header, static_cast<std::uint32_t>(side));
    // Adds the last five of IHDR's 13 bytes: bit depth 8, colour type 0 (grey), compression 0,
    // filter 0 and interlace 0.
    header += std::string("\x08\x00\x00\x00\x00", 5); // 8-bit grey, no interlace
    Chunk(png, "IHDR", header);
    Chunk(png, "IDAT", zlib);
    Chunk(png, "IEND", "");
    return png;
}

// Loads saved sessions at once, so accountExists must already answer for the world when this runs.
QrService::QrService(std::function<bool(std::int32_t)> accountExists,
                     std::filesystem::path sessionsFile)
    : accountExists_(std::move(accountExists)), sessionsFile_(std::move(sessionsFile)),
      random_(std::random_device{}()) {
    LoadSessions();
}

// A file that cannot be read as sessions is ignored with a warning, and none are kept from it;
// a session of an account the world no longer has is dropped.
void QrService::LoadSessions() {
    // An empty path means sessions live only in memory; SaveSessions skips writing in that case
    // too.
    if (sessionsFile_.empty()) {
        return;
    }
    // When nothing can be read, sessions_ stays as it was, empty at construction.
    const std::optional<Json::Value> kept = ReadKeptJson(sessionsFile_);
    if (!kept) {
        return;
    }
    const Json::Value& root = *kept;
    if (!root.isObject() || !root["sessions"].isArray()) {
        std::cerr << "korvel-sandbox: ignoring the saved sessions " << sessionsFile_
                  << ": not a sessions file\n";
        return;
    }
    std::map<std::string, Session> loaded;
    // The file loads all or nothing: one malformed entry drops the whole file. A token listed
    // twice keeps its last session.
    for (const Json::Value& node : root["sessions"]) {
        if (!node.isObject() || !node["accessToken"].isString() || !node["openId"].isString() ||
            !node["uin"].isInt() || node["accessToken"].asString().empty()) {
            std::cerr << "korvel-sandbox: ignoring the saved sessions " << sessionsFile_
                      << ": a session is not valid\n";
            return;
        }
        const std::int32_t uin = node["uin"].asInt();
        if (accountExists_(uin)) {
            loaded[node["accessToken"].asString()] = Session{node["openId"].asString(), uin};
        }
    }
    sessions_ = std::move(loaded);
}

// Rewrites the whole map each time. Every caller holds mutex_ while calling it.
void QrService::SaveSessions() {
    if (sessionsFile_.empty()) {
        return;
    }
    Json::Value root(Json::objectValue);
    Json::Value& list = root["sessions"] = Json::Value(Json::arrayValue);
    for (const auto& [token, session] : sessions_) {
        Json::Value node(Json::objectValue);
        node["accessToken"] = token;
        node["openId"] = session.openId;
        node["uin"] = session.uin;
        list.append(node);
    }
    std::error_code ignored;
    // Errors here are ignored; a directory that could not be made shows up as the write's failure.
    std::filesystem::create_directories(sessionsFile_.parent_path(), ignored);
    // The tokens are the sessions themselves: the file is for its owner alone.
    Failure failure;
    // Mode 0600 keeps the file to its owner. A failure is only reported, and the sessions stay in
    // memory.
    if (!WriteFileAtomically(sessionsFile_.string(), WriteJson(root) + "\n", 0600, &failure)) {
        std::cerr << "korvel-sandbox: " << Utf16ToUtf8(failure.text) << '\n';
    }
}

// Handle claims exactly these paths; any other path is left to other handlers.
bool QrService::IsQrPath(const std::string& path) {
    return path == "/ptqrshow" || path == "/ptqrlogin" || path == "/check_sig" ||
           path == "/oauth2.0/authorize" || path == "/index.php";
}

// Gives upper-case hex digits drawn from random_. Every caller holds mutex_, since the generator
// is shared.
std::string QrService::Random(std::size_t digits) {
    static constexpr char Hex[] = "0123456789ABCDEF";
    std::string text;
    for (std::size_t i = 0; i < digits; ++i) {
        text.push_back(Hex[Between(random_, 0, 15)]);
    }
    return text;
}

// Clears every pending code, jump, key, grant and session, and also writes the now-empty sessions
// to the file.
void QrService::Reset() {
    const std::lock_guard lock(mutex_);
    codes_.clear();
    current_.clear();
    jumps_.clear();
    pskeys_.clear();
    grants_.clear();
    sessions_.clear();
    SaveSessions();
}

// Only the authorise step is POST; every other claimed path answers 405 to POST. "/index.php" goes
// to Enter.
std::optional<HttpReply> QrService::Handle(const HttpRequest& request, const Target& target,
                                           const std::string& baseUrl) {
    const std::string& path = target.path;
    if (!IsQrPath(path)) {
        return std::nullopt;
    }
    const bool post = request.method == "POST";
    if (path == "/oauth2.0/authorize") {
        return post ? Authorize(request, baseUrl) : Text(405, "Use POST\n");
    }
    if (post) {
        return Text(405, "Use GET\n");
    }
    if (path == "/ptqrshow") {
        return Show();
    }
    if (path == "/ptqrlogin") {
        return Poll(target, request.cookie, baseUrl);
    }
    if (path == "/check_sig") {
        return Jump(target, baseUrl);
    }
    return Enter(target);
}

// Codes kept at most; the oldest go first.
constexpr std::size_t MaxCodes = 1000;

// Past MaxCodes, all pending codes are dropped at once rather than only the oldest. current_ marks
// the newest code as the one Switch acts on.
HttpReply QrService::Show() {
    const std::lock_guard lock(mutex_);
    if (codes_.size() >= MaxCodes) {
        codes_.clear();
    }
    const std::string qrsig = Random(32);
    codes_[qrsig] = Code{};
    current_ = qrsig;
    HttpReply reply = Text(200, PatternPng(qrsig, 3), "image/png");
    reply.setCookies.push_back("qrsig=" + qrsig + "; Path=/");
    return reply;
}

// Each chain step consumes what the previous one issued. The qrsig cookie leads to a ptsigx, the
// ptsigx in Jump to a p_skey, the p_skey in Authorize to a grant, and the grant in Enter to a
// session.
HttpReply QrService::Poll(const Target& target, const std::string& cookie,
                          const std::string& baseUrl) {
    const std::lock_guard lock(mutex_);
    const std::string qrsig = FindCookie(cookie, "qrsig").value_or("");
    const auto code = codes_.find(qrsig);
    // A missing ptqrtoken is nullopt, which never equals the digits, so it gets the same 10006
    // error as a wrong one.
    if (code == codes_.end() ||
        target.Param("ptqrtoken") != std::to_string(SandboxHash33(qrsig, 0))) {
        return Text(200, Callback("10006", "", "二维码参数错误"));
    }
    switch (code->second.state) {
    case CodeState::Waiting:
        return Text(200, Callback("66", "", "二维码未失效。"));
    case CodeState::Scanned:
        return Text(200, Callback("67", "", "二维码认证中。"));
    case CodeState::Refused:
        return Text(200, Callback("68", "", "本次登录已被拒绝"));
    case CodeState::Expired:
        return Text(200, Callback("65", "", "二维码已失效。"));
    case CodeState::Confirmed:
        break;
    }
    const std::int32_t uin = code->second.uin;
    // A confirmed code is used up here, so a second poll with it gets 10006.
    codes_.erase(code);
    const std::string ptsigx = Random(24);
    jumps_[ptsigx] = uin;
    HttpReply reply = Text(200, Callback("0",
                                         baseUrl + "/check_sig?uin=" + std::to_string(uin) +
                                             "&ptsigx=" + ptsigx + "&daid=383",
                                         "登录成功！", "乐斗玩家"));
    reply.setCookies.push_back("superuin=o" + std::to_string(uin) + "; Path=/");
    return reply;
}

HttpReply QrService::Jump(const Target& target, const std::string& baseUrl) {
    const std::lock_guard lock(mutex_);
    // The ptsigx is consumed; a repeated jump gets 403.
    const auto jump = jumps_.find(target.Param("ptsigx").value_or(""));
    if (jump == jumps_.end()) {
        return Text(403, "Unknown ptsigx\n");
    }
    const std::int32_t uin = jump->second;
    jumps_.erase(jump);
    const std::string pskey = Random(40);
    pskeys_[pskey] = uin;
    // The real jump sends the browser on; the login reads its cookies and goes no further.
    HttpReply reply = Redirect(baseUrl + "/oauth2.0/login_jump");
    reply.setCookies.push_back("p_skey=" + pskey + "; Path=/");
    reply.setCookies.push_back("p_uin=o" + std::to_string(uin) + "; Path=/");
    return reply;
}

HttpReply QrService::Authorize(const HttpRequest& request, const std::string& baseUrl) {
    // Prefixing "/?" lets ParseTarget split and decode the form body as a query.
    const Target form = ParseTarget("/?" + request.body);
    const std::lock_guard lock(mutex_);
    const std::string pskey = FindCookie(request.cookie, "p_skey").value_or("");
    const auto login = pskeys_.find(pskey);
    if (login == pskeys_.end()) {
        return Text(403, "Not logged in\n");
    }
    const std::string state = form.Param("state").value_or("");
    // The p_skey stays valid after this, so the same login can authorise again. Each time gets a
    // fresh grant code.
    if (form.Param("g_tk") != std::to_string(SandboxHash33(pskey, 5381)) ||
        form.Param("redirect_uri") != baseUrl + "/index.php" ||
        form.Param("client_id") != "102067279" || form.Param("response_type") != "code" ||
        state.empty()) {
        return Text(400, "Bad authorisation request\n");
    }
    const std::string grant = Random(32);
    grants_[grant] = login->second;
    return Redirect(baseUrl + "/index.php?code=" + grant + "&state=" + state);
}

HttpReply QrService::Enter(const Target& target) {
    const std::lock_guard lock(mutex_);
    // The grant is consumed, and its session is written to the file before the reply.
    const auto grant = grants_.find(target.Param("code").value_or(""));
    if (grant == grants_.end()) {
        return Text(403, "Unknown code\n");
    }
    const std::int32_t uin = grant->second;
    grants_.erase(grant);
    const std::string openId = Random(32);
    const std::string token = Random(32);
    sessions_[token] = Session{openId, uin};
    SaveSessions();
    HttpReply reply = Text(200, "<html><body>乐斗</body></html>", "text/html; charset=utf-8");
    reply.setCookies.push_back("openId=" + openId + "; Path=/");
    reply.setCookies.push_back("accessToken=" + token + "; Path=/");
    reply.setCookies.push_back("newuin=" + std::to_string(uin) + "; Path=/");
    return reply;
}

// A session counts only if the accessToken, openId and newuin cookies all match the stored
// session.
std::optional<std::int32_t> QrService::SessionUin(const std::string& cookie) {
    const auto token = FindCookie(cookie, "accessToken");
    if (!token) {
        return std::nullopt;
    }
    const std::lock_guard lock(mutex_);
    const auto session = sessions_.find(*token);
    if (session == sessions_.end() || FindCookie(cookie, "openId") != session->second.openId ||
        FindCookie(cookie, "newuin") != std::to_string(session->second.uin)) {
        return std::nullopt;
    }
    return session->second.uin;
}

HttpReply QrService::Switch(const Target& target) {
    const std::string action = target.Param("do").value_or("");
    // The world is asked before this lock is taken: the game holds the world's lock while it
    // asks for a session here.
    const std::optional<std::int32_t> uin = ParseUin(target.Param("uin").value_or(""));
    const bool known = uin && accountExists_(*uin);
    const std::lock_guard lock(mutex_);
    // Acts only on the newest shown code. Once Poll has consumed it after a confirm, this gives
    // 409 until a new code is shown.
    const auto code = codes_.find(current_);
    if (code == codes_.end()) {
        return Text(409, "{\"result\":\"error\",\"error\":\"no code shown\"}\n",
                    "application/json; charset=utf-8");
    }
    // Scan works from any state and sets the uin; confirm and refuse need a scanned code; expire
    // works from any state.
    if (action == "scan") {
        if (!known) {
            return Text(404, "{\"error\":\"no such account\"}\n",
                        "application/json; charset=utf-8");
        }
        code->second = Code{CodeState::Scanned, *uin};
    } else if (action == "confirm" && code->second.state == CodeState::Scanned) {
        code->second.state = CodeState::Confirmed;
    } else if (action == "refuse" && code->second.state == CodeState::Scanned) {
        code->second.state = CodeState::Refused;
    } else if (action == "expire") {
        code->second.state = CodeState::Expired;
    } else {
        return Text(400,
                    "{\"result\":\"error\",\"error\":\"do=scan&uin=N, confirm (after scan), "
                    "refuse (after scan) or expire\"}\n",
                    "application/json; charset=utf-8");
    }
    return Text(200, "{\"result\":\"ok\"}\n", "application/json; charset=utf-8");
}

// Makes a session for a known account directly, without the code flow, and saves it like Enter
// does.
HttpReply QrService::NewSession(const Target& target) {
    // The world is asked before this lock is taken, as in Switch.
    const std::optional<std::int32_t> uin = ParseUin(target.Param("uin").value_or(""));
    if (!uin || !accountExists_(*uin)) {
        return Text(400, "uin=N of an account of the sandbox\n");
    }
    const std::lock_guard lock(mutex_);
    const std::string openId = Random(32);
    const std::string token = Random(32);
    sessions_[token] = Session{openId, *uin};
    SaveSessions();
    return Text(200,
                "openId=" + openId + "; accessToken=" + token + "; newuin=" + std::to_string(*uin) +
                    "\n",
                "text/plain; charset=utf-8");
}

// Checks only that uin is well formed, not that the account exists, so sessions of an account the
// world dropped can still be ended. The file is rewritten even when none ended.
HttpReply QrService::ExpireSessions(const Target& target) {
    const std::optional<std::int32_t> uin = ParseUin(target.Param("uin").value_or(""));
    if (!uin) {
        return Text(400, "{\"result\":\"error\",\"error\":\"uin=N\"}\n",
                    "application/json; charset=utf-8");
    }
    const std::lock_guard lock(mutex_);
    int ended = 0;
    for (auto session = sessions_.begin(); session != sessions_.end();) {
        if (session->second.uin == *uin) {
            session = sessions_.erase(session);
            ++ended;
        } else {
            ++session;
        }
    }
    SaveSessions();
    return Text(200, "{\"result\":\"ok\",\"ended\":" + std::to_string(ended) + "}\n",
                "application/json; charset=utf-8");
}

} // namespace KorvelSoft::Sandbox
