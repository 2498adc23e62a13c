// SPDX-License-Identifier: GPL-3.0-or-later
// Notices that reach a phone: a channel per push service, each a small unit behind one interface
// that sends one notice (a title and a text, UTF-8) and reads the service's reply. A channel's
// setup is its kind, its server (the service's public address unless set), the notices it wants
// (its level), the QQ numbers it is for and its secrets.
#pragma once

#include "notify/Post.h"

#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace KorvelSoft::Notify {

enum class ChannelKind { PushPlus, ServerChan, WeCom, DingTalk, Bark, Telegram, Ntfy, Webhook };

// Which notices a channel wants; each level takes those of the levels before it too.
enum class Level {
    Lapse,   // a saved session refused, an account that needs a person, and its recovery
    Failure, // also an account whose round failed
    Summary, // also every round's summary
};

enum class NoticeKind { Lapse, Recovered, Failure, Summary, Test };

struct Notice {
    NoticeKind kind = NoticeKind::Test;
    std::string qq; // the account it is about; empty for one about several (a summary)
    std::string title;
    std::string text;
};

// A secret of a kind: the name it is kept under and read by, what a person is asked for, and
// whether the channel works without it.
struct SecretField {
    std::string_view name;
    std::string_view prompt; // English, translated where it is shown
    bool optional = false;
};

// One row per kind: the name the command line and the file use, the service's public address,
// the secrets it needs in the order they are asked for.
struct KindRow {
    ChannelKind kind;
    std::string_view name;
    std::string_view defaultServer;
    std::span<const SecretField> secrets;
};

std::span<const KindRow> ChannelKinds();
const KindRow& RowOf(ChannelKind kind);
std::optional<ChannelKind> KindByName(std::string_view name);

std::string_view LevelName(Level level);
std::optional<Level> LevelByName(std::string_view name);
std::string_view NoticeKindName(NoticeKind kind);

struct ChannelSetup {
    ChannelKind kind = ChannelKind::PushPlus;
    std::string server; // scheme, host and any path before the service's own; empty: the default
    Level level = Level::Lapse;
    std::vector<std::string> accounts;          // only notices about these QQ numbers; empty: all
    std::map<std::string, std::string> secrets; // by SecretField::name
    bool operator==(const ChannelSetup&) const = default;

    // The secret of that name; empty when it is not set.
    std::string Secret(std::string_view name) const;
    // Whether the channel wants the notice: by its level and, for a notice about one account,
    // by its numbers. A test notice goes to every channel.
    bool Wants(const Notice& notice) const;
};

// What a service answered: whether the notice went, and the service's own text (its error
// message, or what went wrong with the request), with every secret of the channel masked.
struct Answer {
    bool sent = false;
    std::string text;
};

class Channel {
public:
    explicit Channel(ChannelSetup setup) : setup_(std::move(setup)) {}
    virtual ~Channel() = default;
    Channel(const Channel&) = delete;
    Channel& operator=(const Channel&) = delete;

    // Sends the notice and reads the reply; never raises, never waits longer than the limit.
    Answer Send(const Notice& notice, const PostLimits& limits) const;
    // What the service's reply says, as Send reads it: never raises, secrets masked.
    Answer Answered(const HttpReply& reply) const;

    const ChannelSetup& Setup() const { return setup_; }

protected:
    // The request that carries the notice.
    virtual HttpPost Build(const Notice& notice) const = 0;
    // Whether the reply says the notice went; else text gets the service's own words.
    virtual bool Read(const HttpReply& reply, std::string& text) const = 0;
    // The server the requests go to: the setup's, else the service's public address.
    std::string Server() const;

private:
    ChannelSetup setup_;
};

std::unique_ptr<Channel> MakeChannel(const ChannelSetup& setup);

// A secret as a list shows it: its first two and last two characters around "****" when it is
// longer than eight characters, else "****" alone; empty stays empty.
std::string Mask(std::string_view secret);

// The text with every occurrence of each of the setup's secrets masked.
std::string MaskSecrets(std::string text, const ChannelSetup& setup);

// The most bytes a WeCom text may hold.
inline constexpr std::size_t WeComMaxBytes = 2048;
// The UTF-8 text cut at a character boundary so that, with "…" after it, it fits in maxBytes;
// a text that fits stays as it is.
std::string CutUtf8(std::string_view text, std::size_t maxBytes);

// A header value as RFC 2047 wants a text that is not plain ASCII: "=?UTF-8?B?<base64>?="; a
// printable ASCII text stays as it is.
std::string EncodedWord(std::string_view text);

// HMAC-SHA256 of the message under the key, base64, as DingTalk's signature wants it (before
// percent-encoding).
std::string DingTalkSignature(std::string_view secret, long long timestampMs);

} // namespace KorvelSoft::Notify
