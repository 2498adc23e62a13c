// SPDX-License-Identifier: GPL-3.0-or-later
// The login dialog's controls, found by their object names (the designer names), as a test or
// a screenshot tool drives the dialog.
#pragma once

#include "ui/Widgets.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QWidget>

namespace LoginControls {

template <class Control>
Control* Named(const QWidget* dialog, const char* name) {
    return dialog->findChild<Control*>(QString::fromLatin1(name));
}

inline QComboBox* ComboBox1(const QWidget* d) {
    return Named<QComboBox>(d, "ComboBox1");
}
inline QLineEdit* Edit1(const QWidget* d) {
    return Named<QLineEdit>(d, "Edit1");
}
inline QLineEdit* Edit2(const QWidget* d) {
    return Named<QLineEdit>(d, "Edit2");
}
inline TClickLabel* Image1(const QWidget* d) {
    return Named<TClickLabel>(d, "Image1");
}
inline TClickLabel* Label4(const QWidget* d) {
    return Named<TClickLabel>(d, "Label4");
}
inline TClickLabel* Label5(const QWidget* d) {
    return Named<TClickLabel>(d, "Label5");
}
inline QPushButton* Button1(const QWidget* d) {
    return Named<QPushButton>(d, "Button1");
}
inline QPushButton* Button2(const QWidget* d) {
    return Named<QPushButton>(d, "Button2");
}
inline QCheckBox* CheckBox1(const QWidget* d) {
    return Named<QCheckBox>(d, "CheckBox1");
}
inline QCheckBox* CheckBox2(const QWidget* d) {
    return Named<QCheckBox>(d, "CheckBox2");
}
inline QTabWidget* PageControl1(const QWidget* d) {
    return Named<QTabWidget>(d, "PageControl1");
}
inline QWidget* TabSheet2(const QWidget* d) {
    return Named<QWidget>(d, "TabSheet2");
}
inline THelpBrowser* WebBrowser1(const QWidget* d) {
    return Named<THelpBrowser>(d, "WebBrowser1");
}
// "扫码登陆": the code's picture, its state, "刷新二维码".
inline QWidget* TabSheet3(const QWidget* d) {
    return Named<QWidget>(d, "TabSheet3");
}
inline QLabel* Image2(const QWidget* d) {
    return Named<QLabel>(d, "Image2");
}
inline QLabel* Label6(const QWidget* d) {
    return Named<QLabel>(d, "Label6");
}
inline QPushButton* Button3(const QWidget* d) {
    return Named<QPushButton>(d, "Button3");
}
// "导入Cookie": the text box and "导入".
inline QWidget* TabSheet4(const QWidget* d) {
    return Named<QWidget>(d, "TabSheet4");
}
inline QPlainTextEdit* Memo1(const QWidget* d) {
    return Named<QPlainTextEdit>(d, "Memo1");
}
inline QPushButton* Button4(const QWidget* d) {
    return Named<QPushButton>(d, "Button4");
}

// Opens a page of the dialog as the player does: a click on its tab's title.
inline void OpenTab(const QWidget* d, QWidget* page) {
    QTabBar* bar = PageControl1(d)->tabBar();
    QTest::mouseClick(bar, Qt::LeftButton, {},
                      bar->tabRect(PageControl1(d)->indexOf(page)).center());
}

} // namespace LoginControls
