// SPDX-License-Identifier: GPL-3.0-or-later
// korvel-sandbox: the local stand-in for the QQ login, captcha, game and update services.
//
//   korvel-sandbox [--world FILE] [--host 127.0.0.1] [--port N] [--state-dir DIR]
//                  [--generated-accounts N] [--help-page FILE] [--tower-wait S]
//   korvel-sandbox [--world FILE] --fill-history FILE
//
// Prints "listening on http://HOST:PORT" as its first line once it accepts connections (with
// --port 0 the system chooses the port) and serves until SIGINT or SIGTERM.
#include "Generated.h"
#include "HistoryFill.h"
#include "Server.h"
#include "Service.h"

#include <csignal>
#include <cstdlib>
#include <ctime>
#include <iostream>
#include <pthread.h>
#include <string>
#include <thread>

namespace {

// The days --fill-history fills, as many as the window's statistics draw.
constexpr int FillDays = 30;

// --fill-history: the exit status.
int FillHistory(const std::filesystem::path& worldFile, const std::string& path) {
    // Loading happens inside the try, so WorldError and any other std::exception become exit
    // status 1 with the message on stderr.
    try {
        const KorvelSoft::Sandbox::World world = KorvelSoft::Sandbox::LoadWorld(worldFile);
        std::string error;
        // A negative count means failure, with the reason left in error. Otherwise the count is
        // the number of rounds written over the FillDays days that end at the current time.
        const int written =
            KorvelSoft::Sandbox::FillHistory(world, path, std::time(nullptr), FillDays, error);
        if (written < 0) {
            std::cerr << "korvel-sandbox: " << error << '\n';
            return 1;
        }
        std::cout << "korvel-sandbox: " << written << " rounds of the last " << FillDays
                  << " days written into " << path << '\n';
        return 0;
    } catch (const std::exception& error) {
        std::cerr << "korvel-sandbox: " << error.what() << '\n';
        return 1;
    }
}

void Usage(std::ostream& out) {
    // The defaults in the help text come from DefaultWorldFile, FirstGeneratedUin,
    // GeneratedPassword and DefaultHelpPage, so the help shows their actual values.
    out << "usage: korvel-sandbox [--world FILE] [--host 127.0.0.1] [--port N] "
           "[--state-dir DIR] [--generated-accounts N] [--help-page FILE] [--tower-wait S]\n"
           "  --world FILE     the world to serve (default: "
        << KorvelSoft::Sandbox::DefaultWorldFile().string()
        << ")\n"
           "  --host ADDRESS   a loopback address to listen on (default: 127.0.0.1)\n"
           "  --port N         the port, 0 for any free one (default: 0)\n"
           "  --state-dir DIR  keep the game state in DIR/state.json across restarts\n"
           "  --generated-accounts N\n"
           "                   add N accounts, QQ numbers from "
        << KorvelSoft::Sandbox::FirstGeneratedUin << " on, password \""
        << KorvelSoft::Sandbox::GeneratedPassword
        << "\" (default: 0)\n"
           "  --tower-wait S   the tower's pause between two floors, 0 to 15 seconds "
           "(default: 0)\n"
           "  --help-page FILE the page served as the program's help, /update/viduz.html "
           "(default: "
        << KorvelSoft::Sandbox::DefaultHelpPage().string()
        << ")\n"
           "  --fill-history FILE\n"
           "                   serve nothing: give the world's accounts "
        << FillDays
        << " days of rounds in the\n"
           "                   history FILE (korvel's history.sqlite beside its Config folder),\n"
           "                   leaving the days that have rounds already as they are\n";
}

bool ParsePort(const std::string& text, int& port) {
    // Only digits are accepted, and at most five, so stoi cannot overflow. For example, "70000"
    // passes the length check, stoi gives 70000, and the function returns false. port is written
    // even on failure, but main exits in that case.
    if (text.empty() || text.size() > 5 ||
        text.find_first_not_of("0123456789") != std::string::npos) {
        return false;
    }
    port = std::stoi(text);
    return port <= 65535;
}

bool ParseCount(const std::string& text, int& count) {
    // Six digits at most keep the value at 999999 or below, within int, before the
    // MaxGeneratedAccounts bound is applied. --tower-wait reuses this function and adds its own
    // limit of 15.
    if (text.empty() || text.size() > 6 ||
        text.find_first_not_of("0123456789") != std::string::npos) {
        return false;
    }
    count = std::stoi(text);
    return count <= KorvelSoft::Sandbox::MaxGeneratedAccounts;
}

} // namespace

