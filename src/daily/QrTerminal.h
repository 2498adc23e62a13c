// SPDX-License-Identifier: GPL-3.0-or-later
// What korvel-daily --qr-login shows of a code: the code drawn in the terminal with half blocks,
// and the PNG as the service sent it in Logs/qr-login.png, for a person who cannot scan the
// terminal (a screen reader, a terminal without the block characters), removed when the login
// ends.
#pragma once

#include "qq/QrImage.h"

#include <string>
#include <string_view>

namespace KorvelSoft::Daily {

// The light modules around the drawn code, on every side.
inline constexpr int QrQuietModules = 2;

// Colours of the drawn code, whatever the terminal's own: light modules are drawn as the
// characters' bright white ink, dark modules as their black background. A terminal's default
// colours would make the code light on dark on one terminal and dark on light on another, and
// phone scanners read only the second; reverse video would depend on those colours too.
inline constexpr std::string_view QrColours = "\033[97;40m";
inline constexpr std::string_view QrColoursOff = "\033[0m";

// The code with a quiet zone of QrQuietModules, one module per character cell across and two
// per text line down (the upper and lower half blocks ▀ ▄, the full block █ and a space), each
// line in QrColours and ending with QrColoursOff and a line break. A code of an odd height
// gets one more light row at the bottom.
std::string DrawQrCode(const QQ::QrModules& code);

// The file a code is kept in while the login runs: "qr-login.png" in the run's Logs folder,
// reached through the folder's open descriptor (never through a symbolic link), written whole
// through a temporary file and a rename (mode 0600), removed by Remove or when the object goes.
class QrCodeFile {
public:
    // logsFd: the open Logs folder (-1: the code is never saved); path: its path, for messages.
    QrCodeFile(int logsFd, std::string logsPath);
    ~QrCodeFile();
    QrCodeFile(const QrCodeFile&) = delete;
    QrCodeFile& operator=(const QrCodeFile&) = delete;

    static constexpr const char* Name = "qr-login.png";

    // Writes the code; false, with nothing left behind, when it cannot.
    bool Save(std::string_view png);
    // Removes the file when it was saved.
    void Remove();
    // "<Logs>/qr-login.png".
    const std::string& Path() const { return path_; }

private:
    int logsFd_;
    std::string path_;
    bool saved_ = false;
};

} // namespace KorvelSoft::Daily
