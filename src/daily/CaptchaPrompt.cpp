// SPDX-License-Identifier: GPL-3.0-or-later
#include "daily/CaptchaPrompt.h"

#include "platform/Files.h"
#include "platform/Text.h"
#include "platform/Translate.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace KorvelSoft::Daily {
namespace {

// Reads one line from a terminal, at most a few dozen characters; the line break is dropped.
std::string ReadLine(int fd) {
    std::string line;
    char c = 0;
    while (line.size() < 64) {
        const ssize_t got = read(fd, &c, 1);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0 || c == '\n' || c == '\r') {
            break;
        }
        line.push_back(c);
    }
    return line;
}

std::string Trim(const std::string& text) {
    const std::size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos) {
        return std::string();
    }
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

} // namespace

Login::CaptchaReader CaptchaPrompt::For(AccountLog& log) {
    if (terminal_ < 0 || isatty(terminal_) == 0) {
        return {};
    }
    return [this, &log](const Login::CaptchaImage& image) -> std::optional<std::u16string> {
        const std::lock_guard<std::mutex> hold(asking_);
        constexpr const char* name = "captcha.jpg";
        const std::string file = log.Folder() + "/" + name;
        const int fd = log.FolderFd() < 0
                           ? -1
                           : openat(log.FolderFd(), name,
                                    O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0) {
            output_.Say(TrArgs("korvel-daily: cannot write the captcha image %1", {file}) + '\n');
            return std::nullopt;
        }
        WriteAll(fd, image.jpeg);
        close(fd);
        // The question and the answer stay on lines of their own: the progress line is off
        // the terminal until the code is typed.
        output_.HideStatus();
        WriteAll(terminal_, TrArgs("QQ %1 asks for a captcha: the image is %2",
                                   {Utf16ToUtf8(log.QQ()), file}) +
                                "\n" + Tr("Type its 4 characters and Enter (nothing to skip): "));
        const std::string code = Trim(ReadLine(terminal_));
        output_.ShowStatus();
        unlinkat(log.FolderFd(), name, 0);
        if (code.empty()) {
            return std::nullopt;
        }
        return Utf8ToUtf16(code);
    };
}

} // namespace KorvelSoft::Daily
