// SPDX-License-Identifier: GPL-3.0-or-later
#include "accounts/DayLogs.h"

#include "platform/Files.h"
#include "platform/Text.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace KorvelSoft {
namespace {

// Returns the day number counted from 1970-01-01, or -1 when ok() rejects the date, such as month
// 13 or February 30. Example: 1970-01-02 gives 1. Any date before 1970 also gives a negative
// count, which is why DayOfLogName checks the year as well.
long long DaysOf(int year, unsigned month, unsigned day) {
    const std::chrono::year_month_day date{std::chrono::year{year}, std::chrono::month{month},
                                           std::chrono::day{day}};
    if (!date.ok()) {
        return -1;
    }
    return std::chrono::sys_days{date}.time_since_epoch().count();
}

// Uses lstat semantics relative to the folder descriptor, so a link is reported as itself and not
// as its target. A name that cannot be stat'd at all also gives false.
bool IsLinkAt(int folder, const char* name) {
    struct stat info {};
    return fstatat(folder, name, &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(info.st_mode);
}

} // namespace

// localtime_r fills a tm owned by the caller instead of the shared static buffer that localtime
// returns, so workers and the window can call this at the same time. If the call fails, the zeroed
// tm is returned.
std::tm LocalNow() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return local;
}

std::string Printable(std::u16string_view text) {
    std::u16string line(text);
    for (char16_t& c : line) {
        // Blanks the C0 controls below the space, DEL, and the C1 range 0x80 to 0x9f. Surrogate
        // code units are left alone, so pairs still reach the UTF-8 conversion intact.
        if (c < u' ' || c == u'\x7f' || (c >= u'\x80' && c < u'\xa0')) {
            c = u' ';
        }
    }
    return Utf16ToUtf8(line);
}

std::string LogLine(std::u16string_view time, std::u16string_view qq, std::u16string_view type,
                    std::u16string_view text) {
    std::u16string line;
    // The +3 is for the three separating spaces appended below.
    line.reserve(time.size() + qq.size() + type.size() + text.size() + 3);
    line.append(time).append(u" ").append(qq).append(u" ").append(type).append(u" ").append(text);
    // Printable runs over the joined line, so a control character in any field, not just the text,
    // becomes a space.
    return Printable(line);
}

std::optional<long long> DayOfLogName(std::string_view name) {
    // Exactly "YYYY-MM-DD.log".
    if (name.size() != 14 || name.substr(10) != ".log" || name[4] != '-' || name[7] != '-') {
        return std::nullopt;
    }
    // Each field is parsed by its start and width. Example: "2024-02-29.log" gives {2024, 2, 29}.
    // A non-digit anywhere ends the parse with none.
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
    // Example: "2023-02-29.log" parses as digits, but DaysOf returns -1, so the name is refused.
    // The year check also catches pre-1970 names, whose counts are negative.
    if (parts[0] < 1970 || days < 0) {
        return std::nullopt;
    }
    return days;
}

// tm_year counts from 1900 and tm_mon from 0, so both are shifted to calendar values before
// DaysOf.
long long DayNumber(const std::tm& local) {
    return DaysOf(local.tm_year + 1900, static_cast<unsigned>(local.tm_mon + 1),
                  static_cast<unsigned>(local.tm_mday));
}

std::string DateText(const std::tm& local) {
    char text[16];
    // The buffer holds the ten characters of "YYYY-MM-DD" plus the terminator.
    std::strftime(text, sizeof text, "%Y-%m-%d", &local);
    return text;
}

