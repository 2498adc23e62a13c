// SPDX-License-Identifier: GPL-3.0-or-later
// The start-up update check: the notice, the catalogue, the updater download and the updater's
// start. Everything the check reads from the network is outside data: it is size-capped and
// time-limited on the way in, and whatever it holds can end the check but never the program.
#include "update/Updateexe.h"

#include "net/Request.h"
#include "platform/Files.h"
#include "platform/Format.h"
#include "platform/Process.h"
#include "platform/Text.h"
#include "platform/Waiting.h"
#include "update/NativeSignature.h"
#include "update/SealedFile.h"
#include "update/VersionInfo.h"

#include "korvel/BuildSettings.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <pugixml.hpp>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace KorvelSoft::Update {
namespace {

using Clock = std::chrono::steady_clock;

// The trust anchors are a few certificates; a longer file is refused.
constexpr std::size_t MaxAnchorsBytes = 1 << 20;

constexpr int Attempts = 4;
// Larger files are not updaters we would start.
constexpr std::uint64_t MaxUpdaterBytes = 256u << 20;
constexpr std::u16string_view SectionStart = u"[update]";
constexpr std::u16string_view SectionEnd = u"[/update]";

char16_t LowerAscii(char16_t c) {
    return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + (u'a' - u'A')) : c;
}

// Replaces every occurrence of needle (ASCII, lower case) in text, ignoring the case of ASCII
// letters, left to right without overlaps.
std::u16string ReplaceNoCase(std::u16string_view text, std::u16string_view needle,
                             std::u16string_view replacement) {
    std::u16string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        bool match = text.size() - i >= needle.size();
        for (std::size_t k = 0; match && k < needle.size(); ++k) {
            match = LowerAscii(text[i + k]) == needle[k];
        }
        if (match) {
            out += replacement;
            i += needle.size();
        } else {
            out += text[i++];
        }
    }
    return out;
}

// Every occurrence of key removed (left to right, no overlaps), then cut before the first "|".
std::u16string VersionOf(std::u16string_view token, std::u16string_view key) {
    std::u16string rest;
    for (std::size_t i = 0; i < token.size();) {
        if (token.substr(i, key.size()) == key) {
            i += key.size();
        } else {
            rest += token[i++];
        }
    }
    return rest.substr(0, rest.find(u'|'));
}

std::vector<std::u16string_view> SplitVersion(std::u16string_view version) {
    std::vector<std::u16string_view> parts;
    if (version.empty()) {
        return parts;
    }
    for (std::size_t start = 0;;) {
        const std::size_t dot = version.find(u'.', start);
        parts.push_back(version.substr(start, dot - start));
        if (dot == std::u16string_view::npos) {
            return parts;
        }
        start = dot + 1;
    }
}

// Settings for one request: the caller's, with the given limits.
Settings LimitedSettings(const Settings& base, long connectMs, long transferMs, long maxBytes) {
    Settings settings = base;
    settings.connectTimeoutMs = std::max(1L, std::min(connectMs, transferMs));
    settings.transferTimeoutMs = std::max(1L, transferMs);
    settings.maxBodyBytes = maxBytes;
    return settings;
}

Settings LimitedSettings(const UpdateEnvironment& env, long transferMs, long maxBytes) {
    return LimitedSettings(env.settings, env.connectTimeoutMs, transferMs, maxBytes);
}

long RemainingMs(Clock::time_point deadline) {
    return static_cast<long>(
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count());
}

// The catalogue read from a document: none when it does not parse (a failed load, tried
// again), empty text when it parses but names no updater source.
std::optional<std::u16string> ReadCatalogue(std::string_view xml) {
    pugi::xml_document document;
    const pugi::xml_parse_result parsed =
        document.load_buffer(xml.data(), xml.size(), pugi::parse_default | pugi::parse_declaration);
    if (!parsed) {
        return std::nullopt;
    }
    // The second top-level node: the root element after the XML declaration.
    const pugi::xml_node root = document.first_child().next_sibling();
    if (!root) {
        return std::u16string();
    }
    const pugi::xpath_node update =
        root.select_node("Product[@Id='0']/Groups/Group[@Id='0']/Update");
    const pugi::xml_attribute source = update.node().attribute("Source");
    if (!source) {
        return std::u16string();
    }
    return Utf8ToUtf16(source.value());
}

