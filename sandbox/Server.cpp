// SPDX-License-Identifier: GPL-3.0-or-later
#include "Server.h"

#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace KorvelSoft::Sandbox {

bool IsLoopbackHost(const std::string& host) {
    if (host == "localhost" || host == "::1") {
        return true;
    }
    in_addr address{};
    return inet_pton(AF_INET, host.c_str(), &address) == 1 && (ntohl(address.s_addr) >> 24) == 127;
}

namespace {

// Only SO_REUSEADDR, so that a restart binds while the last run's connections linger. httplib's
// own default sets SO_REUSEPORT on Linux, with which a second sandbox on the same port would
// share it and take half the requests into a world of its own.
void ExclusiveSocketOptions(socket_t sock) {
    const int yes = 1;
    setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
}

// Why binding address (a numeric loopback address) and port failed: httplib says only that it
// did, so a socket of the same kind is bound again to learn the system's reason.
std::string BindFailure(const std::string& address, int port) {
    sockaddr_storage storage{};
    socklen_t length = 0;
    const bool six = address.find(':') != std::string::npos;
    if (six) {
        auto* in6 = reinterpret_cast<sockaddr_in6*>(&storage);
        in6->sin6_family = AF_INET6;
        in6->sin6_port = htons(static_cast<std::uint16_t>(port));
        inet_pton(AF_INET6, address.c_str(), &in6->sin6_addr);
        length = sizeof(sockaddr_in6);
    } else {
        auto* in4 = reinterpret_cast<sockaddr_in*>(&storage);
        in4->sin_family = AF_INET;
        in4->sin_port = htons(static_cast<std::uint16_t>(port));
        inet_pton(AF_INET, address.c_str(), &in4->sin_addr);
        length = sizeof(sockaddr_in);
    }
    const int sock = ::socket(six ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (sock < 0) {
        return std::strerror(errno);
    }
    ExclusiveSocketOptions(sock);
    const int bound = ::bind(sock, reinterpret_cast<const sockaddr*>(&storage), length);
    const int error = errno;
    ::close(sock);
    if (bound == 0) {
        return "the address cannot be listened on";
    }
    return error == EADDRINUSE ? "the port is in use" : std::strerror(error);
}

} // namespace

struct Server::Impl {
    explicit Impl(Service& s) : service(s) {}

    Service& service;
    std::function<void(const HttpRequest&)> observer;
    httplib::Server http;
    std::string baseUrl;
    std::thread thread;
    std::atomic<bool> stopping{false};
    std::atomic<bool> serving{false};
    std::atomic<bool> finished{false};
};

Server::Server(Service& service) : impl_(std::make_unique<Impl>(service)) {
    httplib::Server& http = impl_->http;
    http.set_socket_options(ExclusiveSocketOptions);
    // Requests of the clients have no body worth speaking of; slow or huge ones are cut off.
    http.set_payload_max_length(64 * 1024);
    http.set_read_timeout(5, 0);
    http.set_write_timeout(5, 0);
    const auto serve = [this](const httplib::Request& request, std::string body,
                              httplib::Response& response) {
        HttpRequest mine;
        mine.method = request.method;
        mine.target = request.target;
        mine.body = std::move(body);
        for (const auto& [name, value] : request.headers) {
            if (name != "Cookie" && name != "REMOTE_ADDR" && name != "REMOTE_PORT" &&
                name != "LOCAL_ADDR" && name != "LOCAL_PORT") {
                mine.headers.emplace_back(name, value);
            }
        }
        // Several Cookie headers are read as one.
        const std::size_t count = request.get_header_value_count("Cookie");
        for (std::size_t i = 0; i < count; ++i) {
            if (i > 0) {
                mine.cookie += "; ";
            }
            mine.cookie += request.get_header_value("Cookie", i);
        }
        if (impl_->observer) {
            impl_->observer(mine);
        }
        HttpReply reply = impl_->service.Handle(mine);
        if (reply.delayMs > 0) {
            // Outside the service's lock: only this reply waits.
            std::this_thread::sleep_for(std::chrono::milliseconds(reply.delayMs));
        }
        response.status = reply.status;
        for (const std::string& cookie : reply.setCookies) {
            response.headers.emplace("Set-Cookie", cookie);
        }
        if (!reply.location.empty()) {
            response.set_header("Location", reply.location);
        }
        response.set_content(std::move(reply.body), reply.contentType.c_str());
    };
    const auto handler = [serve](const httplib::Request& request, httplib::Response& response) {
        serve(request, request.body, response);
    };
    http.Get(".*", handler);
    // A POST without Content-Length or Transfer-Encoding has no body (`curl -X POST` sends the
    // test switches so), but httplib would wait for the connection to close to read one. So the
    // body (the QR-code login's authorisation form) is read here, and only when there is one.
    http.Post(".*", [serve](const httplib::Request& request, httplib::Response& response,
                            const httplib::ContentReader& content) {
        std::string body;
        if (request.has_header("Content-Length") || request.has_header("Transfer-Encoding")) {
            if (!content([&body](const char* data, std::size_t size) {
                    body.append(data, size);
                    return true;
                })) {
                response.status = 400;
                return;
            }
        }
        serve(request, std::move(body), response);
    });
    http.Put(".*", handler);
    http.Patch(".*", handler);
    http.Delete(".*", handler);
    http.Options(".*", handler);
}

Server::~Server() {
    Stop();
    if (impl_->thread.joinable()) {
        impl_->thread.join();
    }
}

int Server::Bind(const std::string& host, int port, std::string* failure) {
    if (!IsLoopbackHost(host) || port < 0 || port > 65535) {
        if (failure != nullptr) {
            *failure = "not a loopback address and port";
        }
        return -1;
    }
    const std::string address = host == "localhost" ? "127.0.0.1" : host;
    int bound = -1;
    if (port == 0) {
        bound = impl_->http.bind_to_any_port(address);
    } else if (impl_->http.bind_to_port(address, port)) {
        bound = port;
    }
    if (bound <= 0) {
        if (failure != nullptr) {
            *failure = BindFailure(address, port);
        }
        return -1;
    }
    const std::string shown =
        address.find(':') != std::string::npos ? "[" + address + "]" : address;
    impl_->baseUrl = "http://" + shown + ":" + std::to_string(bound);
    impl_->service.SetBaseUrl(impl_->baseUrl);
    return bound;
}

void Server::Run() {
    impl_->serving = true;
    if (!impl_->stopping) {
        impl_->http.listen_after_bind();
    }
    impl_->serving = false;
    impl_->finished = true;
}

int Server::Start(const std::string& host, int port) {
    const int bound = Bind(host, port);
    if (bound < 0) {
        return -1;
    }
    impl_->thread = std::thread([this] { Run(); });
    while (!impl_->http.is_running() && !impl_->finished) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return impl_->finished ? -1 : bound;
}

// httplib's stop() does nothing until the listening loop runs, so wait for it to run first,
// unless no Run is under way at all.
void Server::Stop() {
    impl_->stopping = true;
    while (impl_->serving && !impl_->http.is_running()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    impl_->http.stop();
}

void Server::Observe(std::function<void(const HttpRequest&)> observer) {
    impl_->observer = std::move(observer);
}

const std::string& Server::BaseUrl() const {
    return impl_->baseUrl;
}

} // namespace KorvelSoft::Sandbox
