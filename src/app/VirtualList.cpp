// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/VirtualList.h"

#include <QAction>
#include <QBrush>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QHeaderView>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <QToolTip>

#include <algorithm>
#include <utility>

using namespace Qt::Literals::StringLiterals;

namespace {

// Space between a cell's text and its borders.
constexpr int CellPadding = 3;

} // namespace

// Holds no rows of its own: only the columns, a row count and two callbacks. onData fills one
// row's caption and sub-items, and onDraw gives one row's text colour. Both are asked again each
// time a view wants a cell.
VirtualListModel::VirtualListModel(QList<ListColumn> columns, DataEvent onData, DrawEvent onDraw,
                                   QObject* parent)
    : QAbstractTableModel(parent), columns_(std::move(columns)), onData_(std::move(onData)),
      onDraw_(std::move(onDraw)) {}

void VirtualListModel::SetRowCount(int count) {
    // A reset is cheap here: the model holds no rows, and the views keep nothing per row.
    beginResetModel();
    // A negative count is kept as 0, so rowCount never reports fewer than no rows.
    rows_ = std::max(count, 0);
    endResetModel();
}

int VirtualListModel::rowCount(const QModelIndex& parent) const {
    // The table is flat: an index with a valid parent has no children, so only top-level rows
    // count.
    return parent.isValid() ? 0 : rows_;
}

int VirtualListModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(columns_.size());
}

QVariant VirtualListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rows_ || index.column() >= columns_.size()) {
        return {};
    }
    switch (role) {
    case Qt::DisplayRole: {
        ListItem item;
        // Each request starts from an empty item and asks onData again, so nothing is cached
        // between cells; a row of five columns calls onData five times per paint.
        if (onData_) {
            onData_(index.row(), item);
        }
        // Column 0 is the caption and column c is sub-item c-1. value() gives an empty string when
        // the item has fewer sub-items than there are columns. For example, column 3 of an item
        // with two sub-items is empty.
        return index.column() == 0 ? item.Caption : item.SubItems.value(index.column() - 1);
    }
    // The colour is per row, because onDraw gets only the row. No colour leaves the view's own
    // text colour.
    case Qt::ForegroundRole:
        if (onDraw_) {
            if (const std::optional<QColor> colour = onDraw_(index.row())) {
                return QBrush(*colour);
            }
        }
        return {};
    case Qt::TextAlignmentRole:
        // The column's horizontal alignment, always centred vertically.
        return static_cast<int>(columns_[index.column()].alignment | Qt::AlignVCenter);
    default:
        return {};
    }
}

QVariant VirtualListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || section < 0 || section >= columns_.size()) {
        return {};
    }
    if (role == Qt::DisplayRole) {
        return columns_[section].caption;
    }
    if (role == Qt::TextAlignmentRole) {
        return static_cast<int>(columns_[section].alignment | Qt::AlignVCenter);
    }
    return {};
}

Qt::ItemFlags VirtualListModel::flags(const QModelIndex& index) const {
    // Rows are enabled and selectable but never editable.
    return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
}

// Draws the rows itself rather than through an item view. The header is the only child widget, and
// UpdateGeometries places it in the viewport's top margin. Horizontal scrolling is off because a
// column of width 0 fills whatever width is left.
VirtualListView::VirtualListView(QWidget* parent)
    : QAbstractScrollArea(parent), header_(new QHeaderView(Qt::Horizontal, this)) {
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setFocusPolicy(Qt::StrongFocus);
    setBackgroundRole(QPalette::Base);
    viewport()->setBackgroundRole(QPalette::Base);
    viewport()->setAutoFillBackground(true);
    // Sections are not clickable, so the header offers no sorting.
    header_->setSectionsClickable(false);
    header_->setHighlightSections(false);
    header_->setStretchLastSection(false);
    // A minimum of 1 keeps narrow fixed widths as given instead of widening them to the style's
    // minimum.
    header_->setMinimumSectionSize(1);

    copy_ = new QAction(QStringLiteral("复制"), this);
    copy_->setObjectName(QStringLiteral("Copy"));
    copy_->setShortcut(QKeySequence::Copy);
    // WidgetShortcut: Ctrl+C fires only while this view has the focus.
    copy_->setShortcutContext(Qt::WidgetShortcut);
    addAction(copy_);
    // Copies the selected row alone; Copy does nothing while selected_ is -1.
    connect(copy_, &QAction::triggered, this, [this] { Copy(selected_, selected_); });
    copyAll_ = new QAction(QStringLiteral("复制全部"), this);
    copyAll_->setObjectName(QStringLiteral("CopyAll"));
    connect(copyAll_, &QAction::triggered, this,
            [this] { Copy(0, model_ ? model_->rowCount() - 1 : -1); });
}

