#include "fake_window.h"

#include "cp1251.h"

namespace vemor::test {

void FakeWindow::ClearList(ListId list) {
  List(list).clear();
  ++clears;
}

void FakeWindow::AddLine(ListId list, std::string_view line) { List(list).emplace_back(line); }

void FakeWindow::StepProgress() {
  ++steps;
  if (progressPosition < progressMax) ++progressPosition;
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