std::u16string FileNameOf(std::u16string_view path) {
    const std::size_t slash = path.rfind(u'/');
    return std::u16string(slash == std::u16string_view::npos ? path : path.substr(slash + 1));
}

} // namespace

std::u16string DecodeReceived(std::string_view bytes) {
    return DecodeLenient(bytes, AnsiCodePageName());
}

std::vector<std::u16string> SplitNoticeTokens(std::u16string_view text) {
    std::vector<std::u16string> tokens;
    std::size_t i = 0;
    const auto separator = [](char16_t c) { return c <= u' '; };
    for (;;) {
        while (i < text.size() && separator(text[i])) {
            ++i;
        }
        if (i == text.size()) {
            return tokens;
        }
        std::u16string token;
        if (text[i] == u'"') {
            for (++i; i < text.size(); ++i) {
                if (text[i] == u'"') {
                    if (i + 1 < text.size() && text[i + 1] == u'"') {
                        token += u'"';
                        ++i;
                        continue;
                    }
                    ++i; // past the closing quote; what follows starts a new token
                    break;
                }
                token += text[i];
            }
        } else {
            while (i < text.size() && !separator(text[i])) {
                token += text[i++];
            }
        }
        tokens.push_back(std::move(token));
    }
}

std::optional<UpdateNotice> ReadUpdateNotice(std::u16string_view received, int productId,
                                             int groupId) {
    const std::size_t start = received.find(SectionStart);
    const std::size_t end = received.find(SectionEnd);
    if (start == std::u16string_view::npos || end == std::u16string_view::npos ||
        end < start + SectionStart.size()) {
        return std::nullopt;
    }
    std::u16string section(
        received.substr(start + SectionStart.size(), end - start - SectionStart.size()));
    section = ReplaceNoCase(section, u"<br/>", u"\r\n");
    section = ReplaceNoCase(section, u"<br>", u"\r\n");
    const std::size_t address = section.find(u"http://");
    if (address != std::u16string::npos) {
        section.erase(0, address);
    }
    const std::vector<std::u16string> tokens = SplitNoticeTokens(section);
    if (tokens.empty()) {
        return std::nullopt;
    }
    UpdateNotice notice;
    notice.catalogueAddress = tokens.front();
    const std::u16string programKey = Format(u"%d|%d|", productId, groupId);
    constexpr std::u16string_view updaterKey = u"0|0|";
    for (std::size_t i = 1; i < tokens.size(); ++i) {
        if (tokens[i].find(programKey) != std::u16string::npos) {
            notice.latestProgram = VersionOf(tokens[i], programKey);
        }
        if (tokens[i].find(updaterKey) != std::u16string::npos) {
            notice.latestUpdater = VersionOf(tokens[i], updaterKey);
        }
    }
    return notice;
}

std::u16string UpdaterSourceOfCatalogue(std::string_view xml, Failure* failure) {
    try {
        if (auto source = ReadCatalogue(xml)) {
            return std::move(*source);
        }
        Fail(failure, FailureKind::BadData, u"The catalogue is not well-formed XML");
    } catch (...) {
        if (failure != nullptr) {
            *failure = CurrentExceptionFailure();
        }
    }
    return {};
}

std::optional<std::vector<std::string>>
UpdaterArguments(int productId, int groupId, std::u16string_view currentVersion,
                 std::u16string_view latestVersion, std::u16string_view productName,
                 std::u16string_view programFileName, std::u16string_view catalogueAddress) {
    std::vector<std::string> arguments = {Utf16ToAnsi(UpdaterFile), std::to_string(productId),
                                          std::to_string(groupId)};
    for (const std::u16string_view text :
         {currentVersion, latestVersion, productName, programFileName, catalogueAddress}) {
        // The updater reads these from a quoted command line, where a quote would end the field.
        if (text.find(u'"') != std::u16string_view::npos) {
            return std::nullopt;
        }
        std::string ansi = Utf16ToAnsi(text);
        if (ansi.empty() && !text.empty()) {
            return std::nullopt; // not representable in the code page
        }
        arguments.push_back(std::move(ansi));
    }
    return arguments;
}

