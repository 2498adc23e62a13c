// SPDX-License-Identifier: GPL-3.0-or-later
#include "daily/DailyLog.h"

#include "platform/Files.h"
#include "platform/Text.h"
#include "platform/Translate.h"
#include "session/Userdata.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace KorvelSoft::Daily {
namespace {

long long DaysOf(int year, unsigned month, unsigned day) {
    const std::chrono::year_month_day date{std::chrono::year{year}, std::chrono::month{month},
                                           std::chrono::day{day}};
    if (!date.ok()) {
        return -1;
    }
    return std::chrono::sys_days{date}.time_since_epoch().count();
}

// The name of the lock file in an account's folder.
constexpr const char* LockFileName = "korvel-daily.lock";

bool IsLinkAt(int folder, const char* name) {
    struct stat info {};
    return fstatat(folder, name, &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(info.st_mode);
}

std::tm LocalNow() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return local;
}

} // namespace

std::string Printable(std::u16string_view text) {
    std::u16string line(text);
    for (char16_t& c : line) {
        if (c < u' ' || c == u'\x7f' || (c >= u'\x80' && c < u'\xa0')) {
            c = u' ';
        }
    }
    return Utf16ToUtf8(line);
}

std::string LogLine(std::u16string_view time, std::u16string_view qq, std::u16string_view type,
                    std::u16string_view text) {
    std::u16string line;
    line.reserve(time.size() + qq.size() + type.size() + text.size() + 3);
    line.append(time).append(u" ").append(qq).append(u" ").append(type).append(u" ").append(text);
    return Printable(line);
}

std::optional<long long> DayOfLogName(std::string_view name) {
    // Exactly "YYYY-MM-DD.log".
    if (name.size() != 14 || name.substr(10) != ".log" || name[4] != '-' || name[7] != '-') {
        return std::nullopt;
    }
    int parts[3] = {};
    const std::size_t starts[3] = {0, 5, 8};
    const std::size_t lengths[3] = {4, 2, 2};
    for (int i = 0; i < 3; ++i) {
        for (std::size_t k = 0; k < lengths[i]; ++k) {
            const char c = name[starts[i] + k];
            if (c < '0' || c > '9') {
                return std::nullopt;
            }
            parts[i] = parts[i] * 10 + (c - '0');
        }
    }
    // DaysOf is -1 for a date that does not exist; the years before 1970 are not ours either.
    const long long days =
        DaysOf(parts[0], static_cast<unsigned>(parts[1]), static_cast<unsigned>(parts[2]));
    if (parts[0] < 1970 || days < 0) {
        return std::nullopt;
    }
    return days;
}

long long DayNumber(const std::tm& local) {
    return DaysOf(local.tm_year + 1900, static_cast<unsigned>(local.tm_mon + 1),
                  static_cast<unsigned>(local.tm_mday));
}

std::string DateText(const std::tm& local) {
    char text[16];
    std::strftime(text, sizeof text, "%Y-%m-%d", &local);
    return text;
}

