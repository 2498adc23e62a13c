// SPDX-License-Identifier: GPL-3.0-or-later
// The work log of korvel-daily: every entry of an account's session as one line (the time, the
// QQ number, the type and the text, as the window's log shows them), written to standard output
// and appended to the account's day file (accounts/DayLogs.h), which the window writes too. The
// account's folder also holds the lock a run takes on the account.
#pragma once

#include "accounts/DayLogs.h"
#include "session/Loginfo.h"
#include "session/SessionView.h"

#include <ctime>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

namespace KorvelSoft::Daily {

// Where a run's work log goes besides the files, and whether any of it was lost: the first
// write to standard output that fails, and the first to each log file, are said on the error
// stream, and the run then ends with status 1. Accounts run side by side share it: each text is
// written whole under one lock, so that lines of two accounts never mix.
class LogOutput {
public:
    // statusLine: both streams are one terminal, where the progress is one line that rewrites
    // itself; otherwise each progress text is a plain line of the error stream.
    LogOutput(std::ostream& out, std::ostream& err, bool statusLine = false)
        : out_(out), err_(err), statusLine_(statusLine) {}

    // Writes text to standard output.
    void Print(std::string_view text);
    // Writes text to the error stream.
    void Say(std::string_view text);
    // Shows the progress: on a terminal it replaces the status line, which every other text
    // clears first and draws again after, so that it never mixes with the entries; empty text
    // ends it.
    void Status(std::string_view text);
    // Clears the status line and keeps it off until ShowStatus: while a question waits on the
    // terminal, the progress must not run into it.
    void HideStatus();
    void ShowStatus();
    // Says that a write to the log file failed with the system's error number.
    void FileFailed(const std::string& file, int error);
    // Whether a line was lost on its way to standard output or to a log file.
    bool Lost() const;

private:
    std::ostream& out_;
    std::ostream& err_;
    void ClearStatus();
    void DrawStatus();

    bool statusLine_ = false;
    std::string status_;  // the status line on the terminal now; empty: none
    bool hidden_ = false; // HideStatus is in force
    mutable std::mutex lock_;
    bool outFailed_ = false;
    bool lost_ = false;
};

// One account's log of one run: its folder below the Logs folder (created, mode 0700), a lock
// on the account held until the log ends, so that two runs never run one account at once,
// today's file (appended to, created with mode 0600) and the output.
class AccountLog {
public:
    enum class Opened {
        Ready,    // the account can run; its lines go to the file when it could be opened
        Link,     // its folder, or the Logs folder, is a symbolic link: nothing was touched
        Running,  // another run holds the account's lock: nothing was touched
        Unlocked, // the account's lock cannot be taken (LockError says why): it must not run
    };

    AccountLog(const LogsFolder& logs, std::u16string_view qq, LogOutput& output);
    ~AccountLog();
    AccountLog(const AccountLog&) = delete;
    AccountLog& operator=(const AccountLog&) = delete;

    Opened State() const { return state_; }
    // Why the lock could not be taken (an errno value), for Unlocked.
    int LockError() const { return lockError_; }
    // The lock file's path, for messages.
    std::string LockPath() const;

    // Writes a line to the output and the file.
    void Write(const std::string& line);
    // A line of the given type label and text stamped with the current time: for what happens
    // before a session exists (a login that failed) or outside its log (a message box).
    void Note(std::u16string_view type, std::u16string_view text);

    const std::string& Folder() const { return folder_; }
    // The open folder of the account; -1 when it could not be opened.
    int FolderFd() const { return folderFd_; }
    const std::u16string& QQ() const { return qq_; }

private:
    std::u16string qq_;
    std::string folder_;
    std::string file_;
    LogOutput& output_;
    Opened state_ = Opened::Ready;
    int folderFd_ = -1;
    int lockFd_ = -1;
    int lockError_ = 0;
    int fd_ = -1;
    bool fileFailed_ = false;
};

// What a session of korvel-daily shows: its new work-log entries, as lines of the account's log,
// and its message boxes, as lines too; the panels are not shown.
class LogView : public SessionView {
public:
    explicit LogView(AccountLog& log) : log_(log) {}

    void ShowUserInfo(UserData*) override {}
    void ShowList(UserData* session) override;
    void RefreshLog(UserData* session) override;
    void ShowMessage(const MessageBox& box) override;

    // Whether the session's start read the player info: a reply that holds the pet, not a busy
    // or refused answer in its place.
    bool StartReadPlayerInfo() const { return startReadPlayerInfo_; }

private:
    AccountLog& log_;
    std::size_t written_ = 0;
    bool started_ = false;
    bool startReadPlayerInfo_ = false;
};

} // namespace KorvelSoft::Daily
