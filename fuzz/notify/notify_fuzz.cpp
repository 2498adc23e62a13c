// SPDX-License-Identifier: GPL-3.0-or-later
// Feeds arbitrary bytes to the notices' readers. The first byte picks one: the channel file
// ("Config/notify.json", whose loaded channels must write out and load back the same), an
// account's lapse record, or a push service's reply (the kind by the first byte, the status by
// the next two), which must never say a secret of its channel.
#include "notify/ChannelFile.h"
#include "notify/LapseState.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

using namespace KorvelSoft;

DataProtector::Key FuzzKey() {
    DataProtector::Key key{};
    for (std::size_t i = 0; i < key.size(); ++i) {
        key[i] = static_cast<std::uint8_t>(0x5A ^ i);
    }
    return key;
}

void ChannelFileRoundTrip(std::string_view bytes) {
    Notify::ChannelFile file(DataProtector::WithKey(FuzzKey()));
    if (file.LoadBytes(bytes) != Notify::ChannelFile::LoadResult::Loaded) {
        if (!file.Channels.empty()) {
            std::abort(); // an unreadable file leaves no channel behind
        }
        return;
    }
    const std::optional<std::string> text = file.Text();
    if (!text) {
        std::abort(); // the key is there: the secrets protect
    }
    Notify::ChannelFile again(DataProtector::WithKey(FuzzKey()));
    if (again.LoadBytes(*text) != Notify::ChannelFile::LoadResult::Loaded ||
        again.Channels != file.Channels || again.ReminderHours != file.ReminderHours) {
        std::abort(); // what is written is read back as it was
    }
}

// Secrets that a reply may well quote back (a service echoing its token): never said again.
constexpr std::string_view Secret = "Sekrit-Token-4242";

void ReadReply(const std::uint8_t* data, std::size_t size) {
    if (size < 3) {
        return;
    }
    const auto kinds = Notify::ChannelKinds();
    const Notify::KindRow& row = kinds[data[0] % kinds.size()];
    Notify::ChannelSetup setup;
    setup.kind = row.kind;
    for (const Notify::SecretField& field : row.secrets) {
        setup.secrets[std::string(field.name)] = std::string(Secret);
    }
    const std::unique_ptr<Notify::Channel> channel = Notify::MakeChannel(setup);
    Notify::HttpReply reply;
    reply.status = 100 + (data[1] << 8 | data[2]) % 500;
    reply.body.assign(reinterpret_cast<const char*>(data + 3), size - 3);
    const Notify::Answer answer = channel->Answered(reply);
    if (answer.text.find(Secret) != std::string::npos) {
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    const std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
    switch (data[0] % 3) {
    case 0:
        ChannelFileRoundTrip(rest);
        break;
    case 1:
        Notify::ParseLapse(rest);
        break;
    default:
        ReadReply(data + 1, size - 1);
        break;
    }
    return 0;
}
