// SPDX-License-Identifier: GPL-3.0-or-later
// The font of the window and the login dialog.
#pragma once

#include <QFont>
#include <QString>

// The Tahoma-metric font of Debian's fonts-wine, which fontconfig does not list: the program
// loads it from this file (and its bold face from the one beside it).
inline constexpr const char* TahomaFontFile = "/usr/share/wine/fonts/tahoma.ttf";
inline constexpr const char* TahomaBoldFontFile = "/usr/share/wine/fonts/tahomabd.ttf";

// "Tahoma" at 8 points (11 pixels), the font the forms' geometry was laid out for, with Chinese
// glyphs taken from the CJK font. Without the Tahoma file the CJK font serves alone. Needs the
// application object; the first call loads the font file.
QFont FormFont();

// The family name of the Tahoma-metric font once loaded; empty when its file is not installed.
QString TahomaFamily();
