// The narrow window interface that the engine talks to. The Qt window implements it;
// the tests use a recording fake. Every line is a Windows-1251 byte string.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

namespace vemor {

enum class ListId { ViewText, TextNew };

class WindowPort {
 public:
  virtual ~WindowPort() = default;

  virtual void ClearList(ListId list) = 0;
  virtual void AddLine(ListId list, std::string_view line) = 0;
  // Appends many lines at once: line i is bytes[ends[i-1] .. ends[i]) (ends[-1] being 0).
  virtual void AddLines(ListId list, std::string_view bytes, std::span<const std::size_t> ends) {
    std::size_t begin = 0;
    for (std::size_t end : ends) {
      AddLine(list, bytes.substr(begin, end - begin));
      begin = end;
    }
  }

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