std::optional<std::string> FetchWithRetries(const std::string& url, const Settings& settings,
                                            long connectTimeoutMs, long timeLimitMs, long maxBytes,
                                            Failure* failure) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeLimitMs);
    Failure last{FailureKind::Timeout, u"No time was left for a request"};
    for (int attempt = 0; attempt < Attempts; ++attempt) {
        const long remaining = RemainingMs(deadline);
        if (remaining <= 0) {
            break;
        }
        Net::Request request(LimitedSettings(settings, connectTimeoutMs, remaining, maxBytes));
        std::string body;
        if (request.Get(url, body, &last)) {
            return body;
        }
    }
    if (failure != nullptr) {
        *failure = std::move(last);
    }
    return std::nullopt;
}

int VersionOrder(std::u16string_view a, std::u16string_view b) {
    const auto left = SplitVersion(a);
    const auto right = SplitVersion(b);
    const std::size_t count = std::max({left.size(), right.size(), std::size_t{4}});
    for (std::size_t i = 0; i < count; ++i) {
        const std::int32_t x = i < left.size() ? StrToInt(left[i]) : 0;
        const std::int32_t y = i < right.size() ? StrToInt(right[i]) : 0;
        if (x != y) {
            return x < y ? -1 : 1;
        }
    }
    return 0;
}

} // namespace KorvelSoft::Update

using namespace KorvelSoft;
using namespace KorvelSoft::Update;

int CompareVersion(std::u16string_view a, std::u16string_view b) {
    if (a == b) {
        return 1;
    }
    if (a.empty() || b.empty()) {
        return -1;
    }
    return VersionOrder(a, b) >= 0 ? 1 : -1;
}

std::u16string GetUpdaterSource(std::u16string_view address, const UpdateEnvironment& env) {
    return GetUpdaterSource(address, env, nullptr);
}

std::u16string GetUpdaterSource(std::u16string_view address, const UpdateEnvironment& env,
                                Failure* failure) {
    Failure last{FailureKind::Timeout, u"No time was left for a request"};
    try {
        const std::string url = Utf16ToUtf8(address);
        const auto deadline = Clock::now() + std::chrono::milliseconds(env.catalogueTimeoutMs);
        for (int attempt = 0; attempt < Attempts; ++attempt) {
            const long remaining = RemainingMs(deadline);
            if (remaining <= 0) {
                break;
            }
            Net::Request request(LimitedSettings(env, remaining, env.maxTextBytes));
            std::string body;
            if (!request.Get(url, body, &last)) {
                continue;
            }
            if (auto source = ReadCatalogue(body)) {
                return std::move(*source);
            }
            last = {FailureKind::BadData, u"The catalogue is not well-formed XML"};
        }
    } catch (...) {
        // Out of memory: no source.
        last = CurrentExceptionFailure();
    }
    if (failure != nullptr) {
        *failure = std::move(last);
    }
    return {};
}

int DownloadFile(std::u16string_view target, std::u16string_view address,
                 const UpdateEnvironment& env) {
    return DownloadFile(target, address, env, nullptr);
}

int DownloadFile(std::u16string_view target, std::u16string_view address,
                 const UpdateEnvironment& env, Failure* failure) {
    if (address.empty() || address == u"0") {
        Fail(failure, FailureKind::BadData, u"No download address");
        return -1;
    }
    try {
        const auto body = FetchWithRetries(Utf16ToUtf8(address), env.settings, env.connectTimeoutMs,
                                           env.downloadTimeoutMs, env.maxDownloadBytes, failure);
        if (body) {
            return WriteFileAtomically(Utf16ToUtf8(target), *body, 0755, failure) ? 0 : -1;
        }
    } catch (...) {
        // Out of memory: nothing written.
        if (failure != nullptr) {
            *failure = CurrentExceptionFailure();
        }
    }
    return -1;
}

