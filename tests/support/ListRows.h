// Reading a virtual list view as it draws its rows, for the window and end-to-end tests.
#pragma once

#include "app/VirtualList.h"

#include <QBrush>
#include <QColor>
#include <QStringList>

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

} // namespace KorvelSoft::Testing
