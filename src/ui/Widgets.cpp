// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/Widgets.h"

#include <QMouseEvent>

TClickLabel::TClickLabel(QWidget* parent) : QLabel(parent) {}

void TClickLabel::mousePressEvent(QMouseEvent* event) {
    // A left press arms the click; any other button's press disarms it.
    pressed_ = event->button() == Qt::LeftButton;
    QLabel::mousePressEvent(event);
}

void TClickLabel::mouseReleaseEvent(QMouseEvent* event) {
    // Counts only after an armed left press and a left release inside the label's rectangle.
    const bool click = pressed_ && event->button() == Qt::LeftButton &&
                       rect().contains(event->position().toPoint());
    pressed_ = false;
    QLabel::mouseReleaseEvent(event);
    if (click && isEnabled()) {
        emit clicked();
    }
}

THelpBrowser::THelpBrowser(QWidget* parent) : QTextBrowser(parent) {
    setOpenLinks(false);
    setOpenExternalLinks(false);
}

// An empty value for every resource, so nothing is fetched or read.
QVariant THelpBrowser::loadResource(int, const QUrl&) {
    return {};
}
