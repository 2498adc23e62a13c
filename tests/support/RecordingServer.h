// SPDX-License-Identifier: GPL-3.0-or-later
// A real HTTP server for tests: cpp-httplib on 127.0.0.1, on a port the system picks, running in
// a thread of its own. It records the request line and headers of every request it receives and
// answers each path from a handler the test sets (404 for a path without one).
//
// cpp-httplib trims header values, so the bytes a client sent are caught on the way in: clients
// connect to a small relay on 127.0.0.1 that keeps each request head as received and passes the
// connection on to cpp-httplib. A POST's body (by its Content-Length) is kept with its request.
//
// Link the test with korvel_test_support (tests/CMakeLists.txt).
#pragma once

#include <httplib.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <functional>
#include <list>
#include <map>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace KorvelSoft::Testing {

struct RecordedRequest {
    std::string requestLine;        // as received, e.g. "GET /x HTTP/1.1"
    std::vector<std::string> lines; // the header lines as received, in order, without CRLF
    std::string method;             // "GET"
    std::string target;             // path and query as sent, e.g. "/cgi-bin/petpk?cmd=get"
    std::string path;               // the path, percent-decoded by the server
    std::string version;            // "HTTP/1.1"
    std::string body;               // a POST's body as received; empty for a GET
    // Header name and value, sorted by name (case-insensitive); the server's own pseudo headers
    // (REMOTE_ADDR and the like) are left out.
    std::vector<std::pair<std::string, std::string>> headers;
    std::multimap<std::string, std::string> params; // query parameters, percent-decoded
    int remotePort = -1;                            // tells one connection from another
    std::chrono::steady_clock::time_point started;  // when the handler began
    std::chrono::steady_clock::time_point finished; // when the handler returned

    // The first header line of that name (case-insensitive) exactly as received, name and value
    // with all their spaces ("Cookie: a=1; "); "" when absent.
    std::string RawLine(const std::string& name) const {
        for (const std::string& line : lines) {
            const auto colon = line.find(':');
            if (colon != std::string::npos && Same(line.substr(0, colon), name)) {
                return line;
            }
        }
        return {};
    }

    // The value of the first header of that name (case-insensitive), trimmed, "" when absent.
    std::string Header(const std::string& name) const {
        for (const auto& [key, value] : headers) {
            if (Same(key, name)) {
                return value;
            }
        }
        return {};
    }
    std::size_t HeaderCount(const std::string& name) const {
        std::size_t count = 0;
        for (const auto& header : headers) {
            count += Same(header.first, name) ? 1 : 0;
        }
        return count;
    }

private:
    static bool Same(const std::string& a, const std::string& b) {
        if (a.size() != b.size()) {
            return false;
        }
        for (std::size_t i = 0; i < a.size(); ++i) {
            if (std::tolower(static_cast<unsigned char>(a[i])) !=
                std::tolower(static_cast<unsigned char>(b[i]))) {
                return false;
            }
        }
        return true;
    }
};

class RecordingServer {
public:
    using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;

    RecordingServer() {
        server_.Get(".*", [this](const httplib::Request& request, httplib::Response& response) {
            Dispatch(request, response);
        });
        server_.Post(".*", [this](const httplib::Request& request, httplib::Response& response) {
            Dispatch(request, response);
        });
        backendPort_ = server_.bind_to_any_port("127.0.0.1");
        if (backendPort_ <= 0) {
            throw std::runtime_error("the test server could not bind 127.0.0.1");
        }
        serverThread_ = std::thread([this] { server_.listen_after_bind(); });
        // stop() before the listening loop runs would be lost; wait for it.
        while (!server_.is_running()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }

        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address = Loopback(0);
        socklen_t length = sizeof(address);
        if (listener_ < 0 ||
            ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
            ::listen(listener_, 64) != 0 ||
            ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            throw std::runtime_error("the test relay could not listen on 127.0.0.1");
        }
        port_ = ntohs(address.sin_port);
        acceptThread_ = std::thread([this] { AcceptLoop(); });
    }

