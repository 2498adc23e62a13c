// SPDX-License-Identifier: GPL-3.0-or-later
// The sandbox's QR-code login and saved sessions: the code's PNG with its "qrsig", the poll's
// ptuiCB states, the jump that sets "p_skey", QQ Connect's authorisation redirecting to the
// game's page, and that page setting "openId", "accessToken" and "newuin". The switches scan,
// confirm or refuse the current code, let it expire, and make a saved session expire. The saved
// sessions handed out can be kept in a file, so that they outlive a restart as the real ones do.
#pragma once

#include "Http.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <string>

namespace KorvelSoft::Sandbox {

class QrService {
public:
    // accountExists says whether a QQ number is an account of the world. With a sessionsFile,
    // the saved sessions are read from it (those of accounts the world has) and written to it
    // whole after every change; without, they live as long as the service.
    explicit QrService(std::function<bool(std::int32_t)> accountExists,
                       std::filesystem::path sessionsFile = {});

    // Answers a request of the QR-code login, or none when the path is not one of its own.
    // baseUrl is where clients reach the sandbox.
    std::optional<HttpReply> Handle(const HttpRequest& request, const Target& target,
                                    const std::string& baseUrl);

    // The account whose current saved session the Cookie header carries (all three cookies).
    std::optional<std::int32_t> SessionUin(const std::string& cookie);

    // "POST /sandbox/qr?do=scan&uin=N", "do=confirm", "do=refuse", "do=expire": acts on the
    // code shown last. "POST /sandbox/expire-session?uin=N" ends the account's saved sessions.
    HttpReply Switch(const Target& target);
    HttpReply ExpireSessions(const Target& target);
    // "POST /sandbox/new-session?uin=N": a new saved session of account N, answered as the
    // cookie text a browser's developer tools show, for trying the cookie import by hand.
    HttpReply NewSession(const Target& target);

    // Forgets every code and session, the kept ones included.
    void Reset();

    static bool IsQrPath(const std::string& path);

private:
    enum class CodeState { Waiting, Scanned, Confirmed, Refused, Expired };
    struct Code {
        CodeState state = CodeState::Waiting;
        std::int32_t uin = 0;
    };

    std::string Random(std::size_t digits);
    HttpReply Show();
    HttpReply Poll(const Target& target, const std::string& cookie, const std::string& baseUrl);
    HttpReply Jump(const Target& target, const std::string& baseUrl);
    HttpReply Authorize(const HttpRequest& request, const std::string& baseUrl);
    HttpReply Enter(const Target& target);
    // The sessions file: read at start, written with the lock held after each change.
    void LoadSessions();
    void SaveSessions();

    std::function<bool(std::int32_t)> accountExists_;
    const std::filesystem::path sessionsFile_;
    std::mutex mutex_;
    std::mt19937 random_;
    std::map<std::string, Code> codes_;          // by qrsig
    std::string current_;                        // the qrsig of the code shown last
    std::map<std::string, std::int32_t> jumps_;  // ptsigx of a confirmed code
    std::map<std::string, std::int32_t> pskeys_; // p_skey of a login
    std::map<std::string, std::int32_t> grants_; // authorisation codes, used once
    struct Session {
        std::string openId;
        std::int32_t uin = 0;
    };
    std::map<std::string, Session> sessions_; // by accessToken
};

// hash33 as the QR-code login computes it: h += (h << 5) + byte, from start; & 0x7fffffff.
std::uint32_t SandboxHash33(std::string_view text, std::uint32_t start);

// A PNG (8-bit grey, stored deflate) of a square pattern the bytes of the text decide, with the
// three corner squares of a QR code, each module scale pixels, with a quiet zone.
std::string PatternPng(std::string_view text, int scale);

} // namespace KorvelSoft::Sandbox
