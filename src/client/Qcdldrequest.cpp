#include "client/Qcdldrequest.h"

#include "game/Tjson.h"
#include "platform/Public.h"
#include "platform/Waiting.h"

#include <chrono>

VIDUZRequest::VIDUZRequest(const KorvelSoft::Settings& settings) : QQRequest(settings) {}

std::u16string VIDUZRequest::GameUrlTemplate(std::u16string_view commandTemplate) const {
    return KorvelSoft::EscapePercent(KorvelSoft::Utf8ToUtf16(GetSettings().gameServer)) +
           std::u16string(commandTemplate);
}

std::unique_ptr<::Json::Value> VIDUZRequest::Command(std::u16string_view url) {
    if (expired_ || stopped_) {
        return nullptr;
    }
    const std::vector<long>& pauses = GetSettings().busyRetryDelaysMs;
    std::size_t busyTries = 0;
    bool expiredOnce = false;
    for (;;) {
        std::unique_ptr<::Json::Value> document = GetJsonFromUrl(url);
        if (!document || !document->isObject()) {
            return nullptr;
        }
        const KorvelSoft::Json::TJson reply(document.get(), false);
        const std::string result = reply.GetText("result");
        std::chrono::milliseconds pause{0};
        if (result == ExpiredResult) {
            // The real service answers "-5" by mistake at times: only a second one for the same
            // command means the login has expired.
            if (expiredOnce) {
                expired_ = true;
                return nullptr;
            }
            expiredOnce = true;
            pause = std::chrono::milliseconds(GetSettings().expiredRetryDelayMs);
        } else if (result == BusyResult && busyTries < pauses.size() &&
                   KorvelSoft::AnsiToUtf16(reply.GetText("msg")).find(BusyMessage) !=
                       std::u16string::npos) {
            pause = std::chrono::milliseconds(pauses[busyTries++]);
        } else {
            return document;
        }
        KorvelSoft::PauseFor(pause);
        if (stopped_) {
            return nullptr;
        }
    }
}
