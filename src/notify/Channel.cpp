// SPDX-License-Identifier: GPL-3.0-or-later
#include "notify/Channel.h"

#include "notify/ChannelUnits.h"
#include "platform/Protect.h"
#include "platform/Text.h"
#include "platform/Translate.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <algorithm>
#include <array>

namespace KorvelSoft::Notify {
namespace {

// The third value is set only on the two fields whose prompts say they may be left empty.
constexpr SecretField PushPlusSecrets[] = {{"token", TrLater("PushPlus token")}};
constexpr SecretField ServerChanSecrets[] = {{"key", TrLater("Server酱 SendKey")}};
constexpr SecretField WeComSecrets[] = {
    {"key", TrLater("WeCom group bot key (key=... of its webhook)")}};
constexpr SecretField DingTalkSecrets[] = {
    {"token", TrLater("DingTalk bot access_token")},
    {"secret", TrLater("DingTalk signing secret (SEC...; empty when the bot does not sign)"),
     true}};
constexpr SecretField BarkSecrets[] = {{"key", TrLater("Bark device key")}};
constexpr SecretField TelegramSecrets[] = {{"token", TrLater("Telegram bot token")},
                                           {"chat", TrLater("Telegram chat id")}};
constexpr SecretField NtfySecrets[] = {
    {"topic", TrLater("ntfy topic")},
    {"token", TrLater("ntfy access token (empty for a public topic)"), true}};
constexpr SecretField WebhookSecrets[] = {{"url", TrLater("webhook address (https://...)")}};

// RowOf indexes this table by the enum's value, so its rows must stay in ChannelKind's order.
// Webhook has no default server, so Server() is empty unless the setup names one.
constexpr KindRow Kinds[] = {
    {ChannelKind::PushPlus, "pushplus", "https://www.pushplus.plus", PushPlusSecrets},
    {ChannelKind::ServerChan, "serverchan", "https://sctapi.ftqq.com", ServerChanSecrets},
    {ChannelKind::WeCom, "wecom", "https://qyapi.weixin.qq.com", WeComSecrets},
    {ChannelKind::DingTalk, "dingtalk", "https://oapi.dingtalk.com", DingTalkSecrets},
    {ChannelKind::Bark, "bark", "https://api.day.app", BarkSecrets},
    {ChannelKind::Telegram, "telegram", "https://api.telegram.org", TelegramSecrets},
    {ChannelKind::Ntfy, "ntfy", "https://ntfy.sh", NtfySecrets},
    {ChannelKind::Webhook, "webhook", "", WebhookSecrets},
};

// LevelName and LevelByName convert between a name and its index in this array, so the order must
// match Level's values. NoticeKindNames likewise follows NoticeKind.
constexpr std::array<std::string_view, 3> LevelNames = {"lapse", "failure", "summary"};
constexpr std::array<std::string_view, 5> NoticeKindNames = {"lapse", "recovered", "failure",
                                                             "summary", "test"};

// The level a notice needs of a channel.
Level LevelOf(NoticeKind kind) {
    // Lapse, Recovered and Test fall to the default, which is the lowest level. Wants lets a Test
    // notice through before it ever asks for a level.
    switch (kind) {
    case NoticeKind::Failure:
        return Level::Failure;
    case NoticeKind::Summary:
        return Level::Summary;
    default:
        return Level::Lapse;
    }
}

} // namespace

std::span<const KindRow> ChannelKinds() {
    return Kinds;
}

const KindRow& RowOf(ChannelKind kind) {
    return Kinds[static_cast<std::size_t>(kind)];
}

// The match is exact and case-sensitive. An unknown name gives nullopt.
std::optional<ChannelKind> KindByName(std::string_view name) {
    for (const KindRow& row : Kinds) {
        if (row.name == name) {
            return row.kind;
        }
    }
    return std::nullopt;
}

std::string_view LevelName(Level level) {
    return LevelNames[static_cast<std::size_t>(level)];
}

std::optional<Level> LevelByName(std::string_view name) {
    for (std::size_t i = 0; i < LevelNames.size(); ++i) {
        if (LevelNames[i] == name) {
            return static_cast<Level>(i);
        }
    }
    return std::nullopt;
}

std::string_view NoticeKindName(NoticeKind kind) {
    return NoticeKindNames[static_cast<std::size_t>(kind)];
}

// A missing name and an empty secret both come back as an empty string.
std::string ChannelSetup::Secret(std::string_view name) const {
    const auto found = secrets.find(std::string(name));
    return found != secrets.end() ? found->second : std::string();
}

bool ChannelSetup::Wants(const Notice& notice) const {
    if (notice.kind == NoticeKind::Test) {
        return true;
    }
    // A notice's level must not be above the channel's own. For example, a summary notice (2) is
    // dropped by a channel set to failure (1).
    if (static_cast<int>(LevelOf(notice.kind)) > static_cast<int>(level)) {
        return false;
    }
    // A channel with no account list takes every account. A notice without a QQ number goes to
    // every channel that passed the level check.
    if (accounts.empty() || notice.qq.empty()) {
        return true;
    }
    return std::find(accounts.begin(), accounts.end(), notice.qq) != accounts.end();
}

// A failure to build or post, and any std::exception either one raises, becomes an unsent Answer
// whose text has the setup's secrets masked, so nothing escapes to Broadcast. Only a post that got
// through is read by Answered.
Answer Channel::Send(const Notice& notice, const PostLimits& limits) const {
    HttpReply reply;
    try {
        Failure failure;
        if (!Post(Build(notice), reply, limits, failure)) {
            return {false, MaskSecrets(Utf16ToUtf8(failure.text), setup_)};
        }
    } catch (const std::exception& error) {
        return {false, MaskSecrets(error.what(), setup_)};
    }
    return Answered(reply);
}

// An exception from Read turns into an unsent answer that carries its message. The text is masked
// whichever way Read ended.
Answer Channel::Answered(const HttpReply& reply) const {
    Answer answer;
    try {
        answer.sent = Read(reply, answer.text);
    } catch (const std::exception& error) {
        answer = {false, error.what()};
    }
    answer.text = MaskSecrets(std::move(answer.text), setup_);
    return answer;
}

std::string Channel::Server() const {
    std::string server =
        setup_.server.empty() ? std::string(RowOf(setup_.kind).defaultServer) : setup_.server;
    while (!server.empty() && server.back() == '/') {
        server.pop_back();
    }
    return server;
}

std::unique_ptr<Channel> MakeChannel(const ChannelSetup& setup) {
    switch (setup.kind) {
    case ChannelKind::PushPlus:
        return MakePushPlus(setup);
    case ChannelKind::ServerChan:
        return MakeServerChan(setup);
    case ChannelKind::WeCom:
        return MakeWeCom(setup);
    case ChannelKind::DingTalk:
        return MakeDingTalk(setup);
    case ChannelKind::Bark:
        return MakeBark(setup);
    case ChannelKind::Telegram:
        return MakeTelegram(setup);
    case ChannelKind::Ntfy:
        return MakeNtfy(setup);
    case ChannelKind::Webhook:
        return MakeWebhook(setup);
    }
    // This is reached only for a value outside the enum, since the switch covers each kind.
    return nullptr;
}

// A secret of up to 8 characters shows nothing but "****". A longer one keeps its first and last
// two characters, so "abcdefghij" becomes "ab****ij".
std::string Mask(std::string_view secret) {
    if (secret.empty()) {
        return {};
    }
    if (secret.size() <= 8) {
        return "****";
    }
    return std::string(secret.substr(0, 2)) + "****" +
           std::string(secret.substr(secret.size() - 2));
}

std::string MaskSecrets(std::string text, const ChannelSetup& setup) {
    for (const auto& [name, secret] : setup.secrets) {
        // A secret of a few characters could stand for ordinary words; it is masked only when
        // long enough to be one.
        if (secret.size() < 4) {
            continue;
        }
        // Every occurrence is replaced. The search resumes at the start of the inserted "****",
        // not at the beginning of the text.
        for (std::size_t at = text.find(secret); at != std::string::npos;
             at = text.find(secret, at)) {
            text.replace(at, secret.size(), "****");
        }
    }
    return text;
}

// The result, ellipsis included, fits maxBytes whenever maxBytes is above 3. For example, with
// maxBytes 10 and a 20-byte text, end starts at 7, backs up past any continuation bytes and then
// gets the 3-byte "…". With maxBytes of 3 or less the result is the ellipsis alone.
std::string CutUtf8(std::string_view text, std::size_t maxBytes) {
    static constexpr std::string_view Ellipsis = "…";
    if (text.size() <= maxBytes) {
        return std::string(text);
    }
    std::size_t end = maxBytes > Ellipsis.size() ? maxBytes - Ellipsis.size() : 0;
    // Back to the first byte of a character: continuation bytes are 10xxxxxx.
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) {
        --end;
    }
    return std::string(text.substr(0, end)) + std::string(Ellipsis);
}

// Text made only of printable ASCII is returned as it is. Any other byte turns the whole text into
// one base64 "=?UTF-8?B?...?=" encoded word.
std::string EncodedWord(std::string_view text) {
    const bool plain = std::all_of(text.begin(), text.end(), [](char c) {
        return static_cast<unsigned char>(c) >= 0x20 && static_cast<unsigned char>(c) < 0x7F;
    });
    return plain ? std::string(text) : "=?UTF-8?B?" + Base64Encode(text) + "?=";
}

// The HMAC-SHA256 is keyed with the secret over the millisecond timestamp, a newline and the
// secret again, and the digest is returned in base64. An HMAC failure gives an empty string.
std::string DingTalkSignature(std::string_view secret, long long timestampMs) {
    const std::string message = std::to_string(timestampMs) + "\n" + std::string(secret);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (HMAC(EVP_sha256(), secret.data(), static_cast<int>(secret.size()),
             reinterpret_cast<const unsigned char*>(message.data()), message.size(), digest,
             &length) == nullptr) {
        return {};
    }
    return Base64Encode(std::string_view(reinterpret_cast<const char*>(digest), length));
}

} // namespace KorvelSoft::Notify
