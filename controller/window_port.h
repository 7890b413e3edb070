// The narrow window interface that the controller talks to: the lists, the progress bar
// and the two dialogs. The Qt window implements it; the tests use a recording fake. Every line is a
// Windows-1251 byte string.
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

}  // namespace vemor
