// The lines of a preview list for a QListView: kept as Windows-1251 bytes in a LineStore
// and decoded only when the view asks for a line it shows.
#pragma once

#include <QAbstractListModel>
#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "line_store.h"

namespace vemor {

class LineListModel : public QAbstractListModel {
  Q_OBJECT

 public:
  // Every line is this many pixels high.
  static constexpr int kRowHeight = 16;
  // A list shows only the start of a line; longer lines are decoded up to here.
  static constexpr std::size_t kShownBytes = 4096;

  explicit LineListModel(QObject* parent = nullptr);

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

  void Clear();
  void Append(std::string_view line);
  // One insertion for the whole batch: line i is bytes[ends[i-1] .. ends[i]).
  void AppendBatch(std::string_view bytes, std::span<const std::size_t> ends);

  // Line row as stored (Windows-1251).
  std::string Line(int row) const;
  const LineStore& Store() const { return store_; }

  // What a list shows for a stored line: Windows-1251 decoded, the control bytes
  // 0x00..0x1F and 0x7F as their Unicode control pictures.
  static QString Decode(std::string_view bytes);

 private:
  LineStore store_;
};

}  // namespace vemor
