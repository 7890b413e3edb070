// The rows of a preview list for a QListView: the list's own lines (headers, messages) as
// Windows-1251 bytes, and between them the text a pass wrote, read back from its file
// through the pass's line index for just the rows the view asks for. Only the index is
// in memory, so a list costs a few bytes a line whatever the size of the text.
#pragma once

#include <QAbstractListModel>
#include <QTimer>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/text/text_file.h"

namespace vemor {

class LineListModel : public QAbstractListModel {
  Q_OBJECT

 public:
  // Every line is this many pixels high.
  static constexpr int kRowHeight = 16;
  // A list shows only the start of a line; longer lines are read and decoded up to here.
  static constexpr std::size_t kShownBytes = 4096;
  // Rows are counted in int: text lines past this leave room for the list's own lines
  // and one row that says how many text lines were left out.
  static constexpr int kMaxRows = 0x7FFFFFFF - 1;
  static constexpr int kReservedRows = 1024;

  // maxRows: the most rows the view is given (tests choose fewer).
  explicit LineListModel(QObject* parent = nullptr, int maxRows = kMaxRows);

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  // The list's incremental search (lines that begin with what was typed, in any letter
  // case) looks through the text in the file block by block instead of line by line.
  QModelIndexList match(const QModelIndex& start, int role, const QVariant& value, int hits = 1,
                        Qt::MatchFlags flags = Qt::MatchFlags(Qt::MatchStartsWith |
                                                              Qt::MatchWrap)) const override;

  void Clear();
  // A line of the list's own; after a text it goes below the text.
  void Append(std::string_view line);
  // The text of a pass: its lines come after the lines the list holds now, as TextReady
  // announces them.
  void ShowText(std::shared_ptr<const TextFile> text);
  // The first `lines` lines of the text can be read. The view takes them in a few times a
  // second, at once when nothing of the text shows yet.
  void TextReady(std::size_t lines);
  // Takes in every announced text line now (the pass has ended).
  void FlushText();

  // Row row as the list holds it (Windows-1251), the whole line.
  std::string Line(int row) const;
  // Text lines announced but left out of the view, which can show only so many rows.
  std::size_t LinesLeftOut() const { return leftOut_; }

  // What a list shows for a stored line: Windows-1251 decoded, the control bytes
  // 0x00..0x1F and 0x7F as their Unicode control pictures.
  static QString Decode(std::string_view bytes);

 signals:
  // Lines of the list's own were added below text rows: the view should show them.
  void MessagesAdded();

 private:
  enum class Part { Head, Text, LeftOut, Tail };
  Part PartOf(int row, std::size_t& at) const;
  // The first row in [first, end) whose shown text begins with prefix (Windows-1251, as
  // folded by the search), or end.
  int FindPrefix(int first, int end, const std::string& prefix) const;
  int TextRows() const { return textRows_ + (leftOut_ > 0 ? 1 : 0); }
  void InsertTextRows();
  QString LeftOutText() const;

  std::vector<std::string> head_;  // the lines before the text (all of them when none)
  std::shared_ptr<const TextFile> text_;
  int textRows_ = 0;               // text lines the view has taken in
  std::size_t announced_ = 0;      // text lines that can be read
  std::size_t leftOut_ = 0;        // text lines past what the view can lay out
  std::vector<std::string> tail_;  // the lines after the text
  QTimer insertTimer_;
  int maxRows_;
};

}  // namespace vemor
