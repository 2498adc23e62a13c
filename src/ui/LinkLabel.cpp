// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/LinkLabel.h"

// Sets the text, then underlines a copy of the label's font and shows a pointing-hand cursor.
TLinkLabel::TLinkLabel(const QString& text, QWidget* parent) : TClickLabel(parent) {
    setText(text);
    QFont underlined = font();
    underlined.setUnderline(true);
    setFont(underlined);
    setCursor(Qt::PointingHandCursor);
}