int VirtualListView::RowAt(const QPoint& point) const {
    if (model_ == nullptr || point.y() < 0 || !viewport()->rect().contains(point)) {
        return -1;
    }
    // Rows all have the same height, so the row is the top row plus whole row heights. For
    // example, with a height of 18 and top row 10, y = 40 gives 10 + 2 = 12.
    const int row = TopRow() + point.y() / RowHeight();
    return row < model_->rowCount() ? row : -1;
}

QRect VirtualListView::CellRect(int column, const QRect& rowRect) const {
    // The section's span shrunk by CellPadding on each side. A section 6 pixels wide or narrower
    // gives a width of 0 or less, which paintEvent skips.
    return {header_->sectionPosition(column) + CellPadding, rowRect.top(),
            header_->sectionSize(column) - 2 * CellPadding, rowRect.height()};
}

QString VirtualListView::ToolTipAt(const QPoint& point) const {
    const int row = RowAt(point);
    if (row < 0) {
        return {};
    }
    const int column = header_->logicalIndexAt(point.x());
    if (column < 0) {
        return {};
    }
    const QRect rowRect(0, (row - TopRow()) * RowHeight(), viewport()->width(), RowHeight());
    const QString text = model_->data(model_->index(row, column), Qt::DisplayRole).toString();
    // Shown only when the text is wider than its cell, that is, when painting elided it.
    return fontMetrics().horizontalAdvance(text) > CellRect(column, rowRect).width() ? text
                                                                                     : QString();
}

QString VirtualListView::RowText(int row) const {
    if (model_ == nullptr || row < 0 || row >= model_->rowCount()) {
        return {};
    }
    QStringList cells;
    for (int c = 0; c < model_->columnCount(); ++c) {
        cells << model_->data(model_->index(row, c), Qt::DisplayRole).toString();
    }
    // Cells are joined by tabs. Rows are later joined by newlines, so the copy pastes as a table.
    return cells.join(u'\t');
}

void VirtualListView::Copy(int first, int last) const {
    // Covers first to last inclusive; a negative first or an empty range copies nothing.
    if (first < 0 || last < first) {
        return;
    }
    QStringList lines;
    for (int row = first; row <= last; ++row) {
        lines << RowText(row);
    }
    QGuiApplication::clipboard()->setText(lines.join(u'\n'));
}

void VirtualListView::SetModel(VirtualListModel* model) {
    if (model_ != nullptr) {
        // Dropping the old model's connections keeps its resets and changes from reaching this
        // view.
        disconnect(model_, nullptr, this, nullptr);
    }
    model_ = model;
    header_->setModel(model);
    if (model_ != nullptr) {
        connect(model_, &QAbstractItemModel::modelReset, this, [this] { OnModelReset(); });
        connect(model_, &QAbstractItemModel::dataChanged, viewport(),
                [this] { viewport()->update(); });
    }
    selected_ = -1;
    // Remembered so that OnModelReset can tell how many rows a reset added.
    rowCount_ = model_ ? model_->rowCount() : 0;
    UpdateGeometries();
}

void VirtualListView::SetHeaderVisible(bool visible) {
    header_->setVisible(visible);
    UpdateGeometries();
}

int VirtualListView::RowHeight() const {
    // Every row computation rests on this one uniform height.
    return fontMetrics().height() + 2;
}

int VirtualListView::TopRow() const {
    // The scroll bar counts rows, not pixels, so its value is the index of the top row.
    return verticalScrollBar()->value();
}

int VirtualListView::VisibleRowCount() const {
    const int h = RowHeight();
    // Rounds up to include a partly shown last row. For example, 100 pixels at 18 per row gives 6.
    return (viewport()->height() + h - 1) / h;
}

int VirtualListView::FullyVisibleRowCount() const {
    // Rounds down and is at least 1. For example, 100 pixels at 18 per row gives 5. It serves as
    // the page step and the scroll range's margin.
    return std::max(1, viewport()->height() / RowHeight());
}

void VirtualListView::SelectRow(int row) {
    const int rows = model_ ? model_->rowCount() : 0;
    // Any row outside the model clears the selection rather than being clamped.
    selected_ = row >= 0 && row < rows ? row : -1;
    if (selected_ >= 0) {
        ScrollToRow(selected_);
    }
    viewport()->update();
}

