// SPDX-License-Identifier: GPL-3.0-or-later
// The sandbox served in-process on 127.0.0.1 (a free port), for tests of the programs' own code
// against it: the settings that point every service at it, an account's state as the sandbox
// holds it, the game commands it received, how many requests reached each path, and its test
// switches. Link korvel_sandbox_core to
// use it.
#pragma once

#include "Server.h"
#include "Service.h"
#include "platform/Settings.h"

#include <json/reader.h>
#include <json/value.h>

#include <map>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

class InProcessSandbox {
public:
    InProcessSandbox() : server_(service_) {
        server_.Observe([this](const KorvelSoft::Sandbox::HttpRequest& request) {
            static constexpr std::string_view Game = "/cgi-bin/petpk?";
            const std::lock_guard lock(mutex_);
            ++arrived_[request.target.substr(0, request.target.find('?'))];
            if (std::string_view(request.target).starts_with(Game)) {
                gameQueries_.push_back(request.target.substr(Game.size()));
            }
        });
        if (server_.Start("127.0.0.1", 0) < 0) {
            throw std::runtime_error("the sandbox cannot listen on 127.0.0.1");
        }
    }

    // The program's settings with every service at the sandbox.
    KorvelSoft::Settings Settings() const {
        return KorvelSoft::Settings::FromBuild().AtServer(server_.BaseUrl());
    }

    // An account's state ("/sandbox/state?uin=N"); null when the sandbox has no such account.
    Json::Value State(int uin) {
        const auto reply =
            service_.Handle({"GET", "/sandbox/state?uin=" + std::to_string(uin), ""});
        Json::Value value;
        std::istringstream(reply.body) >> value;
        return value;
    }

    // The body of the reply to a GET of the target ("/notify/received.json").
    std::string GetText(const std::string& target) {
        return service_.Handle({"GET", target, ""}).body;
    }

    // A test switch ("/sandbox/quirks?uin=10001&expire=1"); the reply's HTTP status.
    int Post(const std::string& target) { return service_.Handle({"POST", target, ""}).status; }
    // The same, for the reply's body.
    std::string PostForText(const std::string& target) {
        return service_.Handle({"POST", target, ""}).body;
    }

    // The query of every game command received so far, in order ("cmd=visit&puin=10001&kind=1").
    std::vector<std::string> GameQueries() const {
        const std::lock_guard lock(mutex_);
        return gameQueries_;
    }

    // How many requests for path ("/ptqrlogin") have reached the sandbox so far.
    int Arrived(const std::string& path) const {
        const std::lock_guard lock(mutex_);
        const auto found = arrived_.find(path);
        return found == arrived_.end() ? 0 : found->second;
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::string> gameQueries_;
    std::map<std::string, int> arrived_;
    KorvelSoft::Sandbox::Service service_{KorvelSoft::Sandbox::ServiceOptions{}};
    // Stops serving when the sandbox goes.
    KorvelSoft::Sandbox::Server server_;
};
