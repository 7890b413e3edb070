// Preview line assembly: turns the byte stream of a pass into the lines of a preview
// list. A run of CR/LF input bytes ends the line in hand; the line goes to the list only
// when the next other byte arrives or the pass ends, so a run shows no empty lines of its
// own and an input that begins with breaks gives an empty first line. Both passes use it.
// Lines reach the window in batches.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "app_state.h"
#include "window_port.h"

namespace vemor {

class PreviewBuilder {
 public:
  // The start of a pass: clears BreakPending and PreviewLine.
  PreviewBuilder(WindowPort& window, ListId list);
  PreviewBuilder(const PreviewBuilder&) = delete;
  PreviewBuilder& operator=(const PreviewBuilder&) = delete;

  // An input byte that is CR or LF.
  void Break() { AppState.BreakPending = true; }

  // Whether the next non-break byte starts a new line (the caller may need to write its
  // line end first).
  bool LineEndPending() const { return AppState.BreakPending; }

  // The output characters of one input byte other than CR and LF.
  void Append(char c) {
    if (AppState.BreakPending) EndLine();
    text_.push_back(c);
  }
  void Append(std::string_view chars) {
    if (AppState.BreakPending) EndLine();
    text_.append(chars);
  }

  // The end of a pass: the line in hand, if it holds any characters, becomes the last
  // line, and every line still held goes to the list.
  void Finish();

 private:
  void EndLine();
  void Flush();

  WindowPort& window_;
  ListId list_;
  std::string text_;               // completed lines, then the line in hand
  std::vector<std::size_t> ends_;  // end of each completed line in text_
};

}  // namespace vemor
