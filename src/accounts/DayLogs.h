// SPDX-License-Identifier: GPL-3.0-or-later
// The per-day work-log files both the window and korvel-daily write: Logs/<QQ>/<YYYY-MM-DD>.log
// beside the Config folder, one line an entry (the time, the QQ number, the type and the text,
// as the window's log shows them); files older than 30 days go. Folders are made with mode
// 0700 and files with 0600, and none is reached through a symbolic link.
#pragma once

#include <ctime>
#include <optional>
#include <string>
#include <string_view>

namespace KorvelSoft {

// How long an account's daily log files are kept.
inline constexpr int KeptDays = 30;

// The folder the daily logs go to for an account file: "Logs" beside the "Config" folder that
// holds it, or beside the file when its folder has another name.
std::string LogsFolderFor(const std::string& accountFile);

// The text in UTF-8 with every control character (line breaks, escapes a terminal would obey)
// made a space: texts of the game and the login service go to terminals and files as one line.
std::string Printable(std::u16string_view text);

// "hh:nn:ss QQ [type] text", in UTF-8, Printable.
std::string LogLine(std::u16string_view time, std::u16string_view qq, std::u16string_view type,
                    std::u16string_view text);

// The day a log file's name stands for ("2026-12-16.log"), as days since 1970-01-01; none for
// any other name.
std::optional<long long> DayOfLogName(std::string_view name);
// The local date's day number (as DayOfLogName counts) and "YYYY-MM-DD".
long long DayNumber(const std::tm& local);
std::string DateText(const std::tm& local);
// The local time now.
std::tm LocalNow();

// Removes the log files in the open folder whose names are dated more than KeptDays days
// before today; other files stay, and so does anything that is not a plain file. Returns how
// many were removed.
int RemoveOldLogs(int folder, long long today);

// A Logs folder, made when missing (mode 0700) and opened without following a symbolic link.
// Every account's folder and files are reached through it, and each account's folder is opened
// the same way, so that a link put in place of either folder sends nothing elsewhere: such a
// link is refused, and what it points at is left alone.
class LogsFolder {
public:
    explicit LogsFolder(std::string path);
    ~LogsFolder();
    LogsFolder(const LogsFolder&) = delete;
    LogsFolder& operator=(const LogsFolder&) = delete;

    const std::string& Path() const { return path_; }
    // The open folder; -1 when it is a link or could not be made or opened.
    int Fd() const { return fd_; }
    bool IsLink() const { return link_; }
    // Why it could not be opened (the system's error number); 0 when it is open.
    int Error() const { return error_; }

private:
    std::string path_;
    int fd_ = -1;
    bool link_ = false;
    int error_ = 0;
};

// An account's folder below an open Logs folder, made when missing (mode 0700) and opened
// without following a link: its descriptor, or -1 with error set to why and link to whether a
// symbolic link stands in its place.
int OpenAccountFolder(const LogsFolder& logs, const std::string& qq, int& error, bool& link);

// Opens the day's file in an account's open folder for appending (created with mode 0600, not
// through a link); -1 with errno set when it cannot be.
int OpenDayFile(int accountFolder, const std::tm& day);

// The window's side of the day files: appends an account's entries to today's file, the very
// file korvel-daily appends to (each entry is one write of a whole line, so that the lines of
// both never mix), and moves to the next day's file after midnight.
class DayLogFile {
public:
    DayLogFile(std::string logsPath, std::u16string qq);
    ~DayLogFile();
    DayLogFile(const DayLogFile&) = delete;
    DayLogFile& operator=(const DayLogFile&) = delete;

    // Appends a line (without its line break) to the file of the day now is in. False when it
    // could not be written; Problem then says why.
    bool Append(std::string_view line, const std::tm& now = LocalNow());
    const std::string& Problem() const { return problem_; }

private:
    std::string logsPath_;
    std::u16string qq_;
    long long day_ = -1; // the day of the open file
    int fd_ = -1;
    std::string problem_;
};

} // namespace KorvelSoft
