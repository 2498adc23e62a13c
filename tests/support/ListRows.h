// SPDX-License-Identifier: GPL-3.0-or-later
// Reading a virtual list view as it draws its rows, for the window and end-to-end tests.
#pragma once

#include "app/VirtualList.h"

#include <QBrush>
#include <QColor>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QStringList>
#include <QWidget>

#include <algorithm>

namespace KorvelSoft::Testing {

// Every row's column texts, joined by "|".
inline QStringList Rows(VirtualListView* view) {
    QStringList rows;
    VirtualListModel* model = view->Model();
    for (int r = 0; r < model->rowCount(); ++r) {
        QStringList cells;
        for (int c = 0; c < model->columnCount(); ++c) {
            cells << model->data(model->index(r, c), Qt::DisplayRole).toString();
        }
        rows << cells.join(u'|');
    }
    return rows;
}

// The text colour the view draws a row in.
inline QColor RowColour(VirtualListView* view, int row) {
    VirtualListModel* model = view->Model();
    return model->data(model->index(row, 0), Qt::ForegroundRole).value<QBrush>().color();
}

// How dark a row's text is on the screen now: read back from what the window last painted, not
// drawn anew, so a view that was not told of a change still shows the old colours. The smallest
// red, green or blue value in the row: about 0 for black text, about 128 for grey, 255 for a
// row that is not on screen.
inline int DrawnDarkness(VirtualListView* view, int row) {
    const int onScreen = row - view->TopRow();
    if (onScreen < 0 || onScreen >= view->VisibleRowCount()) {
        return 255;
    }
    QWidget* window = view->window();
    const QImage shot = window->screen()->grabWindow(window->winId()).toImage();
    const QPoint origin = view->viewport()->mapTo(window, QPoint(0, onScreen * view->RowHeight()));
    int darkest = 255;
    for (int y = 0; y < view->RowHeight(); ++y) {
        for (int x = 0; x < view->viewport()->width(); ++x) {
            const QColor pixel = shot.pixelColor(origin + QPoint(x, y));
            darkest = std::min({darkest, pixel.red(), pixel.green(), pixel.blue()});
        }
    }
    return darkest;
}

} // namespace KorvelSoft::Testing
