// The font of the window and the login dialog.
#pragma once

#include <QFont>

// A sans-serif face that has the Chinese glyphs, at the pixel size of an 8-point UI font.
QFont FormFont();