std::u16string GetFileVersion(std::u16string_view name) {
    std::error_code error;
    const std::filesystem::path folder = std::filesystem::current_path(error);
    if (error) {
        return {};
    }
    return GetVersionInfoValue(Utf8ToUtf16(folder.string()) + u"/" + std::u16string(name),
                               u"FileVersion");
}

namespace {

// Why a downloaded updater may not take the updater file's place; None when it may. It may only
// when it carries our publisher's valid signature, the updater's ProductName and
// OriginalFilename, and a FileVersion no older than the announced one, nor than installed (the
// updater file's, when it has one). The "same product, never older" rules of the updater live in
// the updater itself: an older or foreign one put in its place would bring back what they close.
Failure UpdaterRefusal(std::span<const std::uint8_t> bytes, std::u16string_view announced,
                       std::u16string_view installed, const UpdateEnvironment& env) {
    Failure refused;
    const auto anchors =
        ReadRegularFile(env.settings.updaterTrustAnchors, MaxAnchorsBytes, &refused);
    if (!anchors) {
        return refused;
    }
    if (!VerifyCodeSignature(bytes, env.settings.updaterPublisher, *anchors, &refused)) {
        return refused;
    }
    // On an ELF executable the version is read from what its native signature covers; the
    // image hash of a Windows executable covers its version resource.
    std::span<const std::uint8_t> content = bytes;
    const bool elf = bytes.size() >= 4 && bytes[0] == 0x7F && bytes[1] == 'E' && bytes[2] == 'L' &&
                     bytes[3] == 'F';
    if (const auto layout = elf ? LocateNativeSignature(bytes) : std::nullopt) {
        content = layout->content;
    }
    const auto block = Version::FindVersionResource(content);
    if (!block) {
        return {FailureKind::BadData, u"The downloaded updater carries no version resource"};
    }
    if (Version::ReadVersionValue(*block, u"ProductName") != Build::UpdaterProductName ||
        Version::ReadVersionValue(*block, u"OriginalFilename") != Build::UpdaterFileName) {
        return {FailureKind::BadData, u"The downloaded file is not the updater"};
    }
    const std::u16string version = Version::ReadVersionValue(*block, u"FileVersion");
    try {
        if (version.empty() || VersionOrder(version, announced) < 0 ||
            (!installed.empty() && VersionOrder(version, installed) < 0)) {
            return {FailureKind::BadData, u"The downloaded updater is older than announced or "
                                          u"than the installed one"};
        }
    } catch (const EConvertError&) {
        return {FailureKind::BadData, u"The downloaded updater's version is not a number"};
    }
    return {};
}

// Refreshes the updater file from address, as DownloadFile does, but writes only a download that
// UpdaterRefusal lets through: whatever else arrives leaves the updater file as it was.
void RefreshUpdater(std::u16string_view address, std::u16string_view announced,
                    std::u16string_view installed, const UpdateEnvironment& env) {
    if (address.empty() || address == u"0") {
        return;
    }
    const auto body = FetchWithRetries(Utf16ToUtf8(address), env.settings, env.connectTimeoutMs,
                                       env.downloadTimeoutMs, env.maxDownloadBytes);
    if (!body) {
        return;
    }
    const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(body->data()),
                                              body->size());
    if (UpdaterRefusal(bytes, announced, installed, env)) {
        return;
    }
    WriteFileAtomically(Utf16ToUtf8(UpdaterFile), *body, 0755, nullptr);
}

// What the network part of the check decided: the program is older than announced, and the
// updater is to be checked and started with these versions and catalogue.
struct UpdaterStart {
    std::u16string current;
    std::u16string latest;
    std::u16string catalogueAddress;
};