void VirtualListView::OnModelReset() {
    const int rows = model_->rowCount();
    // When newRowsOnTop_ is set and the count grew, the new rows are taken to be at the top. The
    // selection and the scroll position then move down by the number added, so the same rows stay
    // in view. For example, with 50 rows, top 10 and selection 12, a reset to 53 gives selection
    // 15 and top 13.
    const int added = newRowsOnTop_ && rows > rowCount_ ? rows - rowCount_ : 0;
    const int top = TopRow();
    rowCount_ = rows;
    if (added > 0 && selected_ >= 0) {
        selected_ += added;
    }
    // A shrink that leaves the selection past the end clears it.
    if (selected_ >= rows) {
        selected_ = -1;
    }
    UpdateGeometries();
    // A view already at the top stays there, so that the new rows show.
    if (added > 0 && top > 0) {
        verticalScrollBar()->setValue(top + added);
    }
    viewport()->update();
}

void VirtualListView::UpdateGeometries() {
    // isHidden, not isVisible: the header counts before the window is first shown.
    const int headerHeight = header_->isHidden() ? 0 : header_->sizeHint().height();
    // Unchanged margins and header geometry are left alone: setting them lays the view out again.
    if (viewportMargins() != QMargins(0, headerHeight, 0, 0)) {
        setViewportMargins(0, headerHeight, 0, 0);
    }
    // The header sits in the margin just above the viewport, as wide as the viewport.
    const QRect area = viewport()->geometry();
    const QRect headerArea(area.left(), area.top() - headerHeight, area.width(), headerHeight);
    if (header_->geometry() != headerArea) {
        header_->setGeometry(headerArea);
    }

    if (model_ != nullptr) {
        // Fixed widths as given; a column of width 0 takes what the others leave.
        const QList<ListColumn>& columns = model_->Columns();
        int fixed = 0;
        for (const ListColumn& column : columns) {
            fixed += column.width;
        }
        for (int c = 0; c < columns.size(); ++c) {
            // For example, a 400-pixel viewport with fixed columns of 60 and 80 gives the width-0
            // column 260.
            const int width =
                columns[c].width > 0 ? columns[c].width : std::max(1, area.width() - fixed);
            if (header_->sectionSize(c) != width) {
                header_->resizeSection(c, width);
            }
        }
    }

    const int rows = model_ ? model_->rowCount() : 0;
    const int page = FullyVisibleRowCount();
    // The range stops where the last page is full. For example, 53 rows with a page of 5 give a
    // maximum of 48, so no empty space is scrolled into view.
    verticalScrollBar()->setRange(0, std::max(0, rows - page));
    verticalScrollBar()->setPageStep(page);
    verticalScrollBar()->setSingleStep(1);
}

// Scrolls as little as needed. A row above the view becomes the top row; a row below the fully
// visible ones becomes the last fully visible row.
void VirtualListView::ScrollToRow(int row) {
    QScrollBar* bar = verticalScrollBar();
    if (row < bar->value()) {
        bar->setValue(row);
    } else if (row >= bar->value() + FullyVisibleRowCount()) {
        bar->setValue(row - FullyVisibleRowCount() + 1);
    }
}

void VirtualListView::paintEvent(QPaintEvent* event) {
    if (model_ == nullptr) {
        return;
    }
    QPainter painter(viewport());
    const int rows = model_->rowCount();
    const int columns = model_->columnCount();
    const int h = RowHeight();
    const int top = TopRow();
    const QRect dirty = event->rect();
    // Only the rows the dirty rectangle touches are drawn, found from its top and bottom divided
    // by the row height.
    const int first = top + std::max(0, dirty.top()) / h;
    // With no rows, last is -1 and the loop does not run.
    const int last = std::min(rows - 1, top + dirty.bottom() / h);
    // The highlight follows the focus, using the inactive colours while another widget has it.
    const QPalette::ColorGroup group = hasFocus() ? QPalette::Active : QPalette::Inactive;

    for (int row = first; row <= last; ++row) {
        const QRect rowRect(0, (row - top) * h, viewport()->width(), h);
        QColor textColour = palette().color(QPalette::Text);
        if (row == selected_) {
            painter.fillRect(rowRect, palette().brush(group, QPalette::Highlight));
            textColour = palette().color(group, QPalette::HighlightedText);
        } else {
            // The selected row ignores the model's colour, so its text stays readable on the
            // highlight.
            const QVariant foreground = model_->data(model_->index(row, 0), Qt::ForegroundRole);
            if (foreground.canConvert<QBrush>()) {
                textColour = foreground.value<QBrush>().color();
            }
        }
        painter.setPen(textColour);
        for (int c = 0; c < columns; ++c) {
            const QModelIndex index = model_->index(row, c);
            const QRect cell = CellRect(c, rowRect);
            if (cell.width() <= 0) {
                continue;
            }
            const QString text = model_->data(index, Qt::DisplayRole).toString();
            const int alignment = model_->data(index, Qt::TextAlignmentRole).toInt();
            // Text wider than the cell is cut at the right with an ellipsis; ToolTipAt then shows
            // it in full.
            painter.drawText(cell, alignment,
                             fontMetrics().elidedText(text, Qt::ElideRight, cell.width()));
        }
    }
}

