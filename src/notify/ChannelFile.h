// SPDX-License-Identifier: GPL-3.0-or-later
// The file of notice channels, "Config/notify.json" beside the account file, mode 0600:
//
//   {"reminderHours":6,
//    "channels":[{"kind":"pushplus","server":"","level":"lapse","accounts":["10001"],
//                 "secrets":{"token":"(protected)"}}]}
//
// Each secret is protected as the saved sessions are (platform/Protect.h), bound to its kind and
// its name, so that the file alone tells nobody a token. A file that cannot be read (not JSON, a
// kind or level it does not know, a secret that does not unprotect) is set aside, not lost.
#pragma once

#include "notify/Channel.h"
#include "platform/Failure.h"
#include "platform/Protect.h"

#include <chrono>
#include <ctime>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace KorvelSoft::Notify {

class ChannelFile {
public:
    static constexpr std::string_view FileName = "notify.json";
    static constexpr std::size_t MaxFileBytes = 1 << 20;
    // How long a lapse goes unsaid after it was last said, unless the file says otherwise.
    static constexpr int DefaultReminderHours = 6;

    explicit ChannelFile(DataProtector protector);

    enum class LoadResult {
        Loaded,
        Missing,    // there is no file: no channel
        Unreadable, // there is one, but it cannot be read; Channels is then empty
    };
    LoadResult Load(const std::string& path);
    // The same over the file's bytes: Loaded, or Unreadable with Channels empty.
    LoadResult LoadBytes(std::string_view bytes);

    // What opening the file for use came to, for the caller to say: the file set aside (its new
    // path), or kept where it is because even that failed (why).
    struct Opened {
        LoadResult result = LoadResult::Missing;
        std::optional<std::string> movedTo;
        Failure keptBecause;
    };
    // Load, and a file that cannot be read moved aside ("<path>.unreadable-<time>") so that the
    // next save does not overwrite what it holds.
    Opened Open(const std::string& path, const std::tm& localTime);

    // The whole file as it would be written, secrets protected. None when a secret cannot be
    // protected (no key).
    std::optional<std::string> Text();

    // Writes the file whole (mode 0600) under its lock, after reading it again and running change
    // on what it holds now, so that a change made elsewhere meanwhile stays. False, with failure
    // saying why, when the file there cannot be read or cannot be written.
    bool SaveChange(const std::string& path, const std::function<void()>& change, Failure& failure);

    std::vector<ChannelSetup> Channels;
    int ReminderHours = DefaultReminderHours;

    // The file's path below a working folder.
    static std::string PathIn(const std::string& configFolder);

private:
    bool Parse(std::string_view bytes);

    DataProtector protector_;
};

} // namespace KorvelSoft::Notify
