// SPDX-License-Identifier: GPL-3.0-or-later
// Reading an executable's version resource, and the start-up update check built on it.
#pragma once

#include <string>
#include <string_view>

#include "platform/Failure.h"
#include "platform/Settings.h"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

// The text of a string value (such as u"FileVersion" or u"ProductName") from the version
// resource of the executable at path: a Windows PE file, or one of our own ELF executables.
// The value is read from the string table of the first translation of the resource's
// translation table. Empty text when the file, its version resource, the translation table or
// the value is missing, and for any file that is not a well-formed PE or ELF file. Never throws.
std::u16string GetVersionInfoValue(std::u16string_view path, std::u16string_view key) noexcept;

// ---- The start-up update check ----

namespace KorvelSoft::Update {

// Starts the executable at path with the argument vector (arguments[0] included) and does not
// wait for it; true when it was started. The program's starter is StartProcess
// (platform/Process.h); tests record the call instead.
using ProcessStarter =
    std::function<bool(const std::string& path, const std::vector<std::string>& arguments)>;

// What the check needs from the outside world. The time limits are short for the small texts
// (the notice and the catalogue), so that a silent update server delays the start-up by
// seconds, not minutes; the updater download, which happens only when the catalogue named one,
// gets longer. The catalogue's and the download's limits span all four attempts, so retries
// never multiply them.
struct UpdateEnvironment {
    Settings settings; // updaterPublisher, updaterTrustAnchors

    long connectTimeoutMs = 3000;    // every request of the check
    long noticeTimeoutMs = 3000;     // each notice source
    long catalogueTimeoutMs = 5000;  // the catalogue's four attempts together
    long downloadTimeoutMs = 120000; // the updater download's four attempts together
    long maxTextBytes = 1 << 20;     // a notice source's or the catalogue's body
    long maxDownloadBytes = 64 << 20;

    // Starts the updater. It is given a path that names the checked copy of the updater (see
    // SealedFile), not the updater file, so that a file changed after the check is not run.
    ProcessStarter start; // empty: StartProcess

    // Called once the updater has passed its check, just before it is started. Tests change the
    // updater file here.
    std::function<void()> beforeStart;
};

// The updater file, relative to the current directory, and the folder it is in.
inline constexpr char16_t UpdaterFolder[] = u"Config";
inline constexpr char16_t UpdaterFile[] = u"Config/AutoUpdate.exe";

// What a notice announces.
struct UpdateNotice {
    std::u16string catalogueAddress; // token 0
    std::u16string latestProgram;    // from the last token holding the program key, or empty
    std::u16string latestUpdater;    // from the last token holding "0|0|", or empty
};

// Decodes received bytes in the ANSI code page the way the system decoder does: a byte that
// begins no character there becomes U+FFFD and the rest is still read, so one stray byte in a
// web page cannot hide the notice in it. Linear in the length.
std::u16string DecodeReceived(std::string_view bytes);

// The tokens of a notice section: runs of characters separated by runs of blanks, tabs, line
// breaks and other control characters; a token that begins with a double quote runs to the
// matching closing quote (or to the end), a doubled quote inside standing for one.
std::vector<std::u16string> SplitNoticeTokens(std::u16string_view text);

// Reads the notice in everything received: the section between the first "[update]" and the
// first "[/update]", "<br/>" and "<br>" (any case) read as line breaks, everything before the
// first "http://" dropped, then the tokens. None when either mark is missing, the end mark
// comes first, or the section holds no token.
std::optional<UpdateNotice> ReadUpdateNotice(std::u16string_view received, int productId,
                                             int groupId);

// The updater's download address in a catalogue document: the "Source" attribute of
// "Product[@Id='0']/Groups/Group[@Id='0']/Update" below the document's second top-level node
// (the root element after the XML declaration). Empty when the document does not parse or the
// element or attribute is missing; failure, when given, then receives BadData for a document that
// does not parse and the exception's failure for one raised on the way.
std::u16string UpdaterSourceOfCatalogue(std::string_view xml, Failure* failure = nullptr);

// The updater's argument vector, the eight fields in order (the first being the updater file),
// each converted to the ANSI code page. None when one of the five quoted texts holds a double
// quote, or one cannot be converted.
std::optional<std::vector<std::string>>
UpdaterArguments(int productId, int groupId, std::u16string_view currentVersion,
                 std::u16string_view latestVersion, std::u16string_view productName,
                 std::u16string_view programFileName, std::u16string_view catalogueAddress);

// The order of two version texts read as four numbers, a missing part counting as 0 (so "1.0"
// is 1.0.0.0 and "1.0.0.01" is 1.0.0.1; a text with more parts is compared on all of them):
// negative when a is older than b, 0 when they are the same version, positive when a is newer.
// Raises KorvelSoft::EConvertError when a part is not a whole decimal integer.
int VersionOrder(std::u16string_view a, std::u16string_view b);

// GETs url into memory in up to four attempts that together take at most timeLimitMs, each
// with a connect time-out of at most connectTimeoutMs and a body cap of maxBytes (the other
// settings are the caller's). The body of the first attempt that succeeds; none when none does,
// with the last attempt's failure in failure (when given; Timeout when no time was left for
// any attempt).
std::optional<std::string> FetchWithRetries(const std::string& url, const Settings& settings,
                                            long connectTimeoutMs, long timeLimitMs, long maxBytes,
                                            Failure* failure = nullptr);

} // namespace KorvelSoft::Update