int RemoveOldLogs(int folder, long long today) {
    // The listing gets a descriptor of its own: closedir closes it.
    const int listing = fcntl(folder, F_DUPFD_CLOEXEC, 0);
    DIR* const dir = listing >= 0 ? fdopendir(listing) : nullptr;
    if (dir == nullptr) {
        if (listing >= 0) {
            close(listing);
        }
        return 0;
    }
    rewinddir(dir);
    int removed = 0;
    while (const dirent* entry = readdir(dir)) {
        const std::optional<long long> day = DayOfLogName(entry->d_name);
        struct stat info {};
        if (day && today - *day > KeptDays &&
            fstatat(folder, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISREG(info.st_mode) && unlinkat(folder, entry->d_name, 0) == 0) {
            ++removed;
        }
    }
    closedir(dir);
    return removed;
}

// Carriage return and "erase to the end of the line": the status line is gone, the cursor at
// the start of its line.
constexpr std::string_view EraseLine = "\r\033[K";

void LogOutput::ClearStatus() {
    if (!status_.empty() && !hidden_) {
        err_ << EraseLine << std::flush;
    }
}

void LogOutput::DrawStatus() {
    if (!status_.empty() && !hidden_) {
        err_ << status_ << std::flush;
    }
}

void LogOutput::Print(std::string_view text) {
    const std::lock_guard<std::mutex> hold(lock_);
    ClearStatus();
    out_ << text << std::flush;
    if (!out_ && !outFailed_) {
        outFailed_ = true;
        lost_ = true;
        err_ << Tr("korvel-daily: cannot write to standard output; lines of the work log are lost")
             << '\n';
    }
    DrawStatus();
}

void LogOutput::Say(std::string_view text) {
    const std::lock_guard<std::mutex> hold(lock_);
    ClearStatus();
    err_ << text << std::flush;
    DrawStatus();
}

void LogOutput::Status(std::string_view text) {
    const std::lock_guard<std::mutex> hold(lock_);
    if (!statusLine_) {
        if (!text.empty()) {
            err_ << text << '\n' << std::flush;
        }
        return;
    }
    ClearStatus();
    status_ = text;
    DrawStatus();
}

void LogOutput::HideStatus() {
    const std::lock_guard<std::mutex> hold(lock_);
    ClearStatus();
    hidden_ = true;
}

void LogOutput::ShowStatus() {
    const std::lock_guard<std::mutex> hold(lock_);
    hidden_ = false;
    DrawStatus();
}

void LogOutput::FileFailed(const std::string& file, int error) {
    const std::string text = TrArgs("korvel-daily: cannot write the log file %1: %2; lines of "
                                    "the work log are lost",
                                    {file, std::strerror(error)}) +
                             '\n';
    const std::lock_guard<std::mutex> hold(lock_);
    lost_ = true;
    ClearStatus();
    err_ << text << std::flush;
    DrawStatus();
}

bool LogOutput::Lost() const {
    const std::lock_guard<std::mutex> hold(lock_);
    return lost_;
}

LogsFolder::LogsFolder(std::string path) : path_(std::move(path)) {
    const bool made = MakeFolders(path_);
    const int makeError = errno;
    fd_ = open(path_.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd_ < 0) {
        error_ = !made && errno == ENOENT ? makeError : errno;
        link_ = IsLinkAt(AT_FDCWD, path_.c_str());
    }
}

LogsFolder::~LogsFolder() {
    if (fd_ >= 0) {
        close(fd_);
    }
}

AccountLog::AccountLog(const LogsFolder& logs, std::u16string_view qq, LogOutput& output)
    : qq_(qq), folder_(logs.Path() + "/" + Utf16ToUtf8(qq)), output_(output) {
    const std::tm today = LocalNow();
    file_ = folder_ + "/" + DateText(today) + ".log";
    if (logs.IsLink()) {
        state_ = Opened::Link;
        return;
    }
    const std::string name = Utf16ToUtf8(qq);
    int error = logs.Error();
    if (logs.Fd() >= 0) {
        const int made = mkdirat(logs.Fd(), name.c_str(), 0700) == 0 || errno == EEXIST ? 0 : errno;
        folderFd_ =
            openat(logs.Fd(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (folderFd_ < 0) {
            error = made != 0 ? made : errno;
            if (IsLinkAt(logs.Fd(), name.c_str())) {
                state_ = Opened::Link;
                return;
            }
        }
    }
    // The lock goes when its descriptor is closed, by the destructor or by the system when the
    // process ends however it ends. An account whose lock cannot be taken (no folder, a lock
    // file that cannot be opened) is not run: another run might be running it unseen.
    if (folderFd_ < 0) {
        state_ = Opened::Unlocked;
        lockError_ = error;
        return;
    }
    lockFd_ = openat(folderFd_, LockFileName, O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (lockFd_ < 0 || flock(lockFd_, LOCK_EX | LOCK_NB) != 0) {
        const int failed = errno;
        if (lockFd_ >= 0 && failed == EWOULDBLOCK) {
            state_ = Opened::Running;
            return;
        }
        state_ = Opened::Unlocked;
        lockError_ = failed;
        return;
    }
    fchmod(folderFd_, 0700);
    RemoveOldLogs(folderFd_, DayNumber(today));
    fd_ = openat(folderFd_, (DateText(today) + ".log").c_str(),
                 O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    error = errno;
    if (fd_ < 0) {
        output.Say(TrArgs("korvel-daily: cannot write the log file %1: %2; the log goes to "
                          "standard output only",
                          {file_, std::strerror(error)}) +
                   '\n');
    }
}

std::string AccountLog::LockPath() const {
    return folder_ + "/" + LockFileName;
}

AccountLog::~AccountLog() {
    for (const int fd : {fd_, lockFd_, folderFd_}) {
        if (fd >= 0) {
            close(fd);
        }
    }
}

void AccountLog::Write(const std::string& line) {
    const std::string text = line + '\n';
    output_.Print(text);
    if (fd_ >= 0 && !WriteAll(fd_, text) && !fileFailed_) {
        fileFailed_ = true;
        output_.FileFailed(file_, errno);
    }
}

void AccountLog::Note(std::u16string_view type, std::u16string_view text) {
    LogInfo stamp;
    stamp.Time = NowAsDayCount();
    Write(LogLine(stamp.GetTimeText(), qq_, type, text));
}

void LogView::RefreshLog(UserData* session) {
    const LogList& logs = session->Logs;
    for (; written_ < logs.size(); ++written_) {
        const LogInfo& entry = *logs[written_];
        log_.Write(LogLine(entry.GetTimeText(), log_.QQ(), entry.GetTypeName(), entry.Msg));
    }
}

void LogView::ShowList(UserData* session) {
    // The start reads the player info, then the friends, and only then shows a list: the player
    // info held at the first list is the start's. A start cut short by an expired login shows no
    // list; it runs again after the new login, and its reading counts.
    if (!started_) {
        started_ = true;
        startReadPlayerInfo_ = session->UserInfo && !session->UserInfo->GetBaseInfo()->IsEmpty();
    }
}

void LogView::ShowMessage(const MessageBox& box) {
    log_.Note(u"[" + box.caption + u"]", box.text);
}

std::string LogsFolderFor(const std::string& accountFile) {
    const std::filesystem::path folder =
        std::filesystem::absolute(std::filesystem::path(accountFile))
            .lexically_normal()
            .parent_path();
    if (folder.filename() == "Config") {
        return (folder.parent_path() / "Logs").string();
    }
    return (folder / "Logs").string();
}

} // namespace KorvelSoft::Daily
