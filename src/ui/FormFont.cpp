// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/FormFont.h"

#include <QFontDatabase>
#include <QStringList>

namespace {

const QString CjkFamily = QStringLiteral("Noto Sans CJK SC");

QString LoadTahoma() {
    const int regular = QFontDatabase::addApplicationFont(QString::fromLatin1(TahomaFontFile));
    if (regular < 0) {
        return {};
    }
    // Without its bold face Tahoma is drawn emboldened, which is wider than the real one.
    QFontDatabase::addApplicationFont(QString::fromLatin1(TahomaBoldFontFile));
    const QStringList families = QFontDatabase::applicationFontFamilies(regular);
    return families.isEmpty() ? QString() : families.first();
}

} // namespace

QString TahomaFamily() {
    static const QString family = LoadTahoma();
    return family;
}

QFont FormFont() {
    QStringList families;
    if (const QString tahoma = TahomaFamily(); !tahoma.isEmpty()) {
        families << tahoma;
    }
    families << CjkFamily;
    QFont font;
    font.setFamilies(families);
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(11);
    // Whole-pixel advances, as the forms' platform draws Tahoma: the labels' widths then match
    // the ones the geometry was measured with.
    font.setHintingPreference(QFont::PreferFullHinting);
    return font;
}
