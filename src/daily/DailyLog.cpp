#include "daily/DailyLog.h"

#include "platform/Files.h"
#include "platform/Public.h"
#include "session/Userdata.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace KorvelSoft::Daily {
namespace {

namespace fs = std::filesystem;

long long DaysOf(int year, unsigned month, unsigned day) {
    const std::chrono::year_month_day date{std::chrono::year{year}, std::chrono::month{month},
                                           std::chrono::day{day}};
    if (!date.ok()) {
        return -1;
    }
    return std::chrono::sys_days{date}.time_since_epoch().count();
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

int RemoveOldLogs(const std::string& folder, long long today) {
    int removed = 0;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::optional<long long> day = DayOfLogName(it->path().filename().string());
        if (day && today - *day > KeptDays && it->is_regular_file(ec)) {
            std::error_code removeError;
            if (fs::remove(it->path(), removeError)) {
                ++removed;
            }
        }
    }
    return removed;
}

AccountLog::AccountLog(const std::string& logsFolder, std::u16string_view qq, std::ostream& out,
                       std::ostream& err)
    : qq_(qq), folder_((fs::path(logsFolder) / Utf16ToUtf8(qq)).string()), out_(out) {
    const std::tm today = LocalNow();
    std::error_code ec;
    fs::create_directories(folder_, ec);
    if (!ec) {
        fs::permissions(folder_, fs::perms::owner_all, fs::perm_options::replace, ec);
        RemoveOldLogs(folder_, DayNumber(today));
    }
    const std::string file = (fs::path(folder_) / (DateText(today) + ".log")).string();
    fd_ = open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd_ < 0) {
        err << "korvel-daily: cannot write the log file " << file << ": " << std::strerror(errno)
            << "; the log goes to standard output only\n";
    }
}

AccountLog::~AccountLog() {
    if (fd_ >= 0) {
        close(fd_);
    }
}

void AccountLog::Write(const std::string& line) {
    out_ << line << '\n' << std::flush;
    if (fd_ < 0) {
        return;
    }
    WriteAll(fd_, line + '\n');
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

void LogView::ShowMessage(const MessageBox& box) {
    log_.Note(u"[" + box.caption + u"]", box.text);
}

} // namespace KorvelSoft::Daily