    ~RecordingServer() {
        Release();
        ::shutdown(listener_, SHUT_RDWR);
        acceptThread_.join();
        ::close(listener_);
        std::list<RelayThread> relays;
        {
            std::lock_guard<std::mutex> lock(relayMutex_);
            stopping_ = true;
            for (const int fd : openSockets_) {
                ::shutdown(fd, SHUT_RDWR);
            }
            relays.swap(relays_);
        }
        for (RelayThread& relay : relays) {
            relay.thread.join();
        }
        server_.stop();
        serverThread_.join();
    }

    RecordingServer(const RecordingServer&) = delete;
    RecordingServer& operator=(const RecordingServer&) = delete;

    // Answers GET and POST requests for exactly this path (the query is not part of it).
    void On(const std::string& path, Handler handler) {
        std::lock_guard<std::mutex> lock(mutex_);
        handlers_[path] = std::move(handler);
    }

    // Answers the path with a fixed body and status.
    void Reply(const std::string& path, std::string body,
               std::string contentType = "application/json", int status = 200) {
        On(path, [body = std::move(body), contentType = std::move(contentType),
                  status](const httplib::Request&, httplib::Response& response) {
            response.status = status;
            response.set_content(body, contentType.c_str());
        });
    }

    int Port() const { return port_; }
    // "http://127.0.0.1:<port>", the form of a server address setting.
    std::string Address() const { return "http://127.0.0.1:" + std::to_string(port_); }

    // Every request received so far, in the order the handlers finished.
    std::vector<RecordedRequest> Requests() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return requests_;
    }
    void Clear() {
        std::lock_guard<std::mutex> lock(mutex_);
        requests_.clear();
    }

    // Blocks the calling handler until Release() or the time limit; for a server that stalls.
    void Stall(std::chrono::milliseconds limit = std::chrono::seconds(10)) {
        std::unique_lock<std::mutex> lock(stallMutex_);
        stallCondition_.wait_for(lock, limit, [this] { return released_; });
    }
    void Release() {
        {
            std::lock_guard<std::mutex> lock(stallMutex_);
            released_ = true;
        }
        stallCondition_.notify_all();
    }