// 1 when version a is the same as b or newer, -1 otherwise, by VersionOrder: "1.0" and
// "1.0.0.0" are the same, as are "1.0.0.01" and "1.0.0.1". An empty text is no version: it is
// older than any other, and any other compared with it gives -1, so that a notice without the
// program's line starts the updater, which then refuses to install nothing. Raises
// KorvelSoft::EConvertError when a component is not a whole decimal integer.
int CompareVersion(std::u16string_view a, std::u16string_view b);

// The catalogue at address, loaded and read with UpdaterSourceOfCatalogue, in up to four
// attempts within env.catalogueTimeoutMs. Empty text when none succeeds.
std::u16string GetUpdaterSource(std::u16string_view address,
                                const KorvelSoft::Update::UpdateEnvironment& env);
// GetUpdaterSource that says why it found no catalogue: the last attempt's request failure,
// BadData for a catalogue that does not parse, or the failure of an exception raised on the way.
std::u16string GetUpdaterSource(std::u16string_view address,
                                const KorvelSoft::Update::UpdateEnvironment& env,
                                KorvelSoft::Failure* failure);

// Fetches address into memory, in up to four attempts within env.downloadTimeoutMs, and writes
// it whole to target (a temporary file renamed over it, so target is never left half written).
// 0 when the file was written; -1 when nothing was, and for the address "0" or an empty one.
int DownloadFile(std::u16string_view target, std::u16string_view address,
                 const KorvelSoft::Update::UpdateEnvironment& env);
// DownloadFile that says why nothing was written: BadData for no address, the last attempt's
// request failure, the file's failure, or the failure of an exception raised on the way.
int DownloadFile(std::u16string_view target, std::u16string_view address,
                 const KorvelSoft::Update::UpdateEnvironment& env, KorvelSoft::Failure* failure);

// The "FileVersion" of the file called name in the current directory.
std::u16string GetFileVersion(std::u16string_view name);

// The start-up update check: fetches the notice from the sources in order, refreshes the
// updater file when it is missing or older than announced (with a download checked in memory
// before it is written: our publisher's signature, the updater's ProductName and
// OriginalFilename, a version no older than announced nor than the file's; a notice that
// announces no updater version leaves the file alone), and, when the program at
// programPath is older than announced and the updater carries a valid signature of the
// trusted publisher (VerifyCodeSignature: Authenticode on a Windows executable, the native
// signature on an ELF executable), starts it. Runs synchronously and does not wait for the updater.
// Never throws: a malformed notice or any other failure ends the check, not the caller.
void CheckUpdate(int productId, int groupId, std::u16string_view programPath,
                 const std::vector<std::string>& noticeAddresses,
                 const KorvelSoft::Update::UpdateEnvironment& env) noexcept;
// CheckUpdate that says what ended the check before the updater was started, for tests and logs:
// the last notice source's request failure, BadData for a notice without its section or with a
// version that is not a number, the sealed copy's or the trust anchors' file failure, the
// signature check's failure (BadSignature for an updater without the publisher's valid
// signature, BadData for a damaged file or signature), BadData for a text the updater's command
// line cannot carry, or Unexpected. None when the updater was started or
// the program is up to date. A failed updater download does not end the check and is not
// reported.
void CheckUpdate(int productId, int groupId, std::u16string_view programPath,
                 const std::vector<std::string>& noticeAddresses,
                 const KorvelSoft::Update::UpdateEnvironment& env,
                 KorvelSoft::Failure* failure) noexcept;

namespace KorvelSoft::Update {

// The start-up check bounded in time. Its network part (the notice, the updater's refresh, the
// program's version) runs on a thread of its own, and Run waits for it at most a budget, so a
// slow update host cannot hold the window back. The updater is checked and started on the
// thread that called Run: there at once when the network part ended within the budget, or else
// through post once it ends, exactly as CheckUpdate would have done.
class StartupUpdateCheck {
public:
    // Hands a step to the thread that calls Run, to be run there later (the window's event
    // loop). Called on the check's own thread; a step posted to a receiver that is gone by then
    // may be dropped.
    using Post = std::function<void(std::function<void()>)>;

    StartupUpdateCheck(int productId, int groupId, std::u16string programPath,
                       std::vector<std::string> noticeAddresses, UpdateEnvironment env, Post post);
    // Stops a check still running: a transfer in flight ends at once, and nothing is started
    // after it. Returns once the check's thread has ended.
    ~StartupUpdateCheck();
    StartupUpdateCheck(const StartupUpdateCheck&) = delete;
    StartupUpdateCheck& operator=(const StartupUpdateCheck&) = delete;

    // Starts the check and waits for its network part at most budget. True when it ended within
    // it (the updater then already started or refused); false when it goes on. Call once.
    bool Run(std::chrono::milliseconds budget);

private:
    struct State;
    static void Work(const std::shared_ptr<State>& state);

    std::shared_ptr<State> state_;
    std::thread thread_;
};

} // namespace KorvelSoft::Update
