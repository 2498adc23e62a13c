// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/QtMessageSink.h"

#include <QGuiApplication>
#include <QMessageBox>
#include <QString>
#include <QWidget>

namespace {

QMessageBox::Icon IconOf(KorvelSoft::MessageIcon icon) {
    switch (icon) {
    case KorvelSoft::MessageIcon::None:
        return QMessageBox::NoIcon;
    case KorvelSoft::MessageIcon::Information:
        return QMessageBox::Information;
    case KorvelSoft::MessageIcon::Warning:
        return QMessageBox::Warning;
    case KorvelSoft::MessageIcon::Error:
        return QMessageBox::Critical;
    case KorvelSoft::MessageIcon::Question:
        return QMessageBox::Question;
    }
    return QMessageBox::Information;
}

// Runs the box over its owner and returns the button that closed it.
QMessageBox::StandardButton Run(const KorvelSoft::MessageBox& box,
                                QMessageBox::StandardButtons buttons,
                                QMessageBox::StandardButton fallback) {
    auto* owner = static_cast<QWidget*>(const_cast<void*>(box.owner));
    QMessageBox message(IconOf(box.icon), QString::fromStdU16String(box.caption),
                        QString::fromStdU16String(box.text), buttons, owner);
    message.setDefaultButton(fallback);
    message.setEscapeButton(fallback);
    // A box shown during a run of game commands takes clicks: it shows the arrow, not the busy
    // cursor of the run.
    const bool busy = QGuiApplication::overrideCursor() != nullptr;
    if (busy) {
        QGuiApplication::setOverrideCursor(Qt::ArrowCursor);
    }
    message.exec();
    if (busy) {
        QGuiApplication::restoreOverrideCursor();
    }
    const QMessageBox::StandardButton clicked = message.standardButton(message.clickedButton());
    return clicked == QMessageBox::NoButton ? fallback : clicked;
}

} // namespace

void QtMessageSink::Show(const KorvelSoft::MessageBox& box) {
    Run(box, QMessageBox::Ok, QMessageBox::Ok);
}

bool QtMessageSink::Ask(const KorvelSoft::MessageBox& box) {
    return Run(box, QMessageBox::Yes | QMessageBox::No, QMessageBox::No) == QMessageBox::Yes;
}
