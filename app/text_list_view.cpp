/*
 * Shows a flat list of equally high rows by arithmetic alone, storing no place for any row. The
 * vertical scroll bar's value is the number of the top row, and positions, hits, selections and
 * painting are worked out from it and the row height. updateGeometries keeps the bar's range in
 * step with the row count and the page, so it has to run whenever either changes. Painting visits
 * just the rows under the exposed rectangle, which keeps its cost independent of the list's
 * length.
 */
#include "text_list_view.h"

#include <QAccessible>
#include <QCursor>
#include <QPaintEvent>
#include <QScrollBar>
#include <QStylePainter>
#include <algorithm>
#include <climits>

namespace vemor {

// Several handlers below call QAbstractItemView's version on purpose, past QListView's:
// QListView's versions run or reset its own row-by-row layout, which this view replaces.

TextListView::TextListView(int rowHeight, bool search, QWidget* parent)
    : QListView(parent), rowHeight_(rowHeight), search_(search) {
  // The scroll bar must count rows, not pixels, because TopRow reads its value as a row number.
  setVerticalScrollMode(ScrollPerItem);
  setUniformItemSizes(true);
}

int TextListView::RowCount() const { return model() ? model()->rowCount(rootIndex()) : 0; }

// Whole rows only: 100 pixels with 16-pixel rows give 6. Never below 1, so that paging still moves
// in a very low view.
int TextListView::PageRows() const { return std::max(1, viewport()->height() / rowHeight_); }

int TextListView::TopRow() const { return verticalScrollBar()->value(); }

int TextListView::verticalOffset() const { return TopRow() * rowHeight_; }

QRect TextListView::visualRect(const QModelIndex& index) const {
  if (!index.isValid() || index.model() != model() || index.parent() != rootIndex()) return {};
  // Rows far from the view stay far outside it, without overflowing.
  const qint64 y = (static_cast<qint64>(index.row()) - TopRow()) * rowHeight_;
  // With 16-pixel rows, row 200000000 would lie at 3200000000, past the range of int, and is held
  // at 1073741823. Half the range leaves room to add the height.
  const auto top = static_cast<int>(std::clamp<qint64>(y, INT_MIN / 2, INT_MAX / 2));
  return QRect(0, top, viewport()->width(), rowHeight_);
}

// A point beside the rows or below the last one gives an invalid index.
QModelIndex TextListView::indexAt(const QPoint& point) const {
  if (point.x() < 0 || point.x() >= viewport()->width()) return {};
  const qint64 row = RowAt(point.y());
  if (row < 0 || row >= RowCount()) return {};
  return model()->index(static_cast<int>(row), modelColumn(), rootIndex());
}

void TextListView::scrollTo(const QModelIndex& index, ScrollHint hint) {
  if (!index.isValid()) return;
  const int row = index.row();
  const int page = PageRows();
  int top = TopRow();
  switch (hint) {
    case EnsureVisible:
      if (row < top) {
        top = row;
      } else if (row >= top + page) {
        // Scrolls just far enough: with 6 rows to a page and row 10 on top, asking for row 20
        // makes row 15 the top one and row 20 the last whole one.
        top = row - page + 1;
      }
      break;
    case PositionAtTop:
      top = row;
      break;
    case PositionAtBottom:
      top = row - page + 1;
      break;
    case PositionAtCenter:
      top = row - page / 2;
      break;
  }
  // top may be negative or beyond the last page here; the scroll bar brings it into its range.
  verticalScrollBar()->setValue(top);
}

void TextListView::keyboardSearch(const QString& search) {
  if (search_) QListView::keyboardSearch(search);
}

// Nothing to lay out: the rows' places follow from their numbers.
// NOLINTNEXTLINE(bugprone-parent-virtual-call): past QListView, see the top.
void TextListView::doItemsLayout() { QAbstractItemView::doItemsLayout(); }

QModelIndex TextListView::moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers) {
  const int rows = RowCount();
  if (rows == 0) return {};
  const QModelIndex current = currentIndex();
  // Without a current row, any movement key goes to the first row.
  if (!current.isValid()) return model()->index(0, modelColumn(), rootIndex());
  // Wider than int, so that adding a page near the largest row number cannot overflow before the
  // clamp below.
  qint64 row = current.row();
  switch (cursorAction) {
    case MoveUp:
    case MovePrevious:
      --row;
      break;
    case MoveDown:
    case MoveNext:
      ++row;
      break;
    case MovePageUp:
      row -= PageRows();
      break;
    case MovePageDown:
      row += PageRows();
      break;
    case MoveHome:
      row = 0;
      break;
    case MoveEnd:
      row = rows - 1;
      break;
    case MoveLeft:
    case MoveRight:
      break;
  }
  row = std::clamp<qint64>(row, 0, rows - 1);
  return model()->index(static_cast<int>(row), modelColumn(), rootIndex());
}

