// SPDX-License-Identifier: GPL-3.0-or-later
// The sandbox's HTTP server: cpp-httplib on a loopback address, handing every request to a
// Service. The server's worker threads call the service concurrently; the service locks.
#pragma once

#include "Service.h"

#include <functional>
#include <memory>
#include <string>

namespace KorvelSoft::Sandbox {

// True for the addresses the sandbox may listen on: 127.0.0.0/8, ::1 and "localhost".
bool IsLoopbackHost(const std::string& host);

class Server {
public:
    // The service must outlive the server.
    explicit Server(Service& service);
    ~Server(); // stops serving and waits for the serving thread, if Start began one
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    // Binds to a loopback host and a port (0: any free port) and tells the service its base
    // address. Returns the port, or -1 when the host is not loopback or the bind failed; then
    // failure (when given) says why in a few words, e.g. "the port is in use". A port another
    // program listens on is refused, a second sandbox's included: the socket does not share it.
    int Bind(const std::string& host, int port, std::string* failure = nullptr);

    // Serves on the calling thread until Stop is called from another thread. After Bind.
    void Run();

    // Bind, then Run on a thread of its own; returns once the server accepts connections.
    // Returns the port, or -1.
    int Start(const std::string& host, int port);

    // Ends Run; safe to call from any thread, also before Run has begun accepting.
    void Stop();

    // Has observer called with every request before the service answers it, on the server's
    // worker threads (benchmarks record the requests a client sent). Before Start or Run.
    void Observe(std::function<void(const HttpRequest&)> observer);

    // "http://HOST:PORT" after a successful Bind.
    const std::string& BaseUrl() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace KorvelSoft::Sandbox
