// A label that acts as a link: underlined, with a pointing-hand cursor, and clicked() on a
// left-button click while it is enabled.
#pragma once

#include <QLabel>

class QMouseEvent;

class TLinkLabel : public QLabel {
    Q_OBJECT
public:
    TLinkLabel(const QString& text, QWidget* parent);

signals:
    void clicked();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    bool pressed_ = false;
};
