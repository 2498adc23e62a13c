// The sandbox served in-process on 127.0.0.1 (a free port), for tests of the programs' own code
// against it: the settings that point every service at it, an account's state as the sandbox
// holds it, and its test switches. Link korvel_sandbox_core to use it.
#pragma once

#include "Server.h"
#include "Service.h"
#include "platform/Settings.h"

#include <json/reader.h>
#include <json/value.h>

#include <sstream>
#include <stdexcept>
#include <string>

class InProcessSandbox {
public:
    InProcessSandbox() : server_(service_) {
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

    // A test switch ("/sandbox/quirks?uin=10001&expire=1"); the reply's HTTP status.
    int Post(const std::string& target) { return service_.Handle({"POST", target, ""}).status; }

private:
    KorvelSoft::Sandbox::Service service_{KorvelSoft::Sandbox::ServiceOptions{}};
    // Stops serving when the sandbox goes.
    KorvelSoft::Sandbox::Server server_;
};
