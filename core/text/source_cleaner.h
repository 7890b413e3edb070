// The import's cleaning of the source bytes, one block at a time: each byte mapped to
// Windows-1251 (a byte without an equivalent, and in "Только Enter" mode a control code,
// becomes the replacement character), tabs turned into spaces in "Только Enter" mode, and
// every run of CR/LF bytes turned into one CR LF, written only when more text follows.
// The window's import and the command line's recoding both clean through this class; the
// recoding maps the bytes above the control codes as its codes ask.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/encoding/characters.h"
#include "core/settings.h"
#include "core/text/byte_scan.h"
#include "core/text/line_index.h"

namespace vemor {

// What the cleaning writes for each source byte from 0x20 up, and which of those bytes
// stand for a character without an equivalent (counted, when the cleaning counts); the
// bytes below 0x20 are the cleaning's own.
struct CleanedBytes {
  ByteTable bytes{};
  ByteSet replaced{};
};

// A reading's cleaned bytes, the replacement for a byte of no character.
CleanedBytes CleanedBytesOf(const SourceReading& reading, std::uint8_t replacement);

class SourceCleaner {
 public:
  // The window's import: each byte through the window's table of the source's code.
  // lines, when given, receives the start of every line of the cleaned text; with
  // countReplaced the bytes replaced are counted (which costs a little time).
  explicit SourceCleaner(const Settings& settings, LineIndex* lines = nullptr,
                         bool countReplaced = false);
  // The same cleaning, with the bytes above the control codes written as cleaned says.
  SourceCleaner(const Settings& settings, const CleanedBytes& cleaned, LineIndex* lines,
                bool countReplaced);

  // Room that Clean needs for n source bytes: a tab gives up to nine bytes, and a line end
  // (two bytes) follows a break byte or starts a block.
  std::size_t MaxOutput(std::size_t n) const {
    return n * std::max<std::size_t>(tab_.size(), 2) + 2;
  }

  // Cleans the n source bytes at in into out, which has room for MaxOutput(n) and will
  // stand at offset in the cleaned text. Returns the number of bytes written. A line end
  // pending at the end of a block is written before the next text.
  std::size_t Clean(const char* in, std::size_t n, char* out, std::uint64_t offset);

  // The end of the text, which stands at offset: writes the closing CR LF (two bytes).
  std::size_t Finish(char* out, std::uint64_t offset);

  // Goes on where another cleaner's text stops (a later part of a source in another code):
  // its line end pending, and the bytes it replaced, carry over, as through one text.
  void ContinueFrom(const SourceCleaner& before) {
    breakPending_ = before.breakPending_;
    started_ = before.started_;
    replaced_ = before.replaced_;
  }

  bool BreakPending() const { return breakPending_; }
  // Source bytes replaced so far, when counted: bytes without an equivalent, and in
  // "Только Enter" mode the control codes other than line ends and tabs.
  std::uint64_t Replaced() const { return replaced_; }

 private:
  static ByteTable MakeTable(const Settings& settings, const CleanedBytes& cleaned);
  static ByteSet Replacements(const Settings& settings, const CleanedBytes& cleaned);

  ByteMap map_;      // the Windows-1251 byte of each source byte other than the specials
  char tabByte_;     // '\t' when tabs become spaces, else a second line-break byte
  std::string tab_;  // the spaces of one tab
  LineIndex* lines_;
  bool breakPending_ = false;  // a run of CR/LF was read and its CR LF not yet written
  bool started_ = false;       // the first line has begun
  std::uint64_t replaced_ = 0;
};

}  // namespace vemor