void TextListView::setSelection(const QRect& rect, QItemSelectionModel::SelectionFlags command) {
  const int rows = RowCount();
  if (rows == 0 || !selectionModel()) return;
  const QRect r = rect.normalized();
  // A rectangle that reaches above or below the rows is cut to the first or last row. The
  // selection is a single range, however many rows it spans.
  const qint64 first = std::clamp<qint64>(RowAt(r.top()), 0, rows - 1);
  const qint64 last = std::clamp<qint64>(RowAt(r.bottom()), 0, rows - 1);
  const QItemSelection selection(
      model()->index(static_cast<int>(first), modelColumn(), rootIndex()),
      model()->index(static_cast<int>(last), modelColumn(), rootIndex()));
  selectionModel()->select(selection, command);
}

QRegion TextListView::visualRegionForSelection(const QItemSelection& selection) const {
  QRegion region;
  const int top = TopRow();
  // One row more than the whole ones, to take in a row partly visible at the bottom: with top 10
  // and a page of 6, rows 10..16 count.
  const int bottom = top + PageRows();
  for (const QItemSelectionRange& range : selection) {
    if (range.parent() != rootIndex()) continue;
    const int first = std::max(range.top(), top);
    const int last = std::min(range.bottom(), bottom);
    if (first > last) continue;
    region +=
        QRect(0, (first - top) * rowHeight_, viewport()->width(), (last - first + 1) * rowHeight_);
  }
  return region;
}

void TextListView::updateGeometries() {
  const int page = PageRows();
  verticalScrollBar()->setSingleStep(1);
  verticalScrollBar()->setPageStep(page);
  // 100 rows with a page of 6 give 0..94, so the last position shows rows 94..99. A list shorter
  // than a page cannot scroll.
  verticalScrollBar()->setRange(0, std::max(0, RowCount() - page));
  horizontalScrollBar()->setRange(0, 0);
  // NOLINTNEXTLINE(bugprone-parent-virtual-call)
  QAbstractItemView::updateGeometries();
}

// NOLINTNEXTLINE(bugprone-parent-virtual-call): past QListView, see the top.
void TextListView::resizeEvent(QResizeEvent* event) { QAbstractItemView::resizeEvent(event); }

void TextListView::scrollContentsBy(int, int dy) {
  // dy counts rows, not pixels, and the bar already holds the new top row, so the viewport is
  // repainted rather than shifted.
  if (dy != 0) viewport()->update();
}

void TextListView::rowsInserted(const QModelIndex& parent, int start, int end) {
  // NOLINTNEXTLINE(bugprone-parent-virtual-call)
  QAbstractItemView::rowsInserted(parent, start, end);
  // The range grows at once, so that a scrollTo right after the insert can reach the new rows.
  updateGeometries();
  // Only rows that land on the screen need painting.
  if (start < TopRow() + PageRows() + 1) viewport()->update();
}

