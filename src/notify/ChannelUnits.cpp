// SPDX-License-Identifier: GPL-3.0-or-later
#include "notify/ChannelUnits.h"

#include "net/Request.h"

#include <json/writer.h>

namespace KorvelSoft::Notify {

// Bytes are judged as unsigned, so UTF-8 bytes above 0x7F are escaped too: "a b/ü" gives
// "a%20b%2F%C3%BC".
std::string UrlEncode(std::string_view text) {
    static constexpr char Hex[] = "0123456789ABCDEF";
    std::string out;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        const bool keep = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
                          (byte >= '0' && byte <= '9') || byte == '-' || byte == '.' ||
                          byte == '_' || byte == '~';
        if (keep) {
            out += c;
        } else {
            out += '%';
            out += Hex[byte >> 4];
            out += Hex[byte & 0x0F];
        }
    }
    return out;
}

std::string JsonText(const ::Json::Value& value) {
    ::Json::StreamWriterBuilder builder;
    builder["indentation"] = "";
    builder["emitUTF8"] = true;
    return ::Json::writeString(builder, value);
}

HttpPost JsonPost(std::string url, const ::Json::Value& value) {
    return {std::move(url), {"Content-Type: application/json; charset=utf-8"}, JsonText(value)};
}

// Pairs are joined with "&" in the given order, each side percent-encoded: {"title","a
// b"},{"desp","x"} gives "title=a%20b&desp=x"; a space becomes "%20", not "+".
HttpPost FormPost(std::string url,
                  std::initializer_list<std::pair<std::string_view, std::string_view>> fields) {
    std::string body;
    for (const auto& [name, value] : fields) {
        if (!body.empty()) {
            body += '&';
        }
        body += UrlEncode(name) + "=" + UrlEncode(value);
    }
    return {std::move(url), {"Content-Type: application/x-www-form-urlencoded"}, std::move(body)};
}

// An empty text gives the title alone, with no trailing newline.
std::string OneText(const Notice& notice) {
    return notice.text.empty() ? notice.title : notice.title + "\n" + notice.text;
}

::Json::Value BotText(std::string content) {
    ::Json::Value body(::Json::objectValue);
    body["msgtype"] = "text";
    body["text"]["content"] = std::move(content);
    return body;
}

bool ReadBotReply(const HttpReply& reply, std::string& text) {
    return ReadJsonReply(
        reply,
        [](const ::Json::Value& v) {
            // A missing or non-integer errcode counts as not sent, the same as a nonzero one.
            return v["errcode"].isIntegral() && v["errcode"].asInt() == 0;
        },
        "errmsg", text);
}

std::string StatusText(const HttpReply& reply) {
    std::string text = "HTTP " + std::to_string(reply.status);
    if (!reply.body.empty()) {
        // The start of the body, on one line, cut at a character boundary.
        std::string start = CutUtf8(reply.body, 200);
        // Bytes below 0x20 (newline, tab, carriage return) become spaces while bytes of 0x80 and
        // above stay, keeping UTF-8 whole: 502 with body "Bad\nGateway" gives "HTTP 502: Bad
        // Gateway".
        for (char& c : start) {
            if (static_cast<unsigned char>(c) < 0x20) {
                c = ' ';
            }
        }
        text += ": " + start;
    }
    return text;
}

bool ReadJsonReply(const HttpReply& reply, const std::function<bool(const ::Json::Value&)>& success,
                   std::string_view errorField, std::string& text) {
    const std::unique_ptr<::Json::Value> body =
        Net::Request::ParseJson(reply.body.data(), reply.body.size());
    const bool ok2xx = reply.status >= 200 && reply.status < 300;
    // Success needs all three: a 2xx status, a body that parses as a JSON object, and success
    // holding on it; a 200 whose body is not JSON is a failure.
    if (ok2xx && body && body->isObject() && success(*body)) {
        return true;
    }
    const std::string field(errorField);
    // The error field is used only when it is a non-empty string; a non-2xx status goes in front,
    // so 401 with {"error":"unauthorized"} gives "HTTP 401: unauthorized", while a 200 carrying an
    // error text gives the text alone.
    if (body && body->isObject() && (*body)[field].isString() &&
        !(*body)[field].asString().empty()) {
        text = (*body)[field].asString();
        if (!ok2xx) {
            text = "HTTP " + std::to_string(reply.status) + ": " + text;
        }
    } else {
        text = StatusText(reply);
    }
    return false;
}

} // namespace KorvelSoft::Notify
