// A framed group of radio items laid out in columns, one of them selected: the window's
// encoding, replacement and control-code choices.
#pragma once

#include <QButtonGroup>
#include <QGroupBox>
#include <QList>
#include <QRadioButton>
#include <QStringList>

namespace vemor {

class RadioGroup : public QGroupBox {
  Q_OBJECT

 public:
  RadioGroup(const QString& title, const QStringList& items, int columns, QWidget* parent);

  // Index of the selected item, -1 when none is.
  int ItemIndex() const { return buttons_.checkedId(); }
  void SetItemIndex(int index);
  int Count() const { return static_cast<int>(items_.size()); }
  QRadioButton* Item(int index) const { return items_.at(index); }

 signals:
  // The user selected another item.
  void ItemSelected();

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void PlaceItems();

  QButtonGroup buttons_;
  QList<QRadioButton*> items_;
  int columns_;
};

}  // namespace vemor