int RemoveOldLogs(int folder, long long today) {
    // The listing gets a descriptor of its own: closedir closes it.
    const int listing = fcntl(folder, F_DUPFD_CLOEXEC, 0);
    // fdopendir owns the duplicated descriptor, so closedir closes only that copy and leaves the
    // caller's folder open. If fdopendir fails, ownership never passed, so the copy is closed
    // here.
    DIR* const dir = listing >= 0 ? fdopendir(listing) : nullptr;
    if (dir == nullptr) {
        if (listing >= 0) {
            close(listing);
        }
        return 0;
    }
    // A duplicated descriptor shares its read offset with the original, so the listing is rewound
    // to start from the first entry.
    rewinddir(dir);
    int removed = 0;
    while (const dirent* entry = readdir(dir)) {
        const std::optional<long long> day = DayOfLogName(entry->d_name);
        struct stat info {};
        // A file is removed only when its name is a valid date strictly more than KeptDays before
        // today. Example: with today 19000, day 18970 (30 days) stays and day 18969 (31) goes. The
        // entry must also be a regular file when checked without following links. "." and "..",
        // odd names and failed unlinks are skipped without counting.
        if (day && today - *day > KeptDays &&
            fstatat(folder, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISREG(info.st_mode) && unlinkat(folder, entry->d_name, 0) == 0) {
            ++removed;
        }
    }
    closedir(dir);
    return removed;
}

LogsFolder::LogsFolder(std::string path) : path_(std::move(path)) {
    // errno is saved before open can overwrite it.
    const bool made = MakeFolders(path_);
    const int makeError = errno;
    fd_ = open(path_.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd_ < 0) {
        // When the folders could not be made and open then finds nothing, the making error (for
        // instance a permission refusal) explains more than ENOENT. Otherwise open's own error is
        // kept.
        error_ = !made && errno == ENOENT ? makeError : errno;
        // With O_NOFOLLOW a link in the path's last place makes open fail, so the path is checked
        // separately to tell a link from other failures.
        link_ = IsLinkAt(AT_FDCWD, path_.c_str());
    }
}

LogsFolder::~LogsFolder() {
    if (fd_ >= 0) {
        close(fd_);
    }
}

int OpenAccountFolder(const LogsFolder& logs, const std::string& qq, int& error, bool& link) {
    // The Logs folder's own error and link flag are passed on first, so a Logs folder that failed
    // to open reports why.
    error = logs.Error();
    link = logs.IsLink();
    if (logs.Fd() < 0) {
        return -1;
    }
    // EEXIST counts as success. Whatever already stands there, even a link, is judged by the
    // openat below, which refuses to follow a link.
    const int made = mkdirat(logs.Fd(), qq.c_str(), 0700) == 0 || errno == EEXIST ? 0 : errno;
    const int folder =
        openat(logs.Fd(), qq.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (folder < 0) {
        // The mkdirat error is preferred, since a failed make usually explains the failed open.
        error = made != 0 ? made : errno;
        link = IsLinkAt(logs.Fd(), qq.c_str());
    }
    return folder;
}

int OpenDayFile(int accountFolder, const std::tm& day) {
    // O_APPEND places every write at the current end even while another process appends to the
    // same file. Mode 0600 applies only when the file is created.
    return openat(accountFolder, (DateText(day) + ".log").c_str(),
                  O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
}

DayLogFile::DayLogFile(std::string logsPath, std::u16string qq)
    : logsPath_(std::move(logsPath)), qq_(std::move(qq)) {}

DayLogFile::~DayLogFile() {
    if (fd_ >= 0) {
        close(fd_);
    }
}

bool DayLogFile::Append(std::string_view line, const std::tm& now) {
    const long long today = DayNumber(now);
    // A file is (re)opened on the first call, after a failed open, or when now falls on another
    // day than day_. Example: a line at 23:59 on day N and then one at 00:01 on day N+1 closes N's
    // file and opens N+1's.
    if (fd_ < 0 || today != day_) {
        if (fd_ >= 0) {
            close(fd_);
            fd_ = -1;
        }
        // day_ is set before the open. A failure still leaves fd_ at -1, so the next call tries
        // again anyway.
        day_ = today;
        const std::string qq = Utf16ToUtf8(qq_);
        const std::string file = logsPath_ + "/" + qq + "/" + DateText(now) + ".log";
        // The Logs folder is opened afresh on each reopen and closed when this block ends, after
        // the account folder has been opened through it.
        const LogsFolder logs(logsPath_);
        int error = 0;
        bool link = false;
        const int folder = OpenAccountFolder(logs, qq, error, link);
        if (folder < 0) {
            problem_ = file + ": " +
                       (link ? "a symbolic link stands in a folder's place" : std::strerror(error));
            return false;
        }
        // Old files are pruned only when a file is opened, so roughly once a day per account, not
        // once per line. Its count is not used.
        RemoveOldLogs(folder, today);
        fd_ = OpenDayFile(folder, now);
        // errno is captured before close(folder), which may change it.
        error = errno;
        close(folder);
        if (fd_ < 0) {
            problem_ = file + ": " + std::strerror(error);
            return false;
        }
    }
    // The line and its break go to WriteAll as one buffer.
    std::string text(line);
    text += '\n';
    if (!WriteAll(fd_, text)) {
        problem_ = logsPath_ + "/" + Utf16ToUtf8(qq_) + "/" + DateText(now) +
                   ".log: " + std::strerror(errno);
        return false;
    }
    // A successful write clears the previous failure's text.
    problem_.clear();
    return true;
}

std::string LogsFolderFor(const std::string& accountFile) {
    // absolute() and lexically_normal() resolve "." and ".." without touching the disk. Example:
    // "/home/u/Config/acc.xml" gives "/home/u/Logs", and "/home/u/other/acc.xml" gives
    // "/home/u/other/Logs".
    const std::filesystem::path folder =
        std::filesystem::absolute(std::filesystem::path(accountFile))
            .lexically_normal()
            .parent_path();
    if (folder.filename() == "Config") {
        return (folder.parent_path() / "Logs").string();
    }
    return (folder / "Logs").string();
}

} // namespace KorvelSoft
