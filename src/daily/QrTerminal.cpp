// SPDX-License-Identifier: GPL-3.0-or-later
#include "daily/QrTerminal.h"

#include "platform/Files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace KorvelSoft::Daily {

std::string DrawQrCode(const QQ::QrModules& code) {
    const int side = code.size + 2 * QrQuietModules;
    // Light: the quiet zone, the row below an odd code, and the code's light modules.
    const auto light = [&code](int x, int y) {
        x -= QrQuietModules;
        y -= QrQuietModules;
        return x < 0 || y < 0 || x >= code.size || y >= code.size || !code.Dark(x, y);
    };
    std::string text;
    for (int y = 0; y < side; y += 2) {
        text += QrColours;
        for (int x = 0; x < side; ++x) {
            const bool upper = light(x, y);
            const bool lower = light(x, y + 1);
            text += upper && lower ? "█" : upper ? "▀" : lower ? "▄" : " ";
        }
        text += QrColoursOff;
        text += '\n';
    }
    return text;
}

QrCodeFile::QrCodeFile(int logsFd, std::string logsPath)
    : logsFd_(logsFd), path_(std::move(logsPath) + "/" + Name) {}

QrCodeFile::~QrCodeFile() {
    Remove();
}

bool QrCodeFile::Save(std::string_view png) {
    if (logsFd_ < 0) {
        return false;
    }
    // A temporary name of its own beside the file, created new (never an existing file or a
    // link), then renamed over it: a viewer that has the file open never sees half a picture,
    // and a link put in its place is replaced, not followed. The file lasts a minute or two: it
    // is not flushed to the disk.
    std::string temporary;
    const int fd = CreateTemporaryFile(logsFd_, Name, 0600, temporary);
    if (fd < 0) {
        return false;
    }
    const bool written = WriteAll(fd, png);
    if (close(fd) != 0 || !written || renameat(logsFd_, temporary.c_str(), logsFd_, Name) != 0) {
        unlinkat(logsFd_, temporary.c_str(), 0);
        return false;
    }
    saved_ = true;
    return true;
}

void QrCodeFile::Remove() {
    if (saved_) {
        unlinkat(logsFd_, Name, 0);
        saved_ = false;
    }
}

} // namespace KorvelSoft::Daily
