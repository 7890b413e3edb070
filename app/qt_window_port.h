// The engine's window operations carried out on the real window.
#pragma once

#include "controller/window_port.h"

// Forwards the list, progress and dialog operations to a TVemor held by reference, so the window
// must outlive the port. The forward declaration is enough for that reference; the .cpp includes
// the window's header to reach its members.
class TVemor;

namespace vemor {

class QtWindowPort : public WindowPort {
 public:
  explicit QtWindowPort(TVemor& window) : window_(window) {}

  void ClearList(ListId list) override;
  void AddLine(ListId list, std::string_view line) override;
  void ShowText(ListId list, std::shared_ptr<const TextFile> text) override;
  void TextReady(ListId list, std::size_t lines) override;

  void SetProgressPosition(int position) override;
  void SetProgressMax(int maximum) override;
  void StepProgress() override;

  bool RunOpenDialog(std::string& fileName) override;
  bool RunSaveDialog(std::string& fileName) override;

 private:
  TVemor& window_;
};

}  // namespace vemor
