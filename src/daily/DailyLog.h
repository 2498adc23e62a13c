// The work log of korvel-daily: every entry of an account's session as one line (the time, the
// QQ number, the type and the text, as the window's log shows them), written to standard output
// and appended to Logs/<QQ>/<YYYY-MM-DD>.log; files of that folder older than 30 days go.
#pragma once

#include "session/Loginfo.h"
#include "session/SessionView.h"

#include <ctime>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

namespace KorvelSoft::Daily {

// How long an account's daily log files are kept.
inline constexpr int KeptDays = 30;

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

// Removes the log files in folder whose names are dated more than KeptDays days before today;
// other files stay. Returns how many were removed.
int RemoveOldLogs(const std::string& folder, long long today);

// One account's log of one run: its folder below logsFolder (created, mode 0700), today's file
// (appended to, created with mode 0600) and the output stream.
class AccountLog {
public:
    AccountLog(const std::string& logsFolder, std::u16string_view qq, std::ostream& out,
               std::ostream& err);
    ~AccountLog();
    AccountLog(const AccountLog&) = delete;
    AccountLog& operator=(const AccountLog&) = delete;

    // Writes a line to the output and the file.
    void Write(const std::string& line);
    // A line of the given type label and text stamped with the current time: for what happens
    // before a session exists (a login that failed) or outside its log (a message box).
    void Note(std::u16string_view type, std::u16string_view text);

    const std::string& Folder() const { return folder_; }
    const std::u16string& QQ() const { return qq_; }

private:
    std::u16string qq_;
    std::string folder_;
    std::ostream& out_;
    int fd_ = -1;
};

// What a session of korvel-daily shows: its new work-log entries, as lines of the account's log,
// and its message boxes, as lines too; the panels are not shown.
class LogView : public SessionView {
public:
    explicit LogView(AccountLog& log) : log_(log) {}

    void ShowUserInfo(UserData*) override {}
    void ShowList(UserData*) override {}
    void RefreshLog(UserData* session) override;
    void ShowMessage(const MessageBox& box) override;

private:
    AccountLog& log_;
    std::size_t written_ = 0;
};

} // namespace KorvelSoft::Daily
