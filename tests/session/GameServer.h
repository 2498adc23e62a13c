// A scripted game server for session tests: cpp-httplib on 127.0.0.1, any free port, answering
// "/cgi-bin/petpk" GETs from a script keyed by the query ("cmd=visit&puin=10001&kind=1") and
// recording every query in arrival order.
#pragma once

#include <httplib.h>

#include <chrono>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class ScriptedGameServer {
public:
    ScriptedGameServer() {
        server_.Get("/cgi-bin/petpk",
                    [this](const httplib::Request& request, httplib::Response& response) {
                        const std::string query = QueryOf(request.target);
                        std::lock_guard<std::mutex> lock(mutex_);
                        queries_.push_back(query);
                        arrivals_.push_back(std::chrono::steady_clock::now());
                        auto found = script_.find(query);
                        if (found == script_.end() || found->second.empty()) {
                            response.status = 404;
                            return;
                        }
                        const Answer answer = found->second.front();
                        if (found->second.size() > 1) {
                            found->second.pop_front(); // the last answer repeats
                        }
                        response.status = answer.status;
                        response.set_content(answer.body, "text/html; charset=gb2312");
                    });
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        while (!server_.is_running()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    ~ScriptedGameServer() {
        server_.stop();
        thread_.join();
    }
    ScriptedGameServer(const ScriptedGameServer&) = delete;
    ScriptedGameServer& operator=(const ScriptedGameServer&) = delete;

    std::string Address() const { return "http://127.0.0.1:" + std::to_string(port_); }

    // Queues an answer for a query; answers are served in order and the last one repeats.
    void Reply(const std::string& query, const std::string& body, int status = 200) {
        std::lock_guard<std::mutex> lock(mutex_);
        script_[query].push_back({status, body});
    }
    // Forgets what was queued for the query and answers it with body from now on.
    void Replace(const std::string& query, const std::string& body, int status = 200) {
        std::lock_guard<std::mutex> lock(mutex_);
        script_[query] = {{status, body}};
    }
    // The query is answered with an HTTP error, which the client takes as no reply.
    void Fail(const std::string& query) { Replace(query, "", 500); }

    std::vector<std::string> Queries() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return queries_;
    }
    // When each query of Queries() arrived.
    std::vector<std::chrono::steady_clock::time_point> ArrivalTimes() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return arrivals_;
    }
    void ClearQueries() {
        std::lock_guard<std::mutex> lock(mutex_);
        queries_.clear();
        arrivals_.clear();
    }

private:
    struct Answer {
        int status;
        std::string body;
    };

    static std::string QueryOf(const std::string& target) {
        const auto mark = target.find('?');
        return mark == std::string::npos ? std::string() : target.substr(mark + 1);
    }

    httplib::Server server_;
    int port_ = 0;
    std::thread thread_;
    mutable std::mutex mutex_;
    std::map<std::string, std::deque<Answer>> script_;
    std::vector<std::string> queries_;
    std::vector<std::chrono::steady_clock::time_point> arrivals_;
};
