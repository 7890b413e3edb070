/*
 * Plays the window in memory: it keeps the lists as strings, counts calls and answers dialogs from
 * preset fields. A text goes through three calls: ShowText notes the row where its lines will
 * begin, TextReady copies in the lines announced since the last call, and ClearList forgets the
 * rows and the text together.
 */
#include "fake_window.h"

#include <algorithm>

#include "core/encoding/cp1251.h"
#include "core/text/text_file.h"

namespace vemor::test {

void FakeWindow::ClearList(ListId list) {
  List(list).clear();
  shown[static_cast<int>(list)] = {};
  ++clears;
}

void FakeWindow::AddLine(ListId list, std::string_view line) { List(list).emplace_back(line); }

void FakeWindow::ShowText(ListId list, std::shared_ptr<const TextFile> text) {
  shown[static_cast<int>(list)] = {std::move(text), List(list).size(), 0};
}

// Lines come from the file when announced; lines added after the text stay after it.
void FakeWindow::TextReady(ListId list, std::size_t lines) {
  Shown& s = shown[static_cast<int>(list)];
  // After ClearList no text is held, so a late announcement adds nothing.
  if (!s.text) return;
  std::vector<std::string>& rows = List(list);
  std::vector<std::string> fresh;
  for (std::size_t i = s.lines; i < lines; ++i) fresh.push_back(s.text->Line(i));
  // With firstRow 2 and 3 lines already read, new ones go in at row 5, ahead of rows that AddLine
  // appended meanwhile.
  rows.insert(rows.begin() + static_cast<std::ptrdiff_t>(s.firstRow + s.lines), fresh.begin(),
              fresh.end());
  s.lines = std::max(s.lines, lines);
}

void FakeWindow::StepProgress() {
  ++steps;
  if (progressPosition < progressMax) ++progressPosition;
  if (onStep) onStep();
}

bool FakeWindow::RunOpenDialog(std::string& fileName) {
  ++openDialogs;
  if (!openAnswer) return false;
  fileName = *openAnswer;
  return true;
}

bool FakeWindow::RunSaveDialog(std::string& fileName) {
  savePrompts.push_back(fileName);
  if (!saveAnswer) return false;
  fileName = *saveAnswer;
  return true;
}

std::string W(std::string_view utf8) { return Utf8ToCp1251(utf8); }

}  // namespace vemor::test