private:
    static sockaddr_in Loopback(int port) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        return address;
    }

    void AcceptLoop() {
        for (;;) {
            const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0) {
                if (errno == EINTR) {
                    continue;
                }
                return; // the listener was shut down
            }
            std::lock_guard<std::mutex> lock(relayMutex_);
            if (stopping_) {
                ::close(client);
                return;
            }
            // Threads of closed connections are joined here, so a long run keeps few of them.
            for (auto it = relays_.begin(); it != relays_.end();) {
                if (it->done) {
                    it->thread.join();
                    it = relays_.erase(it);
                } else {
                    ++it;
                }
            }
            openSockets_.insert(client);
            RelayThread& relay = relays_.emplace_back();
            relay.thread = std::thread([this, client, &relay] {
                Relay(client);
                relay.done = true;
            });
        }
    }

    // Passes one client connection on to cpp-httplib, keeping each request head as received
    // (keyed by the relay's own port towards cpp-httplib, which it sees as the remote port).
    void Relay(int client) {
        const int backend = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address = Loopback(backendPort_);
        sockaddr_in local{};
        socklen_t length = sizeof(local);
        bool connected =
            backend >= 0 &&
            ::connect(backend, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 &&
            ::getsockname(backend, reinterpret_cast<sockaddr*>(&local), &length) == 0;
        if (connected) {
            std::lock_guard<std::mutex> lock(relayMutex_);
            openSockets_.insert(backend);
            connected = !stopping_;
        }
        const int key = ntohs(local.sin_port);
        std::string pending;      // bytes of a request head not complete yet
        std::size_t bodyLeft = 0; // bytes of a request body still to come, not part of a head
        char buffer[16384];
        while (connected) {
            pollfd fds[2] = {{client, POLLIN, 0}, {backend, POLLIN, 0}};
            if (::poll(fds, 2, -1) < 0) {
                if (errno == EINTR) {
                    continue;
                }
                break;
            }
            if (fds[0].revents != 0) {
                const ssize_t got = ::recv(client, buffer, sizeof(buffer), 0);
                if (got <= 0) {
                    break;
                }
                pending.append(buffer, static_cast<std::size_t>(got));
                for (;;) {
                    const std::size_t skipped = std::min(bodyLeft, pending.size());
                    pending.erase(0, skipped);
                    bodyLeft -= skipped;
                    const auto end = pending.find("\r\n\r\n");
                    if (bodyLeft > 0 || end == std::string::npos) {
                        break;
                    }
                    std::string head = pending.substr(0, end);
                    pending.erase(0, end + 4);
                    bodyLeft = ContentLength(head);
                    std::lock_guard<std::mutex> lock(mutex_);
                    heads_[key].push_back(std::move(head));
                }
                if (!SendAll(backend, buffer, static_cast<std::size_t>(got))) {
                    break;
                }
            }
            if (fds[1].revents != 0) {
                const ssize_t got = ::recv(backend, buffer, sizeof(buffer), 0);
                if (got <= 0 || !SendAll(client, buffer, static_cast<std::size_t>(got))) {
                    break;
                }
            }
        }
        std::lock_guard<std::mutex> lock(relayMutex_);
        for (const int fd : {client, backend}) {
            if (fd >= 0) {
                openSockets_.erase(fd);
                ::close(fd);
            }
        }
    }

    // The Content-Length a request head names; 0 when it names none.
    static std::size_t ContentLength(const std::string& head) {
        std::string lower = head;
        for (char& c : lower) {
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        }
        const auto at = lower.find("\r\ncontent-length:");
        return at == std::string::npos
                   ? 0
                   : static_cast<std::size_t>(std::strtoull(head.c_str() + at + 17, nullptr, 10));
    }

    static bool SendAll(int fd, const char* data, std::size_t size) {
        while (size > 0) {
            const ssize_t sent = ::send(fd, data, size, MSG_NOSIGNAL);
            if (sent <= 0) {
                return false;
            }
            data += sent;
            size -= static_cast<std::size_t>(sent);
        }
        return true;
    }

    void Dispatch(const httplib::Request& request, httplib::Response& response) {
        RecordedRequest record;
        record.started = std::chrono::steady_clock::now();
        record.method = request.method;
        record.target = request.target;
        record.path = request.path;
        record.version = request.version;
        record.body = request.body;
        record.remotePort = request.remote_port;
        for (const auto& [key, value] : request.headers) {
            if (key != "REMOTE_ADDR" && key != "REMOTE_PORT" && key != "LOCAL_ADDR" &&
                key != "LOCAL_PORT") {
                record.headers.emplace_back(key, value);
            }
        }
        record.params.insert(request.params.begin(), request.params.end());

        Handler handler;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            auto& heads = heads_[request.remote_port];
            if (!heads.empty()) {
                std::string head = std::move(heads.front());
                heads.pop_front();
                std::size_t start = 0;
                for (std::size_t end = head.find("\r\n", start);; end = head.find("\r\n", start)) {
                    const std::string line = head.substr(start, end - start);
                    if (start == 0) {
                        record.requestLine = line;
                    } else {
                        record.lines.push_back(line);
                    }
                    if (end == std::string::npos) {
                        break;
                    }
                    start = end + 2;
                }
            }
            const auto found = handlers_.find(request.path);
            if (found != handlers_.end()) {
                handler = found->second;
            }
        }
        if (handler) {
            handler(request, response);
        } else {
            response.status = 404;
            response.set_content("<html><body>not found</body></html>", "text/html");
        }
        record.finished = std::chrono::steady_clock::now();
        std::lock_guard<std::mutex> lock(mutex_);
        requests_.push_back(std::move(record));
    }

    httplib::Server server_;
    int backendPort_ = -1;
    std::thread serverThread_;

    int listener_ = -1;
    int port_ = -1;
    std::thread acceptThread_;
    std::mutex relayMutex_;
    bool stopping_ = false;
    std::set<int> openSockets_;
    struct RelayThread {
        std::thread thread;
        std::atomic<bool> done{false};
    };
    std::list<RelayThread> relays_; // list: a running thread's entry never moves

    mutable std::mutex mutex_;
    std::map<std::string, Handler> handlers_;
    std::map<int, std::deque<std::string>> heads_; // request heads by relay port, oldest first
    std::vector<RecordedRequest> requests_;

    std::mutex stallMutex_;
    std::condition_variable stallCondition_;
    bool released_ = false;
};

} // namespace KorvelSoft::Testing
