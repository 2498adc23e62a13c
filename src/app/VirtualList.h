// SPDX-License-Identifier: GPL-3.0-or-later
// Virtual report-style lists: the window sets a row count and answers, row by row, when a row is
// drawn. Nothing is stored per row, so a list of a million rows costs what a list of ten does.
#pragma once

#include <QAbstractScrollArea>
#include <QAbstractTableModel>
#include <QColor>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class QAction;
class QHeaderView;

// One row's texts as the window supplies them: the caption is the first column, the sub-items
// the following ones.
struct ListItem {
    QString Caption;
    QStringList SubItems;
};

struct ListColumn {
    QString caption;
    int width = 0; // 0: the column takes the rest of the view's width
    Qt::Alignment alignment = Qt::AlignLeft;
};

// A table model with no rows of its own. rowCount is what the window last set; data() asks the
// window for the row's texts (DataEvent) and, when a DrawEvent is given, for its text colour.
class VirtualListModel : public QAbstractTableModel {
public:
    using DataEvent = std::function<void(int row, ListItem& item)>;
    // The colour a row's text is drawn in; no value keeps the view's own colour.
    using DrawEvent = std::function<std::optional<QColor>(int row)>;

    VirtualListModel(QList<ListColumn> columns, DataEvent onData, DrawEvent onDraw,
                     QObject* parent);

    // Sets the number of rows and has every view ask for its visible rows again.
    void SetRowCount(int count);
    const QList<ListColumn>& Columns() const { return columns_; }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    QList<ListColumn> columns_;
    DataEvent onData_;
    DrawEvent onDraw_;
    int rows_ = 0;
};

// A read-only list that selects whole rows and draws only the rows on screen, asking the model
// for them as it paints. Rows have one height; the vertical scroll bar moves by rows. (Qt's tree
// and table views keep an entry per row and relayout all of them when the count changes.)
// A text cut short to fit its cell shows whole as the cell's tooltip; Ctrl+C and the context
// menu's "复制" copy the selected row, "复制全部" every row, a line each, cells separated by tabs.
class VirtualListView : public QAbstractScrollArea {
public:
    explicit VirtualListView(QWidget* parent);

    // The model stays owned by its parent; the view follows its resets.
    void SetModel(VirtualListModel* model);
    VirtualListModel* Model() const { return model_; }
    QHeaderView* Header() const { return header_; }
    void SetHeaderVisible(bool visible);
    // For a list whose new rows come at the top (the newest-first work log): when the row count
    // grows, a view at its top stays there, so the newest row shows; a view scrolled down keeps
    // showing the rows it showed, and a selection stays with its row.
    void SetNewRowsOnTop(bool onTop) { newRowsOnTop_ = onTop; }

    int RowHeight() const;
    // The first row on screen and how many rows fit, the last one possibly in part.
    int TopRow() const;
    int VisibleRowCount() const;
    // The selected row, or -1.
    int SelectedRow() const { return selected_; }
    void SelectRow(int row);

    // The row under a point of the viewport, or -1.
    int RowAt(const QPoint& point) const;
    // The whole text of the cell under a point of the viewport when the cell shows it cut short;
    // empty otherwise.
    QString ToolTipAt(const QPoint& point) const;
    // A row's cells, separated by tabs.
    QString RowText(int row) const;
    // The context menu's actions: copy the selected row, copy every row.
    QAction* CopyAction() const { return copy_; }
    QAction* CopyAllAction() const { return copyAll_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void changeEvent(QEvent* event) override;
    bool viewportEvent(QEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void OnModelReset();
    void UpdateGeometries();
    void ScrollToRow(int row);
    int FullyVisibleRowCount() const;
    // The cell rectangle of a column in a row's rectangle, padding taken off.
    QRect CellRect(int column, const QRect& rowRect) const;
    void Copy(int first, int last) const;

    VirtualListModel* model_ = nullptr;
    QHeaderView* header_;
    int selected_ = -1;
    bool newRowsOnTop_ = false;
    int rowCount_ = 0; // the model's row count when the view last followed it
    QAction* copy_;
    QAction* copyAll_;
};
