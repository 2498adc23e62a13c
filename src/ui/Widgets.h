// SPDX-License-Identifier: GPL-3.0-or-later
// Two small widgets of the window and the login dialog.
#pragma once

#include <QLabel>
#include <QTextBrowser>

class QMouseEvent;

// A label that reports a left-button click (press and release on it) while it is enabled: the
// dialog's link, its captcha picture and the status text over it.
class TClickLabel : public QLabel {
    Q_OBJECT
public:
    explicit TClickLabel(QWidget* parent);

signals:
    void clicked();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    bool pressed_ = false;
};

// A text browser for a downloaded page: it loads nothing on its own (no pictures, no style
// sheets, no local files), and a click on a link is only reported (anchorClicked).
class THelpBrowser : public QTextBrowser {
    Q_OBJECT
public:
    explicit THelpBrowser(QWidget* parent);
    QVariant loadResource(int type, const QUrl& name) override;
};