void TextListView::dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight,
                               const QList<int>& roles) {
  // NOLINTNEXTLINE(bugprone-parent-virtual-call)
  QAbstractItemView::dataChanged(topLeft, bottomRight, roles);
}

// Screen readers learn of the current and selected rows by their number.
void TextListView::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
  // NOLINTNEXTLINE(bugprone-parent-virtual-call)
  QAbstractItemView::currentChanged(current, previous);
  if (QAccessible::isActive() && current.isValid()) {
    QAccessibleEvent event(this, QAccessible::Focus);
    event.setChild(current.row());
    QAccessible::updateAccessibility(&event);
  }
}

void TextListView::selectionChanged(const QItemSelection& selected,
                                    const QItemSelection& deselected) {
  if (QAccessible::isActive()) {
    // Only the first index of the change is announced; an empty change yields an invalid index
    // here and sends nothing.
    if (const QModelIndex sel = selected.indexes().value(0); sel.isValid()) {
      QAccessibleEvent event(this, QAccessible::SelectionAdd);
      event.setChild(sel.row());
      QAccessible::updateAccessibility(&event);
    }
    if (const QModelIndex desel = deselected.indexes().value(0); desel.isValid()) {
      QAccessibleEvent event(this, QAccessible::SelectionRemove);
      event.setChild(desel.row());
      QAccessible::updateAccessibility(&event);
    }
  }
  // NOLINTNEXTLINE(bugprone-parent-virtual-call)
  QAbstractItemView::selectionChanged(selected, deselected);
}

// NOLINTNEXTLINE(bugprone-parent-virtual-call): past QListView, see the top.
QSize TextListView::viewportSizeHint() const { return QAbstractItemView::viewportSizeHint(); }

void TextListView::paintEvent(QPaintEvent* event) {
  if (!model() || !itemDelegate()) return;
  QStyleOptionViewItem option;
  initViewItemOption(&option);
  QStylePainter painter(viewport());
  const QStyle::State state = option.state;
  const bool enabled = (state & QStyle::State_Enabled) != 0;
  const QModelIndex current = currentIndex();
  const bool focus = (hasFocus() || viewport()->hasFocus()) && current.isValid();
  const QItemSelectionModel* selections = selectionModel();
  // Taken from the cursor's place at each paint, because scrolling puts another row under a mouse
  // that has not moved.
  const QModelIndex hover =
      viewport()->underMouse() ? indexAt(viewport()->mapFromGlobal(QCursor::pos())) : QModelIndex();

  const int rows = RowCount();
  // Both ends are cut to existing rows; for an empty list last is -1 and the loop does not run.
  const qint64 first = std::max<qint64>(RowAt(event->rect().top()), 0);
  const qint64 last = std::min<qint64>(RowAt(event->rect().bottom()), rows - 1);
  for (qint64 row = first; row <= last; ++row) {
    const QModelIndex index = model()->index(static_cast<int>(row), modelColumn(), rootIndex());
    option.rect = visualRect(index);
    // One option serves all rows, so the state starts afresh each time; otherwise a selected row
    // would pass its highlight on to the next.
    option.state = state;
    if (selections && selections->isSelected(index)) option.state |= QStyle::State_Selected;
    if (enabled) {
      const bool itemEnabled = (model()->flags(index) & Qt::ItemIsEnabled) != 0;
      if (!itemEnabled) option.state &= ~QStyle::State_Enabled;
      // Set for enabled rows too, as the palette keeps the group chosen for the row before.
      option.palette.setCurrentColorGroup(itemEnabled ? QPalette::Normal : QPalette::Disabled);
    }
    if (focus && current == index) option.state |= QStyle::State_HasFocus;
    option.state.setFlag(QStyle::State_MouseOver, index == hover);
    itemDelegateForIndex(index)->paint(&painter, option, index);
  }
}

}  // namespace vemor
