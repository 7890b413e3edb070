// A window stand-in that records everything the engine asks of it.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "controller/window_port.h"

namespace vemor::test {

class FakeWindow : public WindowPort {
 public:
  std::vector<std::string> viewText;
  std::vector<std::string> textNew;
  int progressPosition = 0;
  int progressMax = 100;
  int steps = 0;  // every StepProgress call, also those at the maximum
  int clears = 0;

  // Answers of the next dialogs: a name chooses it, nullopt cancels.
  std::optional<std::string> openAnswer;
  std::optional<std::string> saveAnswer;
  std::vector<std::string> savePrompts;  // names proposed to the save dialog
  int openDialogs = 0;
  // Called at every step of the bar, after it is counted: a test's way to act midway.
  std::function<void()> onStep;

  std::vector<std::string>& List(ListId list) {
    return list == ListId::ViewText ? viewText : textNew;
  }

  // The text each list shows, where its lines begin in the list, and how many were read.
  struct Shown {
    std::shared_ptr<const TextFile> text;
    std::size_t firstRow = 0;
    std::size_t lines = 0;
  };
  Shown shown[2];

  void ClearList(ListId list) override;
  void AddLine(ListId list, std::string_view line) override;
  // The text's lines are read from its file as they are announced, as the window reads them.
  void ShowText(ListId list, std::shared_ptr<const TextFile> text) override;
  void TextReady(ListId list, std::size_t lines) override;
  void SetProgressPosition(int position) override { progressPosition = position; }
  void SetProgressMax(int maximum) override { progressMax = maximum; }
  void StepProgress() override;
  bool RunOpenDialog(std::string& fileName) override;
  bool RunSaveDialog(std::string& fileName) override;
};

// Text in UTF-8, as list lines hold it (Windows-1251).
std::string W(std::string_view utf8);

}  // namespace vemor::test
