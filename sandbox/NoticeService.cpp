// SPDX-License-Identifier: GPL-3.0-or-later
#include "NoticeService.h"

#include <json/value.h>
#include <json/writer.h>

#include <array>
#include <string_view>

namespace KorvelSoft::Sandbox {
namespace {

// errorStatus is the HTTP status sent with error; a success is always sent with 200.
struct KindReply {
    std::string_view kind;
    std::string_view pathStart; // below "/notify/<kind>"
    std::string_view success;
    std::string_view error;
    int errorStatus;
};

// What each service answers, as its own documentation shows it.
constexpr std::array<KindReply, 8> Kinds = {{
    {"pushplus", "/send", R"({"code":200,"msg":"请求成功","data":"sandbox"})",
     R"({"code":903,"msg":"无效的用户token","data":null})", 200},
    {"serverchan", "/", R"({"code":0,"message":"","data":{"pushid":"1"}})",
     R"({"code":40001,"message":"bad pushkey"})", 200},
    {"wecom", "/cgi-bin/webhook/send", R"({"errcode":0,"errmsg":"ok"})",
     R"({"errcode":93000,"errmsg":"invalid webhook url, hint: [sandbox]"})", 200},
    {"dingtalk", "/robot/send", R"({"errcode":0,"errmsg":"ok"})",
     R"({"errcode":300001,"errmsg":"token is not exist"})", 200},
    {"bark", "/push", R"({"code":200,"message":"success","timestamp":0})",
     R"({"code":400,"message":"failed to get device token"})", 400},
    {"telegram", "/bot", R"({"ok":true,"result":{"message_id":1}})",
     R"({"ok":false,"error_code":401,"description":"Unauthorized"})", 401},
    {"ntfy", "/", R"({"id":"sandbox","event":"message"})",
     R"({"code":40301,"http":403,"error":"forbidden"})", 403},
    {"webhook", "", "{}", R"({"error":"invalid"})", 500},
}};

// Escapes the characters that matter inside element text; Page uses it on every received field it
// shows.
std::string Escaped(std::string_view text) {
    std::string out;
    for (const char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

HttpReply Json(int status, std::string body) {
    HttpReply reply;
    reply.status = status;
    reply.contentType = "application/json; charset=utf-8";
    reply.body = std::move(body);
    return reply;
}

} // namespace

// Checks the order of cases first: the page, the JSON list and clearing (POST only). A GET of
// "/notify/clear" falls through to the kind match, fits no kind and gets 404. Any path outside
// "/notify/" gives nullopt.
std::optional<HttpReply> NoticeInbox::Handle(const HttpRequest& request, const Target& target) {
    const std::string& path = target.path;
    if (path == "/notify" || path == "/notify/") {
        HttpReply reply;
        reply.contentType = "text/html; charset=utf-8";
        reply.body = Page();
        return reply;
    }
    if (path == "/notify/received.json") {
        return Json(200, ReceivedJson());
    }
    if (path == "/notify/clear" && request.method == "POST") {
        Clear();
        return Json(200, "{\"result\":\"ok\"}\n");
    }
    if (path.rfind("/notify/", 0) != 0) {
        return std::nullopt;
    }
    // Drops the 8 characters of "/notify/".
    const std::string_view rest = std::string_view(path).substr(8);
    for (const KindReply& kind : Kinds) {
        // A kind name must prefix the rest. For example, "/notify/bark/push/abc" leaves
        // "/push/abc", which starts with "/push" and is accepted.
        if (rest.substr(0, kind.kind.size()) != kind.kind) {
            continue;
        }
        const std::string_view below = rest.substr(kind.kind.size());
        // The remainder must be empty or start with "/" and begin with pathStart, and the method
        // must be POST. Serverchan's "/" means a bare "/notify/serverchan" fails, while webhook's
        // "" accepts anything below it. The first kind whose name fits decides: a mismatch breaks
        // out to 404 rather than trying later kinds.
        if ((!below.empty() && below[0] != '/') ||
            below.substr(0, kind.pathStart.size()) != kind.pathStart || request.method != "POST") {
            break;
        }
        {
            // Every accepted notice is recorded, refused ones too, and the oldest beyond Kept are
            // dropped under the same lock.
            const std::lock_guard lock(mutex_);
            received_.push_back({std::string(kind.kind), request.method, request.target,
                                 request.headers, request.body});
            while (received_.size() > Kept) {
                received_.pop_front();
            }
        }
        // "invalid" anywhere in the target or body picks the service's error reply and status.
        const bool refused = request.target.find("invalid") != std::string::npos ||
                             request.body.find("invalid") != std::string::npos;
        return refused ? Json(kind.errorStatus, std::string(kind.error))
                       : Json(200, std::string(kind.success));
    }
    HttpReply reply;
    reply.status = 404;
    reply.body = "not found\n";
    return reply;
}

std::vector<NoticeInbox::Received> NoticeInbox::Notices() const {
    const std::lock_guard lock(mutex_);
    // Copies under the lock, so callers can read the notices without holding mutex_.
    return {received_.begin(), received_.end()};
}

void NoticeInbox::Clear() {
    const std::lock_guard lock(mutex_);
    received_.clear();
}

// Lists the notices oldest first. A header name sent twice keeps only its last value here, since
// the headers become a JSON object.
std::string NoticeInbox::ReceivedJson() const {
    ::Json::Value list(::Json::arrayValue);
    for (const Received& notice : Notices()) {
        ::Json::Value entry(::Json::objectValue);
        entry["kind"] = notice.kind;
        entry["method"] = notice.method;
        entry["target"] = notice.target;
        entry["headers"] = ::Json::Value(::Json::objectValue);
        for (const auto& [name, value] : notice.headers) {
            entry["headers"][name] = value;
        }
        entry["body"] = notice.body;
        list.append(entry);
    }
    ::Json::StreamWriterBuilder builder;
    // Keeps non-ASCII text, such as Chinese, as UTF-8 instead of escaping it.
    builder["emitUTF8"] = true;
    return ::Json::writeString(builder, list) + "\n";
}

std::string NoticeInbox::Page() const {
    // Builds the page from one snapshot, so a notice arriving meanwhile waits for the next reload.
    const std::vector<Received> notices = Notices();
    std::string page =
        "<!DOCTYPE html>\n<html lang=\"zh-CN\"><head><meta charset=\"utf-8\">"
        "<meta http-equiv=\"refresh\" content=\"5\"><title>korvel sandbox: notices</title>"
        "<style>body{font-family:sans-serif;margin:2em}pre{background:#f4f4f4;padding:.5em;"
        "white-space:pre-wrap}h2{font-size:1em;margin-top:1.5em}</style></head><body>\n"
        "<h1>Notices received by the sandbox</h1>\n<p>Each push service is served at its own "
        "path: give a channel <code>--server http://HOST:PORT/notify/KIND</code> (KIND: pushplus, "
        "serverchan, wecom, dingtalk, bark, telegram, ntfy), or a webhook address below "
        "<code>/notify/webhook</code>. A secret <code>invalid</code> gets the service's error. "
        "This page shows the newest first and reloads itself.</p>\n";
    if (notices.empty()) {
        page += "<p>Nothing received yet: try <code>korvel-daily --notify-test</code>.</p>\n";
    }
    // Reverse iteration puts the newest notice first.
    for (auto it = notices.rbegin(); it != notices.rend(); ++it) {
        page += "<h2>" + Escaped(it->kind) + ": " + Escaped(it->method) + " " +
                Escaped(it->target) + "</h2>\n<pre>";
        for (const auto& [name, value] : it->headers) {
            page += Escaped(name) + ": " + Escaped(value) + "\n";
        }
        page += "\n" + Escaped(it->body) + "</pre>\n";
    }
    page += "</body></html>\n";
    return page;
}

} // namespace KorvelSoft::Sandbox
