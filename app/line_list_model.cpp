/*
 * Lays one run of row numbers over separate stores: lines added before a text, the text's own
 * lines, a row counting the lines left out, and lines added after the text. Append fills the first
 * store until ShowText sets a text, then the last one. TextReady only raises the announced count;
 * InsertTextRows turns it into rows, at once for the first lines and by timer or FlushText for
 * later ones. Display, search and Line all find their line through PartOf, so its order must agree
 * with the row numbers given to the view on every insert.
 */
#include "line_list_model.h"

#include <QSize>
#include <algorithm>
#include <array>
#include <cstdint>
#include <string_view>

#include "core/encoding/cp1251.h"

namespace vemor {
namespace {

std::array<char16_t, 256> MakeShownChars() {
  std::array<char16_t, 256> chars{};
  for (int b = 0; b < 256; ++b) {
    if (b < 0x20) {
      // The control pictures stand in the order of the codes they depict, so byte 0x0A becomes
      // U+240A.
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

// The search compares letters without regard to case: each byte's case-folded form.
std::array<std::uint8_t, 256> MakeFold() {
  std::array<std::uint8_t, 256> fold{};
  for (int b = 0; b < 256; ++b) {
    // A byte keeps itself unless some byte shows its folded form. 'A' (0x41) folds to 'a' and gets
    // 0x61; the micro sign folds to a Greek letter outside Windows-1251 and stays as it is.
    fold[b] = static_cast<std::uint8_t>(b);
    const QChar folded = QChar(kShownChars[b]).toCaseFolded();
    for (int other = 0; other < 256; ++other) {
      if (QChar(kShownChars[other]) == folded) fold[b] = static_cast<std::uint8_t>(other);
    }
  }
  return fold;
}

// Has to stay below kShownChars: objects of one file are initialised in the order of their
// definitions, and placed above it MakeFold would read zeros.
const std::array<std::uint8_t, 256> kFold = MakeFold();

// Typed text as the bytes of a stored line; false when some character no line can hold.
bool ToStored(const QString& text, std::string& bytes) {
  bytes.clear();
  for (const QChar c : text) {
    // The position in the table is the byte. A typed tab is not found, because byte 0x09 is shown
    // as U+2409, while that picture itself gives 0x09.
    const auto* at = std::find(kShownChars.begin(), kShownChars.end(), c.unicode());
    if (at == kShownChars.end()) return false;
    bytes.push_back(static_cast<char>(at - kShownChars.begin()));
  }
  return true;
}

// An empty prefix matches any line; a line shorter than the prefix matches none.
bool StartsWith(std::string_view line, const std::string& prefix) {
  if (line.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    // Cyrillic bytes lie above 0x7F and would be negative indexes where char is signed, hence the
    // casts.
    if (kFold[static_cast<unsigned char>(line[i])] !=
        kFold[static_cast<unsigned char>(prefix[i])]) {
      return false;
    }
  }
  return true;
}

// How often a growing text is taken in while its pass runs.
constexpr int kInsertMillis = 250;

}  // namespace

LineListModel::LineListModel(QObject* parent, int maxRows)
    : QAbstractListModel(parent), maxRows_(maxRows) {
  insertTimer_.setSingleShot(true);
  insertTimer_.setInterval(kInsertMillis);
  connect(&insertTimer_, &QTimer::timeout, this, &LineListModel::InsertTextRows);
}

int LineListModel::rowCount(const QModelIndex& parent) const {
  if (parent.isValid()) return 0;
  return static_cast<int>(head_.size() + tail_.size()) + TextRows();
}

LineListModel::Part LineListModel::PartOf(int row, std::size_t& at) const {
  auto r = static_cast<std::size_t>(row);
  if (r < head_.size()) {
    at = r;
    return Part::Head;
  }
  r -= head_.size();
  if (r < static_cast<std::size_t>(textRows_)) {
    at = r;
    return Part::Text;
  }
  r -= static_cast<std::size_t>(textRows_);
  if (LinesLeftOut() > 0) {
    if (r == 0) return Part::LeftOut;
    --r;
  }
  at = r;
  return Part::Tail;
}

QVariant LineListModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rowCount()) return {};
  switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole: {
      std::size_t at = 0;
      switch (PartOf(index.row(), at)) {
        case Part::Head:
          return Decode(std::string_view(head_[at]).substr(0, kShownBytes));
        case Part::Text:
          return Decode(text_->Line(at, kShownBytes));
        case Part::LeftOut:
          return LeftOutText();
        case Part::Tail:
          return Decode(std::string_view(tail_[at]).substr(0, kShownBytes));
      }
      return {};
    }
    case Qt::SizeHintRole:
      return QSize(1, kRowHeight);
    default:
      return {};
  }
}

QModelIndexList LineListModel::match(const QModelIndex& start, int role, const QVariant& value,
                                     int hits, Qt::MatchFlags flags) const {
  std::string prefix;
  // Only a one-hit, begins-with search of the shown text, wrapping or not, takes the quick way;
  // any other role or flag, case sensitivity included, goes to Qt's general version.
  if (role != Qt::DisplayRole || hits != 1 || start.parent().isValid() ||
      (flags & ~Qt::MatchWrap) != Qt::MatchStartsWith || !value.canConvert<QString>()) {
    return QAbstractListModel::match(start, role, value, hits, flags);
  }
  if (!ToStored(value.toString(), prefix)) return {};
  const int rows = rowCount();
  // An invalid start index has row -1 and searches from the top.
  const int from = std::clamp(start.row(), 0, rows);
  int found = FindPrefix(from, rows, prefix);
  if (found == rows && (flags & Qt::MatchWrap)) {
    // From row 40 of 100, the first search covers 40..99 and this one 0..39. A miss returns from,
    // itself a real row number, so it must be told apart from a hit here.
    found = FindPrefix(0, from, prefix);
    if (found == from) return {};
  }
  if (found >= rows) return {};
  return {index(found)};
}

int LineListModel::FindPrefix(int first, int end, const std::string& prefix) const {
  for (int row = first; row < end;) {
    std::size_t at = 0;
    switch (PartOf(row, at)) {
      case Part::Text: {
        const int textEnd = std::min(end, static_cast<int>(head_.size()) + textRows_);
        const std::size_t line =
            text_->FindPrefix(at, at + static_cast<std::size_t>(textEnd - row), prefix, kFold);
        const int found = row + static_cast<int>(line - at);
        if (found < textEnd) return found;
        row = textEnd;
        // row already stands on the first row after the text, so the increment below must be
        // skipped.
        continue;
      }
      case Part::Head:
        if (StartsWith(head_[at], prefix)) return row;
        break;
      case Part::Tail:
        if (StartsWith(tail_[at], prefix)) return row;
        break;
      case Part::LeftOut: {
        std::string shown;
        // The number is written with the locale's separators; if one of them has no Windows-1251
        // byte, this row does not match.
        if (ToStored(LeftOutText(), shown) && StartsWith(shown, prefix)) return row;
        break;
      }
    }
    ++row;
  }
  return end;
}

QString LineListModel::LeftOutText() const {
  return QStringLiteral(" ... и ещё строк, не уместившихся в список: %L1").arg(LinesLeftOut());
}

QString LineListModel::Decode(std::string_view bytes) {
  QString text(static_cast<qsizetype>(bytes.size()), Qt::Uninitialized);
  QChar* out = text.data();
  for (unsigned char b : bytes) *out++ = QChar(kShownChars[b]);
  return text;
}

void LineListModel::Clear() {
  insertTimer_.stop();
  beginResetModel();
  head_.clear();
  text_.reset();
  textRows_ = 0;
  announced_ = 0;
  leftOut_ = 0;
  tail_.clear();
  endResetModel();
}

void LineListModel::Append(std::string_view line) {
  if (!text_) {
    const int row = static_cast<int>(head_.size());
    beginInsertRows(QModelIndex(), row, row);
    head_.emplace_back(line);
    endInsertRows();
    return;
  }
  // Announced lines become rows first, so that the new row is counted after them.
  FlushText();
  const int row = rowCount();
  beginInsertRows(QModelIndex(), row, row);
  tail_.emplace_back(line);
  endInsertRows();
  if (textRows_ > 0) emit MessagesAdded();
}

void LineListModel::ShowText(std::shared_ptr<const TextFile> text) {
  // A list holds one text; lines added so far stay above it.
  if (text_) Clear();
  text_ = std::move(text);
}

void LineListModel::TextReady(std::size_t lines) {
  // The count only grows; a repeated or smaller one changes nothing.
  if (!text_ || lines <= announced_) return;
  announced_ = lines;
  if (textRows_ == 0) {
    // A timer already running is left alone: restarting it on every announcement could put the
    // insert off for as long as they keep coming.
    InsertTextRows();
  } else if (!insertTimer_.isActive()) {
    insertTimer_.start();
  }
}

void LineListModel::FlushText() {
  insertTimer_.stop();
  InsertTextRows();
}

void LineListModel::InsertTextRows() {
  if (!text_) return;
  // Room for the text rows, keeping some for lines added later and the left-out row.
  const int reserve = std::min(kReservedRows, maxRows_ / 2);
  const std::size_t room = static_cast<std::size_t>(maxRows_ - reserve) -
                           std::min(head_.size(), static_cast<std::size_t>(maxRows_ - reserve));
  const auto wanted = static_cast<int>(std::min(announced_, room));
  if (wanted > textRows_) {
    const int first = static_cast<int>(head_.size()) + textRows_;
    beginInsertRows(QModelIndex(), first, first + (wanted - textRows_) - 1);
    textRows_ = wanted;
    endInsertRows();
  }
  // The row that counts the lines left out appears once; then only its count changes.
  const std::size_t leftOut = announced_ - static_cast<std::size_t>(textRows_);
  const int leftOutRow = static_cast<int>(head_.size()) + textRows_;
  if (leftOut > 0 && leftOut_ == 0) {
    beginInsertRows(QModelIndex(), leftOutRow, leftOutRow);
    // A count above zero is what adds the row to rowCount(), so it changes between the begin and
    // end calls.
    leftOut_ = leftOut;
    endInsertRows();
  } else if (leftOut != leftOut_) {
    leftOut_ = leftOut;
    emit dataChanged(index(leftOutRow), index(leftOutRow));
  }
}

std::string LineListModel::Line(int row) const {
  // A row outside the list gives an empty string, just as an empty line does.
  if (row < 0 || row >= rowCount()) return {};
  std::size_t at = 0;
  switch (PartOf(row, at)) {
    case Part::Head:
      return head_[at];
    case Part::Text:
      return text_->Line(at);
    case Part::LeftOut:
      return Utf8ToCp1251(LeftOutText().toStdString());
    case Part::Tail:
      return tail_[at];
  }
  return {};
}

}  // namespace vemor
