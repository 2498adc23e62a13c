/*
 * Builds a request URL template from the configured game server with every '%' doubled ("a%b"
 * becomes "a%%b"), then appends commandTemplate unchanged.
 */
#include "game/Qcdldrequest.h"

#include "platform/Public.h"

VIDUZRequest::VIDUZRequest(const KorvelSoft::Settings& settings) : QQRequest(settings) {}

std::u16string VIDUZRequest::GameUrlTemplate(std::u16string_view commandTemplate) const {
    std::u16string out;
    for (const char16_t c : KorvelSoft::Utf8ToUtf16(GetSettings().gameServer)) {
        out += c;
        if (c == u'%') {
            out += u'%';
        }
    }
    out += commandTemplate;
    return out;
}
