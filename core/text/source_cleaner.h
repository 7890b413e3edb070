// The import's cleaning of the source bytes, one block at a time: each byte mapped to
// Windows-1251 (a byte without an equivalent, and in "Только Enter" mode a control code,
// becomes the replacement character), tabs turned into spaces in "Только Enter" mode, and
// every run of CR/LF bytes turned into one CR LF, written only when more text follows.
// The window's import and the command line's recoding both clean through this class; the
// recoding maps the bytes above the control codes as its codes ask, and may lay out the
// line ends, blank lines and tabs otherwise (TextLayout).
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/encoding/characters.h"
#include "core/settings.h"
#include "core/text/byte_scan.h"
#include "core/text/line_index.h"

namespace vemor {

// How the cleaned text's lines are laid out beyond the window's settings. The defaults are
// the window's cleaning; the command line may choose otherwise.
enum class LineEnd : std::uint8_t {
  CrLf,
  Lf,
  AsSource,  // each as the source has it: CR LF, LF or a lone CR
};
enum class Tabs : std::uint8_t {
  ByControlMode,  // the window's: blanks in "Только Enter" mode, kept in "Не менять"
  Keep,
  Blanks,  // TabWidth + 1 blanks whatever the control-code mode
};
struct TextLayout {
  LineEnd lineEnd = LineEnd::CrLf;
  // Every line end of the source is written (CR LF, a lone LF and a lone CR are one each),
  // so blank lines stay, and none is added at the end. Else each run of line ends becomes
  // one line end (under AsSource, as the run's first one is), written only when more text
  // follows, and the text ends with one.
  bool keepBlankLines = false;
  Tabs tabs = Tabs::ByControlMode;
  bool operator==(const TextLayout&) const = default;
};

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
  // The same cleaning, with the bytes above the control codes written as cleaned says, and
  // the lines laid out as layout says.
  SourceCleaner(const Settings& settings, const CleanedBytes& cleaned, LineIndex* lines,
                bool countReplaced, const TextLayout& layout = {});

  // Room that Clean needs for n source bytes: a tab gives up to nine bytes, a line end (two
  // bytes at most) follows a break byte or starts a block, and a break byte gives at most
  // one.
  std::size_t MaxOutput(std::size_t n) const {
    return n * std::max<std::size_t>(tab_.size(), 2) + 2;
  }

  // Cleans the n source bytes at in into out, which has room for MaxOutput(n) and will
  // stand at offset in the cleaned text. Returns the number of bytes written. A line end
  // pending at the end of a block is written before the next text.
  std::size_t Clean(const char* in, std::size_t n, char* out, std::uint64_t offset);

  // The end of the text, which stands at offset: writes the closing line end (two bytes at
  // most), unless blank lines are kept, which adds none.
  std::size_t Finish(char* out, std::uint64_t offset);

  // Goes on where another cleaner's text stops (a later part of a source in another code):
  // its line end pending, and the bytes it replaced, carry over, as through one text.
  void ContinueFrom(const SourceCleaner& before) {
    breakPending_ = before.breakPending_;
    started_ = before.started_;
    replaced_ = before.replaced_;
    lineOpen_ = before.lineOpen_;
    afterCr_ = before.afterCr_;
    crEndsBlock_ = before.crEndsBlock_;
    lineEnd_ = before.lineEnd_;
    lineEndLength_ = before.lineEndLength_;
  }

  bool BreakPending() const { return breakPending_; }
  // Source bytes replaced so far, when counted: bytes without an equivalent, and in
  // "Только Enter" mode the control codes other than line ends and tabs.
  std::uint64_t Replaced() const { return replaced_; }

 private:
  static bool ExpandsTabs(const Settings& settings, const TextLayout& layout);
  static ByteTable MakeTable(const Settings& settings, const CleanedBytes& cleaned,
                             const TextLayout& layout);
  static ByteSet Replacements(const Settings& settings, const CleanedBytes& cleaned);

  // Each run of line ends made one (the window's cleaning), or each line end kept.
  std::size_t CleanRuns(const char* in, std::size_t n, char* out, std::uint64_t offset);
  std::size_t CleanEach(const char* in, std::size_t n, char* out, std::uint64_t offset);
  // Under LineEnd::AsSource, a run of line ends at p is written as its first line end.
  void NoteRun(const char* p, const char* end);
  void SetLineEnd(std::string_view bytes);
  char* PutLineEnd(char* o) const {
    o[0] = lineEnd_[0];  // (the room holds two bytes a line end)
    o[1] = lineEnd_[1];
    return o + lineEndLength_;
  }

  ByteMap map_;      // the Windows-1251 byte of each source byte other than the specials
  char tabByte_;     // '\t' when tabs become spaces, else a second line-break byte
  std::string tab_;  // the spaces of one tab
  LineIndex* lines_;
  TextLayout layout_;
  std::array<char, 2> lineEnd_ = {'\r', '\n'};  // the line end written next
  std::uint8_t lineEndLength_ = 2;
  bool breakPending_ = false;  // a run of CR/LF was read and its line end not yet written
  bool started_ = false;       // the first line has begun
  // Blank lines kept: the line being written has its start recorded; the last source byte
  // was a CR, whose LF, should one follow, is the same line end.
  bool lineOpen_ = false;
  bool afterCr_ = false;
  // AsSource: the run pending began with the CR that ended the last block, and is CR LF if
  // the next block starts with LF.
  bool crEndsBlock_ = false;
  std::uint64_t replaced_ = 0;
};

}  // namespace vemor
