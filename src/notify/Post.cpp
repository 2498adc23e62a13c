// SPDX-License-Identifier: GPL-3.0-or-later
#include "notify/Post.h"

#include "platform/Text.h"

#include <curl/curl.h>

#include <memory>
#include <mutex>

namespace KorvelSoft::Notify {
namespace {

struct CurlDeleter {
    void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};
struct SlistDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

struct Sink {
    std::string* body;
    std::size_t cap;
};

std::size_t OnBody(char* data, std::size_t size, std::size_t count, void* user) {
    Sink& sink = *static_cast<Sink*>(user);
    const std::size_t bytes = size * count;
    // Room left under the cap, zero once reached: with cap 4096, 4000 bytes held and a 200-byte
    // chunk, 96 bytes are kept.
    const std::size_t room = sink.cap > sink.body->size() ? sink.cap - sink.body->size() : 0;
    sink.body->append(data, std::min(bytes, room));
    // Returning the full count rather than the bytes kept matters: libcurl treats a shorter count
    // as an error and aborts the transfer.
    return bytes; // a longer reply is cut, not failed: its start holds the service's answer
}

} // namespace

bool Post(const HttpPost& post, HttpReply& reply, const PostLimits& limits, Failure& failure) {
    static std::once_flag initialised;
    // call_once runs the global init a single time even when Post is first called from several
    // threads at once.
    std::call_once(initialised, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    // Cleared first so nothing from an earlier call remains on any failure path.
    reply = {};
    const std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
    if (!curl) {
        failure = {FailureKind::Unexpected, u"libcurl could not start"};
        return false;
    }
    std::unique_ptr<curl_slist, SlistDeleter> headers;
    for (const std::string& line : post.headers) {
        curl_slist* longer = curl_slist_append(headers.get(), line.c_str());
        if (longer == nullptr) {
            failure = {FailureKind::Unexpected, u"out of memory"};
            return false;
        }
        // Release before reset: once the list has items, append returns the same head, and
        // resetting to the held pointer would free the live list. On a failed append the old list
        // stays owned and is freed on return.
        static_cast<void>(headers.release());
        headers.reset(longer);
    }
    // No "Expect: 100-continue" pause before a larger body.
    if (curl_slist* longer = curl_slist_append(headers.get(), "Expect:"); longer != nullptr) {
        static_cast<void>(headers.release());
        headers.reset(longer);
    }
    char errorBuffer[CURL_ERROR_SIZE] = {};
    Sink sink{&reply.body, limits.maxReplyBytes};
    CURL* easy = curl.get();
    curl_easy_setopt(easy, CURLOPT_URL, post.url.c_str());
    // NOSIGNAL stops libcurl from using signals for its timeouts, which threaded callers need.
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    // Redirects are not followed, so a 3xx reply comes back with its own status.
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!limits.tlsAuthorities.empty()) {
        curl_easy_setopt(easy, CURLOPT_CAINFO, limits.tlsAuthorities.c_str());
    }
    curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, limits.timeoutMs);
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, limits.timeoutMs);
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(easy, CURLOPT_POST, 1L);
    // The size is set before the data so the body goes by length, not up to a NUL; libcurl does
    // not copy it, so post must outlive perform, as it does here.
    curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE, static_cast<long>(post.body.size()));
    curl_easy_setopt(easy, CURLOPT_POSTFIELDS, post.body.data());
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &OnBody);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &sink);
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, errorBuffer);
    const CURLcode code = curl_easy_perform(easy);
    if (code != CURLE_OK) {
        // Drops any body read before the failure, so a half-read reply is never taken as the
        // answer.
        reply = {};
        // libcurl's own texts name the host and the port at most, never the path or the query.
        const std::string text = errorBuffer[0] != '\0' ? errorBuffer : curl_easy_strerror(code);
        failure = {code == CURLE_OPERATION_TIMEDOUT ? FailureKind::Timeout : FailureKind::Transport,
                   Utf8ToUtf16(text)};
        return false;
    }
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &reply.status);
    return true;
}

} // namespace KorvelSoft::Notify