// The network part of the check: the notice, the updater's refresh and the program's version.
// What ended the check, or None; start receives the updater's start when one is due.
Failure FetchPart(int productId, int groupId, std::u16string_view programPath,
                  const std::vector<std::string>& noticeAddresses, const UpdateEnvironment& env,
                  std::optional<UpdaterStart>& start) {
    // The failure of the last notice source that could not be read.
    Failure ended;
    std::error_code ignored;
    // For the user alone, as every folder of ours: the account file is kept there too.
    MakeFolders(Utf16ToUtf8(UpdaterFolder));

    // Everything received, from the sources in order, until it holds the section's end.
    std::string received;
    bool found = false;
    for (const std::string& address : noticeAddresses) {
        Net::Request request(LimitedSettings(env, env.noticeTimeoutMs, env.maxTextBytes));
        std::string body;
        if (!request.Get(address, body, &ended)) {
            continue;
        }
        received += body;
        if (DecodeReceived(received).find(SectionEnd) != std::u16string::npos) {
            found = true;
            break;
        }
    }
    if (!found) {
        if (!ended) {
            ended = {FailureKind::BadData, u"No source holds the end of the update notice"};
        }
        return ended;
    }
    const auto notice = ReadUpdateNotice(DecodeReceived(received), productId, groupId);
    if (!notice) {
        return {FailureKind::BadData, u"The update notice cannot be read"};
    }

    // The updater file, refreshed when it is missing or older than announced. A notice that
    // announces no updater leaves the file as it is: nothing tells what a download should be.
    const std::string updaterPath = Utf16ToUtf8(UpdaterFile);
    if (!notice->latestUpdater.empty()) {
        const bool present = std::filesystem::exists(updaterPath, ignored);
        const std::u16string installed = present ? GetFileVersion(UpdaterFile) : u"";
        if (!present || CompareVersion(installed, notice->latestUpdater) == -1) {
            RefreshUpdater(GetUpdaterSource(notice->catalogueAddress, env), notice->latestUpdater,
                           installed, env);
        }
    }

    const std::u16string current = GetVersionInfoValue(programPath, u"FileVersion");
    if (CompareVersion(current, notice->latestProgram) == 1) {
        return {};
    }
    start = UpdaterStart{current, notice->latestProgram, notice->catalogueAddress};
    return {};
}

// The local part: the updater file checked and started. What ended the check before the start,
// or None.
Failure StartPart(int productId, int groupId, std::u16string_view programPath,
                  const UpdaterStart& start, const UpdateEnvironment& env) {
    const std::string updaterPath = Utf16ToUtf8(UpdaterFile);
    Failure ended;
    // The updater is read once into a sealed copy; that copy is checked and that copy is
    // started, so the file cannot be swapped between the two.
    const auto updater = SealedFile::Copy(updaterPath, MaxUpdaterBytes, &ended);
    if (!updater) {
        return {FailureKind::Unreadable, std::move(ended.text)};
    }
    const auto anchors = ReadRegularFile(env.settings.updaterTrustAnchors, MaxAnchorsBytes, &ended);
    if (!anchors) {
        return ended;
    }
    if (!VerifyCodeSignature(updater->Bytes(), env.settings.updaterPublisher, *anchors, &ended)) {
        return ended;
    }
    const auto arguments = UpdaterArguments(productId, groupId, start.current, start.latest,
                                            GetVersionInfoValue(programPath, u"ProductName"),
                                            FileNameOf(programPath), start.catalogueAddress);
    if (!arguments) {
        return {FailureKind::BadData, u"A text cannot be put on the updater's command line"};
    }
    if (env.beforeStart) {
        env.beforeStart();
    }
    // The result of the start is not looked at: the program carries on either way.
    if (env.start) {
        env.start(updater->ExecPath(), *arguments);
    } else {
        StartProcess(updater->ExecPath(), *arguments);
    }
    return {};
}

// The whole check on the calling thread: what ended it before the updater was started, or None.
Failure RunCheck(int productId, int groupId, std::u16string_view programPath,
                 const std::vector<std::string>& noticeAddresses, const UpdateEnvironment& env) {
    std::optional<UpdaterStart> start;
    Failure ended = FetchPart(productId, groupId, programPath, noticeAddresses, env, start);
    if (ended || !start) {
        return ended;
    }
    return StartPart(productId, groupId, programPath, *start, env);
}

// Thrown by the wait hook of a stopped check's thread, so that its transfer ends at once.
struct CheckStopped {};

} // namespace

