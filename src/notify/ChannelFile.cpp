// SPDX-License-Identifier: GPL-3.0-or-later
#include "notify/ChannelFile.h"

#include "net/Request.h"
#include "notify/ChannelUnits.h"
#include "platform/Files.h"
#include "platform/Text.h"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

namespace KorvelSoft::Notify {
namespace {

// What a secret is bound to: its kind and its name, so that a value moved to another field or
// kind does not read there.
std::string Binding(ChannelKind kind, std::string_view name) {
    // Joins "notify", the kind's name and the secret's name with NUL bytes between them, so two
    // different kind and name pairs cannot give the same binding as long as no part holds a NUL;
    // Parse and Text must build it alike or no stored secret unprotects.
    std::string binding = "notify";
    binding += '\0';
    binding += RowOf(kind).name;
    binding += '\0';
    binding += name;
    return binding;
}

} // namespace

ChannelFile::ChannelFile(DataProtector protector) : protector_(std::move(protector)) {}

std::string ChannelFile::PathIn(const std::string& configFolder) {
    return configFolder + "/" + std::string(FileName);
}

// Nothing is changed until the end: channels collect in a local list and Channels and
// ReminderHours are assigned only after every entry passed, so any bad entry returns false and
// leaves both as the caller cleared them.
bool ChannelFile::Parse(std::string_view bytes) {
    const std::unique_ptr<::Json::Value> document =
        Net::Request::ParseJson(bytes.data(), bytes.size());
    if (!document || !document->isObject()) {
        return false;
    }
    // An absent reminderHours keeps the default; a present one must be a whole number from 1 to
    // 720 (24 hours times 30 days), so 0 or 721 makes the file unreadable.
    const ::Json::Value& hours = (*document)["reminderHours"];
    int reminder = DefaultReminderHours;
    if (!hours.isNull()) {
        if (!hours.isInt() || hours.asInt() < 1 || hours.asInt() > 24 * 30) {
            return false;
        }
        reminder = hours.asInt();
    }
    const ::Json::Value& list = (*document)["channels"];
    if (!list.isNull() && !list.isArray()) {
        return false;
    }
    std::vector<ChannelSetup> channels;
    for (const ::Json::Value& entry : list) {
        // Kind and level must be present as text; server, accounts and secrets may be absent
        // (null) but must have the right JSON type when present. Any other key is ignored.
        if (!entry.isObject() || !entry["kind"].isString() || !entry["level"].isString() ||
            (!entry["server"].isNull() && !entry["server"].isString()) ||
            (!entry["accounts"].isNull() && !entry["accounts"].isArray()) ||
            (!entry["secrets"].isNull() && !entry["secrets"].isObject())) {
            return false;
        }
        const std::optional<ChannelKind> kind = KindByName(entry["kind"].asString());
        const std::optional<Level> level = LevelByName(entry["level"].asString());
        if (!kind || !level) {
            return false;
        }
        ChannelSetup setup;
        setup.kind = *kind;
        setup.level = *level;
        // An absent server reads as the empty string, which the setup takes as the service's
        // public address.
        setup.server = entry["server"].asString();
        // An absent list iterates as empty; a QQ number written without quotes, such as 10001,
        // makes the whole file unreadable.
        for (const ::Json::Value& qq : entry["accounts"]) {
            if (!qq.isString()) {
                return false;
            }
            setup.accounts.push_back(qq.asString());
        }
        // Only the secrets the kind's row names are read; other keys under secrets are ignored. A
        // missing required secret, a value that is not text, or one that does not unprotect under
        // this kind and name fails the whole file.
        for (const SecretField& field : RowOf(*kind).secrets) {
            const ::Json::Value& value = entry["secrets"][std::string(field.name)];
            if (value.isNull()) {
                if (!field.optional) {
                    return false;
                }
                continue;
            }
            if (!value.isString()) {
                return false;
            }
            const std::optional<std::string> plain =
                protector_.Unprotect(value.asString(), Binding(*kind, field.name));
            if (!plain) {
                return false;
            }
            setup.secrets[std::string(field.name)] = *plain;
        }
        channels.push_back(std::move(setup));
    }
    Channels = std::move(channels);
    ReminderHours = reminder;
    return true;
}

ChannelFile::LoadResult ChannelFile::Load(const std::string& path) {
    Channels.clear();
    ReminderHours = DefaultReminderHours;
    Failure failure;
    const std::optional<std::string> bytes = ReadRegularFile(path, MaxFileBytes, &failure);
    if (!bytes) {
        // Only a file that is not there is Missing; every other read failure is Unreadable, which
        // Open then moves aside.
        return failure.kind == FailureKind::NotFound ? LoadResult::Missing : LoadResult::Unreadable;
    }
    return LoadBytes(*bytes);
}

ChannelFile::LoadResult ChannelFile::LoadBytes(std::string_view bytes) {
    // Cleared here as well because Parse assigns only on success; called directly, a failed parse
    // would otherwise keep earlier channels.
    Channels.clear();
    ReminderHours = DefaultReminderHours;
    return Parse(bytes) ? LoadResult::Loaded : LoadResult::Unreadable;
}

ChannelFile::Opened ChannelFile::Open(const std::string& path, const std::tm& localTime) {
    Opened opened;
    opened.result = Load(path);
    // Missing is not moved: there is nothing to keep, and the first save creates the file.
    if (opened.result == LoadResult::Unreadable) {
        opened.movedTo = MoveFileAside(path, localTime, opened.keptBecause);
    }
    return opened;
}

// Built fresh from Channels and ReminderHours; only secrets named in the kind's row are written,
// so any other key in a setup's map is dropped.
std::optional<std::string> ChannelFile::Text() {
    ::Json::Value document(::Json::objectValue);
    document["reminderHours"] = ReminderHours;
    document["channels"] = ::Json::Value(::Json::arrayValue);
    for (const ChannelSetup& setup : Channels) {
        ::Json::Value entry(::Json::objectValue);
        entry["kind"] = std::string(RowOf(setup.kind).name);
        entry["server"] = setup.server;
        entry["level"] = std::string(LevelName(setup.level));
        entry["accounts"] = ::Json::Value(::Json::arrayValue);
        for (const std::string& qq : setup.accounts) {
            entry["accounts"].append(qq);
        }
        entry["secrets"] = ::Json::Value(::Json::objectValue);
        for (const SecretField& field : RowOf(setup.kind).secrets) {
            const std::string plain = setup.Secret(field.name);
            if (plain.empty()) {
                continue;
            }
            const std::optional<std::string> protectedValue =
                protector_.Protect(plain, Binding(setup.kind, field.name));
            if (!protectedValue) {
                // One secret that cannot be protected fails the whole text, so the caller writes
                // nothing.
                return std::nullopt;
            }
            entry["secrets"][std::string(field.name)] = *protectedValue;
        }
        document["channels"].append(entry);
    }
    return JsonText(document) + "\n";
}

// Order matters: make the folder, lock, re-read, run change, write. The re-read replaces Channels
// and ReminderHours with what the file holds now, so edits made to this object before the call are
// lost; they belong inside change.
bool ChannelFile::SaveChange(const std::string& path, const std::function<void()>& change,
                             Failure& failure) {
    const std::size_t slash = path.find_last_of('/');
    if (slash != std::string::npos && !MakeFolders(path.substr(0, slash))) {
        failure = {FailureKind::Unwritable,
                   Utf8ToUtf16("Cannot make the folder of \"" + path + "\"")};
        return false;
    }
    // The lock is a hidden file beside the data file: "Config/notify.json" gives
    // "Config/.notify.json.lock", and "notify.json" gives ".notify.json.lock".
    const std::string lockPath = slash == std::string::npos ? "." + path + ".lock"
                                                            : path.substr(0, slash + 1) + "." +
                                                                  path.substr(slash + 1) + ".lock";
    const FileLock lock(lockPath);
    if (!lock.Held()) {
        failure = {FailureKind::Unwritable, Utf8ToUtf16("Cannot lock file \"" + path +
                                                        "\": " + std::strerror(lock.Error()))};
        return false;
    }
    // A missing file is fine: change then runs on no channel and the default reminder. An
    // unreadable one is left untouched so its contents can still be recovered.
    if (Load(path) == LoadResult::Unreadable) {
        failure = {FailureKind::Unreadable,
                   Utf8ToUtf16("The file \"" + path + "\" cannot be read; it was left as it is")};
        return false;
    }
    change();
    const std::optional<std::string> text = Text();
    if (!text) {
        failure = {FailureKind::Unwritable, u"The secrets cannot be protected: no key"};
        return false;
    }
    // Only the player may read it: it holds the protected secrets.
    return WriteFileAtomically(path, *text, 0600, &failure);
}

} // namespace KorvelSoft::Notify
