// SPDX-License-Identifier: GPL-3.0-or-later
// A label that acts as a link: underlined, with a pointing-hand cursor, and clicked() on a
// left-button click while it is enabled (the click handling is the login dialog's TClickLabel).
#pragma once

#include "ui/Widgets.h"

class TLinkLabel : public TClickLabel {
    Q_OBJECT
public:
    TLinkLabel(const QString& text, QWidget* parent);
};
