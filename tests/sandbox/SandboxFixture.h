// SPDX-License-Identifier: GPL-3.0-or-later
// A sandbox served in-process on 127.0.0.1 (a free port) and a plain HTTP client to talk to it,
// with the client-side steps of a login computed here, independently of the sandbox's code.
#pragma once

#include "Server.h"
#include "Service.h"
#include "platform/Text.h"
#include "support/LoginHashes.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <json/reader.h>
#include <json/value.h>
#include <json/writer.h>
#include <memory>
#include <optional>
#include <string>

namespace SandboxTesting {

using LoginHashes::PasswordParameter;
using LoginHashes::StoredHash;

inline Json::Value ParseJson(const std::string& text) {
    Json::Value value;
    Json::CharReaderBuilder builder;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    std::string errors;
    if (!reader->parse(text.data(), text.data() + text.size(), &value, &errors)) {
        ADD_FAILURE() << "not JSON: " << errors << "\n" << text;
    }
    return value;
}

// The verify-code field of a check reply: between the first ",'" and the next "'".
inline std::string CheckField(const std::string& reply) {
    const std::size_t start = reply.find(",'");
    if (start == std::string::npos) {
        return "";
    }
    const std::size_t end = reply.find('\'', start + 2);
    return reply.substr(start + 2, end == std::string::npos ? std::string::npos : end - start - 2);
}

// The result code of a login reply: between "ptuiCB('" and the next "'".
inline std::string LoginCode(const std::string& reply) {
    const std::size_t start = reply.find("ptuiCB('");
    if (start == std::string::npos) {
        return "-1";
    }
    const std::size_t end = reply.find('\'', start + 8);
    return reply.substr(start + 8, end - start - 8);
}

class SandboxTest : public ::testing::Test {
protected:
    void SetUp() override { StartSandbox(KorvelSoft::Sandbox::ServiceOptions{}); }

    void StartSandbox(const KorvelSoft::Sandbox::ServiceOptions& options) {
        client.reset();
        server.reset();
        service = std::make_unique<KorvelSoft::Sandbox::Service>(options);
        server = std::make_unique<KorvelSoft::Sandbox::Server>(*service);
        port = server->Start("127.0.0.1", 0);
        ASSERT_GT(port, 0);
        client = std::make_unique<httplib::Client>("127.0.0.1", port);
        client->set_read_timeout(10, 0);
    }

    void TearDown() override {
        client.reset();
        server.reset();
        service.reset();
    }

    httplib::Result Get(const std::string& target, const std::string& cookie = "") {
        httplib::Headers headers;
        if (!cookie.empty()) {
            headers.emplace("Cookie", cookie);
        }
        return client->Get(target, headers);
    }

    std::string Body(const std::string& target, const std::string& cookie = "") {
        auto reply = Get(target, cookie);
        if (!reply) {
            ADD_FAILURE() << "no reply to " << target;
            return "";
        }
        return reply->body;
    }

    std::string CheckReply(const std::string& uin) {
        return Body("/check?uin=" + uin + "&appid=46000101&r=0.5000000000000000");
    }

    httplib::Result LoginRequest(const std::string& uin, const std::string& p,
                                 const std::string& code) {
        return Get("/login?u=" + uin + "&p=" + p + "&verifycode=" + code +
                   "&=on&aid=46000101&u1=http%3A%2F%2Fimgcache.example%2Fqzone%2Fv5%2F"
                   "loginsucc.html%3Fpara%3Dizone&ptredirect=1&h=1&from_ui=1&dumy=&fp="
                   "loginerroralert");
    }

    // Logs in the way the client does (check, the code it gives, the login) and returns the
    // Cookie header the game commands then carry, empty when the login failed.
    std::string Login(const std::string& uin, const std::string& password) {
        const std::string code = CheckField(CheckReply(uin));
        auto reply = LoginRequest(uin, PasswordParameter(password, code), code);
        if (!reply || LoginCode(reply->body) != "0") {
            ADD_FAILURE() << "login of " << uin << " failed: " << (reply ? reply->body : "");
            return "";
        }
        std::string cookie;
        for (const auto& [name, value] : reply->headers) {
            if (name == "Set-Cookie") {
                cookie += value.substr(0, value.find(';')) + "; ";
            }
        }
        return cookie;
    }

    // A game command's reply, converted from the game's code page to UTF-8 and parsed.
    Json::Value Game(const std::string& query, const std::string& cookie) {
        const std::string body = Body("/cgi-bin/petpk?" + query, cookie);
        return ParseJson(KorvelSoft::Utf16ToUtf8(KorvelSoft::AnsiToUtf16(body)));
    }

    Json::Value State(int uin) {
        return ParseJson(Body("/sandbox/state?uin=" + std::to_string(uin)));
    }

    std::unique_ptr<KorvelSoft::Sandbox::Service> service;
    std::unique_ptr<KorvelSoft::Sandbox::Server> server;
    std::unique_ptr<httplib::Client> client;
    int port = 0;
};

} // namespace SandboxTesting
