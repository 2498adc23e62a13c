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
    for (std::size_t tries = 0;; ++tries) {
        std::unique_ptr<::Json::Value> document = GetJsonFromUrl(url);
        if (!document || !document->isObject()) {
            return nullptr;
        }
        const std::string result = KorvelSoft::Json::TJson(document.get(), false).GetText("result");
        if (result == ExpiredResult) {
            expired_ = true;
            return nullptr;
        }
        if (result != BusyResult || tries >= pauses.size()) {
            return document;
        }
        KorvelSoft::PauseFor(std::chrono::milliseconds(pauses[tries]));
        if (stopped_) {
            return nullptr;
        }
    }
}
