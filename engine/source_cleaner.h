// The import's cleaning of the source bytes, one block at a time: each byte mapped to
// Windows-1251 (a byte without an equivalent, and in "Только Enter" mode a control code,
// becomes the replacement character), tabs turned into spaces in "Только Enter" mode, and
// every run of CR/LF bytes turned into one CR LF, written only when more text follows.
// The cleaned bytes go to the work file buffer and, without the line ends, to the preview.
#pragma once

#include <algorithm>
#include <cstddef>
#include <string>

#include "byte_scan.h"
#include "preview.h"

namespace vemor {

class SourceCleaner {
 public:
  // Takes the source encoding, control-code mode, tab width and replacement character
  // from AppState.
  SourceCleaner();

  // Room that Clean needs for n source bytes: a tab gives up to nine bytes, and a line end
  // (two bytes) follows a break byte or starts a block.
  std::size_t MaxOutput(std::size_t n) const {
    return n * std::max<std::size_t>(tab_.size(), 2) + 2;
  }

  // Cleans the n source bytes at in into out, which has room for MaxOutput(n), and feeds the
  // preview. Returns the number of bytes written. A line end pending at the end of a block
  // stays pending in the preview and is written before the next text.
  std::size_t Clean(const char* in, std::size_t n, char* out, PreviewBuilder& preview) const;

 private:
  static ByteTable MakeTable();

  ByteMap map_;      // the Windows-1251 byte of each source byte other than the specials
  char tabByte_;     // '\t' when tabs become spaces, else a second line-break byte
  std::string tab_;  // the spaces of one tab
};

}  // namespace vemor
