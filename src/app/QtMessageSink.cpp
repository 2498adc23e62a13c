#include "app/QtMessageSink.h"

#include <QGuiApplication>
#include <QMessageBox>
#include <QString>
#include <QWidget>

void QtMessageSink::Show(const KorvelSoft::MessageBox& box) {
    QMessageBox::Icon icon = QMessageBox::Information;
    switch (box.icon) {
    case KorvelSoft::MessageIcon::None:
        icon = QMessageBox::NoIcon;
        break;
    case KorvelSoft::MessageIcon::Information:
        icon = QMessageBox::Information;
        break;
    case KorvelSoft::MessageIcon::Warning:
        icon = QMessageBox::Warning;
        break;
    case KorvelSoft::MessageIcon::Error:
        icon = QMessageBox::Critical;
        break;
    }
    auto* owner = static_cast<QWidget*>(const_cast<void*>(box.owner));
    QMessageBox message(icon, QString::fromStdU16String(box.caption),
                        QString::fromStdU16String(box.text), QMessageBox::Ok, owner);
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
}