void VirtualListView::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    UpdateGeometries();
}

void VirtualListView::mousePressEvent(QMouseEvent* event) {
    if (model_ == nullptr || event->button() != Qt::LeftButton) {
        QAbstractScrollArea::mousePressEvent(event);
        return;
    }
    // A click below the last row gives -1 and clears the selection.
    selected_ = RowAt(event->position().toPoint());
    viewport()->update();
}

bool VirtualListView::viewportEvent(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        const auto* help = static_cast<QHelpEvent*>(event);
        const QString text = ToolTipAt(help->pos());
        if (text.isEmpty()) {
            QToolTip::hideText();
        } else {
            // As a paragraph, so that a text wider than the screen wraps.
            QToolTip::showText(help->globalPos(), u"<p>"_s + text.toHtmlEscaped() + u"</p>"_s,
                               viewport());
        }
        // Handled here so that the base class shows no tooltip of its own.
        return true;
    }
    return QAbstractScrollArea::viewportEvent(event);
}

void VirtualListView::contextMenuEvent(QContextMenuEvent* event) {
    // A right click selects the row it is on, so that "复制" copies what was clicked. A mouse's
    // event comes from the viewport, in its coordinates.
    if (event->reason() == QContextMenuEvent::Mouse) {
        if (const int row = RowAt(event->pos()); row >= 0) {
            selected_ = row;
            viewport()->update();
        }
    }
    // Entries that would copy nothing are greyed out while the menu is open.
    copy_->setEnabled(selected_ >= 0);
    copyAll_->setEnabled(model_ != nullptr && model_->rowCount() > 0);
    QMenu menu(this);
    menu.addAction(copy_);
    menu.addAction(copyAll_);
    menu.exec(event->globalPos());
    // Ctrl+C stays on for a selection made later.
    copy_->setEnabled(true);
    copyAll_->setEnabled(true);
}

void VirtualListView::keyPressEvent(QKeyEvent* event) {
    // Ctrl+C comes here when the window is not the active one, which its shortcut needs.
    if (event->matches(QKeySequence::Copy)) {
        Copy(selected_, selected_);
        return;
    }
    const int rows = model_ ? model_->rowCount() : 0;
    if (rows == 0) {
        QAbstractScrollArea::keyPressEvent(event);
        return;
    }
    const int page = FullyVisibleRowCount();
    int row = selected_;
    // With no selection (-1), Up, Down and PageUp all land on row 0, and PageDown lands on the
    // page step, counted from row 0.
    switch (event->key()) {
    case Qt::Key_Up:
        row = std::max(0, row - 1);
        break;
    case Qt::Key_Down:
        row = std::min(rows - 1, row + 1);
        break;
    case Qt::Key_PageUp:
        row = std::max(0, row - page);
        break;
    case Qt::Key_PageDown:
        row = std::min(rows - 1, std::max(row, 0) + page);
        break;
    case Qt::Key_Home:
        row = 0;
        break;
    case Qt::Key_End:
        row = rows - 1;
        break;
    default:
        QAbstractScrollArea::keyPressEvent(event);
        return;
    }
    SelectRow(row);
}

void VirtualListView::scrollContentsBy(int, int) {
    // Nothing is scrolled by pixels: paintEvent reads the top row from the scroll bar, so a full
    // repaint is enough.
    viewport()->update();
}

void VirtualListView::changeEvent(QEvent* event) {
    QAbstractScrollArea::changeEvent(event);
    // A new font or style changes the row height and the header's height, and with them the scroll
    // range and the margins.
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) {
        UpdateGeometries();
    }
}
