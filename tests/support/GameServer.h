// SPDX-License-Identifier: GPL-3.0-or-later
// A scripted game server for the tests and the benchmarks: the game's CGI "/cgi-bin/petpk" on
// 127.0.0.1 (any free port), served by cpp-httplib from a thread of its own.
//
// Answers are keyed by a whole query ("cmd=fight&puin=4") or by a command alone ("fight"); a
// whole query's answers win over its command's. The answers queued for a key are served in
// order and the last one repeats; a query with none is answered 404, which the client takes as
// no reply. Bodies are written in UTF-8 and sent in the game's code page, as the game sends
// them. Every query is recorded in arrival order.
#pragma once

#include "platform/Text.h"

#include <httplib.h>

#include <chrono>
#include <deque>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace KorvelSoft::Testing {

class GameServer {
public:
    using Clock = std::chrono::steady_clock;

    GameServer() {
        server_.Get("/cgi-bin/petpk",
                    [this](const httplib::Request& request, httplib::Response& response) {
                        Answer(request, response);
                    });
        port_ = server_.bind_to_any_port("127.0.0.1");
        if (port_ <= 0) {
            throw std::runtime_error("the game server cannot listen on 127.0.0.1");
        }
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        while (!server_.is_running()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    ~GameServer() {
        server_.stop();
        thread_.join();
    }
    GameServer(const GameServer&) = delete;
    GameServer& operator=(const GameServer&) = delete;

    std::string Address() const { return "http://127.0.0.1:" + std::to_string(port_); }

    // Answers key with this body from now on, whatever was queued for it.
    void Reply(const std::string& key, const std::string& utf8Body, int status = 200) {
        std::lock_guard<std::mutex> lock(mutex_);
        script_[key] = {{status, Encode(utf8Body)}};
    }
    // Queues a further answer for key, served after those queued before.
    void Queue(const std::string& key, const std::string& utf8Body, int status = 200) {
        std::lock_guard<std::mutex> lock(mutex_);
        script_[key].push_back({status, Encode(utf8Body)});
    }
    // The same, with the body's bytes sent as they are.
    void QueueBytes(const std::string& key, const std::string& body, int status = 200) {
        std::lock_guard<std::mutex> lock(mutex_);
        script_[key].push_back({status, body});
    }
    // Answers key with an HTTP error from now on: a failed request.
    void Fail(const std::string& key) { Reply(key, "", 500); }
    // Holds every answer back this long before it is sent.
    void Delay(std::chrono::milliseconds delay) {
        std::lock_guard<std::mutex> lock(mutex_);
        delay_ = delay;
    }

    // The query of every request received, in order ("cmd=visit&puin=10001&kind=1").
    std::vector<std::string> Queries() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return queries_;
    }
    // When each query of Queries() arrived.
    std::vector<Clock::time_point> ArrivalTimes() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return arrivals_;
    }
    void ClearQueries() {
        std::lock_guard<std::mutex> lock(mutex_);
        queries_.clear();
        arrivals_.clear();
    }

private:
    struct Scripted {
        int status;
        std::string body;
    };

    static std::string Encode(const std::string& utf8) {
        return KorvelSoft::Utf16ToAnsi(KorvelSoft::Utf8ToUtf16(utf8));
    }

    void Answer(const httplib::Request& request, httplib::Response& response) {
        const auto mark = request.target.find('?');
        const std::string query =
            mark == std::string::npos ? std::string() : request.target.substr(mark + 1);
        Scripted answer{404, ""};
        std::chrono::milliseconds delay{0};
        {
            std::lock_guard<std::mutex> lock(mutex_);
            queries_.push_back(query);
            arrivals_.push_back(Clock::now());
            auto found = script_.find(query);
            if (found == script_.end() || found->second.empty()) {
                found = script_.find(request.get_param_value("cmd"));
            }
            if (found != script_.end() && !found->second.empty()) {
                answer = found->second.front();
                if (found->second.size() > 1) {
                    found->second.pop_front(); // the last answer repeats
                }
            }
            delay = delay_;
        }
        if (delay.count() > 0) {
            std::this_thread::sleep_for(delay);
        }
        response.status = answer.status;
        response.set_content(answer.body, "text/html; charset=gbk");
    }

    httplib::Server server_;
    int port_ = 0;
    std::thread thread_;
    mutable std::mutex mutex_;
    std::map<std::string, std::deque<Scripted>> script_;
    std::chrono::milliseconds delay_{0};
    std::vector<std::string> queries_;
    std::vector<Clock::time_point> arrivals_;
};

} // namespace KorvelSoft::Testing
