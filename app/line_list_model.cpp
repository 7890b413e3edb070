#include "line_list_model.h"

#include <QSize>
#include <array>

#include "cp1251.h"

namespace vemor {
namespace {

std::array<char16_t, 256> MakeShownChars() {
  std::array<char16_t, 256> chars{};
  for (int b = 0; b < 256; ++b) {
    if (b < 0x20) {
      chars[b] = static_cast<char16_t>(0x2400 + b);  // ␀ .. ␟
    } else if (b == 0x7F) {
      chars[b] = u'\u2421';  // ␡
    } else {
      chars[b] = static_cast<char16_t>(Cp1251ToUnicode(static_cast<unsigned char>(b)));
    }
  }
  return chars;
}

const std::array<char16_t, 256> kShownChars = MakeShownChars();

}  // namespace

LineListModel::LineListModel(QObject* parent) : QAbstractListModel(parent) {}

int LineListModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(store_.LineCount());
}

QVariant LineListModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rowCount()) return {};
  switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
      return Decode(store_.Line(static_cast<std::size_t>(index.row()), kShownBytes));
    case Qt::SizeHintRole:
      return QSize(1, kRowHeight);
    default:
      return {};
  }
}

QString LineListModel::Decode(std::string_view bytes) {
  QString text(static_cast<qsizetype>(bytes.size()), Qt::Uninitialized);
  QChar* out = text.data();
  for (unsigned char b : bytes) *out++ = QChar(kShownChars[b]);
  return text;
}

void LineListModel::Clear() {
  beginResetModel();
  store_.Clear();
  endResetModel();
}

void LineListModel::Append(std::string_view line) {
  const int row = rowCount();
  beginInsertRows(QModelIndex(), row, row);
  store_.Append(line);
  endInsertRows();
}

void LineListModel::AppendBatch(std::string_view bytes, std::span<const std::size_t> ends) {
  if (ends.empty()) return;
  const int first = rowCount();
  beginInsertRows(QModelIndex(), first, first + static_cast<int>(ends.size()) - 1);
  store_.AppendBatch(bytes, ends);
  endInsertRows();
}

std::string LineListModel::Line(int row) const {
  return store_.Line(static_cast<std::size_t>(row));
}

}  // namespace vemor