int main(int argc, char** argv) {
    KorvelSoft::Sandbox::ServiceOptions options;
    std::string host = "127.0.0.1";
    int port = 0;
    std::string fillHistory;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Help is checked before the value check, so "--help" works even as the last argument.
        if (arg == "--help" || arg == "-h") {
            Usage(std::cout);
            return 0;
        }
        // Every other option takes a value, so a final argument without one fails here, known
        // option or not. Usage errors exit with 2; runtime failures exit with 1.
        if (i + 1 >= argc) {
            std::cerr << "korvel-sandbox: " << arg << " needs a value or is unknown\n";
            Usage(std::cerr);
            return 2;
        }
        // The next argument is taken as the value whatever it looks like: "--world --port" makes
        // "--port" the world file.
        const std::string value = argv[++i];
        if (arg == "--world") {
            options.worldFile = value;
        } else if (arg == "--host") {
            host = value;
        } else if (arg == "--port") {
            if (!ParsePort(value, port)) {
                std::cerr << "korvel-sandbox: --port takes a number from 0 to 65535\n";
                return 2;
            }
        } else if (arg == "--state-dir") {
            options.stateDir = value;
        } else if (arg == "--generated-accounts") {
            if (!ParseCount(value, options.generatedAccounts)) {
                std::cerr << "korvel-sandbox: --generated-accounts takes a number from 0 to "
                          << KorvelSoft::Sandbox::MaxGeneratedAccounts << '\n';
                return 2;
            }
        } else if (arg == "--tower-wait") {
            if (!ParseCount(value, options.towerWaitSeconds) || options.towerWaitSeconds > 15) {
                std::cerr << "korvel-sandbox: --tower-wait takes a number from 0 to 15\n";
                return 2;
            }
        } else if (arg == "--help-page") {
            options.helpPage = value;
        } else if (arg == "--fill-history") {
            fillHistory = value;
        } else {
            std::cerr << "korvel-sandbox: unknown option " << arg << '\n';
            Usage(std::cerr);
            return 2;
        }
    }
    if (!fillHistory.empty()) {
        // --fill-history serves nothing. Only --world matters for it, and --host, --port and the
        // other serving options are ignored, including the loopback check below.
        return FillHistory(options.worldFile, fillHistory);
    }
    if (!KorvelSoft::Sandbox::IsLoopbackHost(host)) {
        std::cerr << "korvel-sandbox: --host must be a loopback address such as 127.0.0.1\n";
        return 2;
    }

    // SIGINT and SIGTERM are taken by sigwait below; every thread started from here on
    // inherits the blocked mask, so no server thread is interrupted by them.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    try {
        KorvelSoft::Sandbox::Service service(options);
        KorvelSoft::Sandbox::Server server(service);
        std::string failure;
        // A negative result means the bind failed, with the reason in failure. The message shows
        // the port that was asked for, which may be 0.
        const int bound = server.Bind(host, port, &failure);
        if (bound < 0) {
            std::cerr << "korvel-sandbox: cannot listen on " << host << " port " << port << ": "
                      << failure << '\n';
            return 1;
        }
        // The server runs on its own thread while the main thread waits for a signal.
        std::thread serving([&server] { server.Run(); });
        // endl flushes, so a parent process reading stdout sees this first line at once.
        std::cout << "listening on " << server.BaseUrl() << std::endl;
        int received = 0;
        // Returns once SIGINT or SIGTERM arrives. Stop comes before join, so the serving thread
        // has been told to end before main waits for it.
        sigwait(&signals, &received);
        server.Stop();
        serving.join();
        std::cerr << "korvel-sandbox: stopped\n";
    } catch (const std::exception& error) {
        // A failure while building Service or Server, or one thrown on this thread, ends the
        // program with status 1.
        std::cerr << "korvel-sandbox: " << error.what() << '\n';
        return 1;
    }
    return 0;
}