void CheckUpdate(int productId, int groupId, std::u16string_view programPath,
                 const std::vector<std::string>& noticeAddresses,
                 const UpdateEnvironment& env) noexcept {
    CheckUpdate(productId, groupId, programPath, noticeAddresses, env, nullptr);
}

void CheckUpdate(int productId, int groupId, std::u16string_view programPath,
                 const std::vector<std::string>& noticeAddresses, const UpdateEnvironment& env,
                 Failure* failure) noexcept {
    Failure ended;
    try {
        ended = RunCheck(productId, groupId, programPath, noticeAddresses, env);
    } catch (...) {
        // A malformed notice (a version component that is not a number) or memory exhaustion:
        // the check ends here and the start-up goes on.
        ended = CurrentExceptionFailure();
    }
    if (failure != nullptr) {
        *failure = std::move(ended);
    }
}

namespace KorvelSoft::Update {

struct StartupUpdateCheck::State {
    int productId = 0;
    int groupId = 0;
    std::u16string programPath;
    std::vector<std::string> noticeAddresses;
    UpdateEnvironment env;
    Post post;

    // Set by the destructor on the thread of Run; read by the check's thread between its waits.
    std::atomic<bool> stopping{false};

    std::mutex mutex; // guards the three below
    std::condition_variable ended;
    bool done = false; // the network part has ended
    bool late = false; // Run has stopped waiting for it
    std::optional<UpdaterStart> start;

    // The local part, on the thread of Run.
    void Start(const UpdaterStart& due) const {
        try {
            StartPart(productId, groupId, programPath, due, env);
        } catch (...) {
            // Memory exhaustion: the check ends, the program goes on.
        }
    }
};

StartupUpdateCheck::StartupUpdateCheck(int productId, int groupId, std::u16string programPath,
                                       std::vector<std::string> noticeAddresses,
                                       UpdateEnvironment env, Post post)
    : state_(std::make_shared<State>()) {
    state_->productId = productId;
    state_->groupId = groupId;
    state_->programPath = std::move(programPath);
    state_->noticeAddresses = std::move(noticeAddresses);
    state_->env = std::move(env);
    state_->post = std::move(post);
}

StartupUpdateCheck::~StartupUpdateCheck() {
    if (thread_.joinable()) {
        state_->stopping = true;
        thread_.join();
    }
}

// The check's own thread: the network part, then its result handed over.
void StartupUpdateCheck::Work(const std::shared_ptr<State>& state) {
    std::optional<UpdaterStart> start;
    try {
        // Every wait of this thread's transfers looks at the stop between its steps.
        ScopedWaitHook hook([&state] {
            if (state->stopping) {
                throw CheckStopped();
            }
        });
        FetchPart(state->productId, state->groupId, state->programPath, state->noticeAddresses,
                  state->env, start);
    } catch (...) {
        // Stopped, a malformed notice or memory exhaustion: nothing is started.
        start.reset();
    }
    std::unique_lock lock(state->mutex);
    state->done = true;
    state->start = start;
    const bool hand = state->late && start && !state->stopping;
    lock.unlock();
    state->ended.notify_all();
    if (hand) {
        state->post([state, due = std::move(*start)] {
            if (!state->stopping) {
                state->Start(due);
            }
        });
    }
}

bool StartupUpdateCheck::Run(std::chrono::milliseconds budget) {
    try {
        thread_ = std::thread([state = state_] { Work(state); });
    } catch (const std::system_error&) {
        // No thread to be had: the check runs here, as it always could.
        CheckUpdate(state_->productId, state_->groupId, state_->programPath,
                    state_->noticeAddresses, state_->env);
        return true;
    }
    std::unique_lock lock(state_->mutex);
    if (!state_->ended.wait_for(lock, budget, [this] { return state_->done; })) {
        state_->late = true;
        return false;
    }
    const std::optional<UpdaterStart> start = std::move(state_->start);
    lock.unlock();
    thread_.join();
    if (start) {
        state_->Start(*start);
    }
    return true;
}

} // namespace KorvelSoft::Update
