#include "ui/FormFont.h"

QFont FormFont() {
    QFont font(QStringLiteral("Noto Sans CJK SC"));
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(11);
    return font;
}
