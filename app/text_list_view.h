// The list box of a preview list: a QListView whose rows all have one height, laid out by
// arithmetic instead of row by row. Qt's own list layout keeps two ints a row and walks
// every row again whenever rows are added, which for a text of millions of lines costs
// hundreds of megabytes and freezes the window for seconds; this view keeps nothing per
// row, so the list of a huge text costs no more than that of a short one. Scrolling is
// by whole rows, as the list boxes of the design scroll.
#pragma once

#include <QListView>

namespace vemor {

class TextListView : public QListView {
  Q_OBJECT

 public:
  // rowHeight: the height of every row; search: whether letters typed into the list
  // select the next line that begins with them.
  TextListView(int rowHeight, bool search, QWidget* parent = nullptr);

  QRect visualRect(const QModelIndex& index) const override;
  void scrollTo(const QModelIndex& index, ScrollHint hint = EnsureVisible) override;
  QModelIndex indexAt(const QPoint& point) const override;
  void keyboardSearch(const QString& search) override;
  void doItemsLayout() override;

  // The first row shown.
  int TopRow() const;

 protected:
  int horizontalOffset() const override { return 0; }
  int verticalOffset() const override;
  QModelIndex moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers) override;
  void setSelection(const QRect& rect, QItemSelectionModel::SelectionFlags command) override;
  QRegion visualRegionForSelection(const QItemSelection& selection) const override;
  bool isIndexHidden(const QModelIndex&) const override { return false; }
  void updateGeometries() override;
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void scrollContentsBy(int dx, int dy) override;
  void rowsInserted(const QModelIndex& parent, int start, int end) override;
  void dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight,
                   const QList<int>& roles = QList<int>()) override;
  void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
  void selectionChanged(const QItemSelection& selected, const QItemSelection& deselected) override;
  QSize viewportSizeHint() const override;

 private:
  int RowCount() const;
  // Whole rows that fit the viewport (at least one).
  int PageRows() const;
  // The row at viewport height y, which may lie past the last row.
  qint64 RowAt(int y) const { return TopRow() + (y < 0 ? -1 : y / rowHeight_); }

  int rowHeight_;
  bool search_;
};

}  // namespace vemor
