// SPDX-License-Identifier: GPL-3.0-or-later
#include "daily/DailyLog.h"

#include "platform/Files.h"
#include "platform/Text.h"
#include "platform/Translate.h"
#include "session/Userdata.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace KorvelSoft::Daily {
namespace {

// The name of the lock file in an account's folder.
constexpr const char* LockFileName = "korvel-daily.lock";

} // namespace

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

AccountLog::AccountLog(const LogsFolder& logs, std::u16string_view qq, LogOutput& output)
    : qq_(qq), folder_(logs.Path() + "/" + Utf16ToUtf8(qq)), output_(output) {
    const std::tm today = LocalNow();
    file_ = folder_ + "/" + DateText(today) + ".log";
    if (logs.IsLink()) {
        state_ = Opened::Link;
        return;
    }
    int error = 0;
    bool link = false;
    folderFd_ = OpenAccountFolder(logs, Utf16ToUtf8(qq), error, link);
    if (folderFd_ < 0 && link) {
        state_ = Opened::Link;
        return;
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
    fd_ = OpenDayFile(folderFd_, today);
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

} // namespace KorvelSoft::Daily
