/*
 * Keeps radio buttons whose id in the button group equals their position in items_. A user's
 * choice is reported through ItemSelected, while SetItemIndex changes it silently. PlaceItems runs
 * at construction and after each resize.
 */
#include "radio_group.h"

namespace vemor {

RadioGroup::RadioGroup(const QString& title, const QStringList& items, int columns, QWidget* parent)
    : QGroupBox(title, parent), buttons_(this), columns_(columns) {
  buttons_.setExclusive(true);
  for (int i = 0; i < items.size(); ++i) {
    auto* item = new QRadioButton(items[i], this);
    buttons_.addButton(item, i);
    items_.append(item);
  }
  connect(&buttons_, &QButtonGroup::idToggled, this, [this](int, bool checked) {
    // A new choice toggles two buttons, the old one off and the new one on; only the second is
    // reported.
    if (checked) emit ItemSelected();
  });
  PlaceItems();
}

void RadioGroup::SetItemIndex(int index) {
  const QSignalBlocker quiet(&buttons_);
  if (index >= 0 && index < Count()) {
    items_[index]->setChecked(true);
  } else if (QAbstractButton* checked = buttons_.checkedButton()) {
    // An exclusive group does not let its checked button be unchecked, so the rule is lifted for a
    // moment.
    buttons_.setExclusive(false);
    checked->setChecked(false);
    buttons_.setExclusive(true);
  }
}

void RadioGroup::resizeEvent(QResizeEvent* event) {
  QGroupBox::resizeEvent(event);
  PlaceItems();
}

// The items fill the group's contents below its title, column by column in equal cells.
void RadioGroup::PlaceItems() {
  if (items_.isEmpty()) return;
  const QRect area = contentsRect();
  // Rounded up: 5 items in 2 columns make 3 rows, and item 4 lands in column 1, row 1.
  const int rows = (Count() + columns_ - 1) / columns_;
  const int cellWidth = (area.width() - 8) / columns_;
  const int cellHeight = area.height() / rows;
  for (int i = 0; i < Count(); ++i) {
    const int column = i / rows;
    const int row = i % rows;
    const int itemHeight = qMin(cellHeight, items_[i]->sizeHint().height());
    items_[i]->setGeometry(area.left() + 8 + column * cellWidth,
                           area.top() + row * cellHeight + (cellHeight - itemHeight) / 2,
                           cellWidth - 2, itemHeight);
  }
}

}  // namespace vemor
