// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/Process.h"

#include <cerrno>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <thread>

extern char** environ;

namespace KorvelSoft {

bool StartProcess(const std::string& path, const std::vector<std::string>& arguments) noexcept {
    pid_t pid = -1;
    try {
        if (path.empty() || arguments.empty()) {
            return false;
        }
        std::vector<char*> argv;
        argv.reserve(arguments.size() + 1);
        for (const std::string& argument : arguments) {
            argv.push_back(const_cast<char*>(argument.c_str()));
        }
        argv.push_back(nullptr);
        // posix_spawn, not posix_spawnp: the path is used as given. glibc reports a failed exec
        // (a missing file, a file that is not executable here) as the result of this call.
        if (posix_spawn(&pid, path.c_str(), nullptr, nullptr, argv.data(), environ) != 0) {
            return false;
        }
    } catch (...) {
        return false; // out of memory before anything was started
    }
    try {
        std::thread([pid] {
            int status = 0;
            while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
        }).detach();
    } catch (...) {
        // Out of threads: the process runs all the same and is collected when we end.
    }
    return true;
}

std::optional<int> RunProgram(const std::vector<std::string>& arguments) noexcept {
    pid_t pid = -1;
    try {
        if (arguments.empty() || arguments[0].empty()) {
            return std::nullopt;
        }
        std::vector<char*> argv;
        argv.reserve(arguments.size() + 1);
        for (const std::string& argument : arguments) {
            argv.push_back(const_cast<char*>(argument.c_str()));
        }
        argv.push_back(nullptr);
        if (posix_spawnp(&pid, arguments[0].c_str(), nullptr, nullptr, argv.data(), environ) != 0) {
            return std::nullopt;
        }
    } catch (...) {
        return std::nullopt;
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            return std::nullopt;
        }
    }
    if (WIFSIGNALED(status)) {
        return 128 + WTERMSIG(status);
    }
    return WEXITSTATUS(status);
}

void ForbidCoreDumps() noexcept {
    rlimit limit{};
    if (getrlimit(RLIMIT_CORE, &limit) == 0) {
        limit.rlim_cur = 0;
        setrlimit(RLIMIT_CORE, &limit);
    }
}

void MakeUndumpable() noexcept {
    prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
}

} // namespace KorvelSoft
