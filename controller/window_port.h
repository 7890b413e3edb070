// The narrow window interface that the engine talks to. The Qt window implements it;
// the tests use a recording fake. Every line is a Windows-1251 byte string.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace vemor {

enum class ListId { ViewText, TextNew };

class TextFile;

class WindowPort {
 public:
  virtual ~WindowPort() = default;

  virtual void ClearList(ListId list) = 0;
  virtual void AddLine(ListId list, std::string_view line) = 0;

  // The text a pass writes: after the lines the list holds now, it shows the lines of
  // text, read back from the file, as TextReady announces them. Lines added later go
  // after the text. Clearing the list lets go of the text.
  virtual void ShowText(ListId list, std::shared_ptr<const TextFile> text) = 0;
  // The first `lines` lines of the text shown in list are in its file and can be read.
  virtual void TextReady(ListId list, std::size_t lines) = 0;

  virtual void SetProgressPosition(int position) = 0;
  virtual void SetProgressMax(int maximum) = 0;
  // Advances the bar by one; a step at the maximum leaves it there.
  virtual void StepProgress() = 0;

  // Show the dialog modally. On entry fileName is the name to propose (the open dialog
  // proposes none); on OK it receives the chosen native path and the call returns true.
  virtual bool RunOpenDialog(std::string& fileName) = 0;
  virtual bool RunSaveDialog(std::string& fileName) = 0;
};

// A port that shows nothing and answers no dialog: for building the code tables and
// running passes where there is no window (the command line, benchmarks).
class SilentWindow final : public WindowPort {
 public:
  void ClearList(ListId) override {}
  void AddLine(ListId, std::string_view) override {}
  void ShowText(ListId, std::shared_ptr<const TextFile>) override {}
  void TextReady(ListId, std::size_t) override {}
  void SetProgressPosition(int) override {}
  void SetProgressMax(int) override {}
  void StepProgress() override {}
  bool RunOpenDialog(std::string&) override { return false; }
  bool RunSaveDialog(std::string&) override { return false; }
};

}  // namespace vemor
