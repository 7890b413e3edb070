#include "core/text/source_cleaner.h"

#include "core/encoding/characters.h"
#include "core/encoding/encodings.h"

namespace vemor {
namespace {

// The byte that a source byte other than a control code is cleaned into, or NoEquiv for a
// byte that stands for no character. A window code's bytes go to Windows-1251 through the
// window's table; any other code keeps its bytes (UTF-8 too: its sequences pass through
// whole, since only ASCII bytes are ever changed), save DEL.
std::uint8_t CleanedByte(Encoding source, int byte) {
  if (IsWindowSource(source)) return SourceTableOf(source)[byte - 0x20];
  if (byte == 0x7F || (IsOneByte(source) && CharsOf(source)[byte] == kNoChar)) return NoEquiv;
  return static_cast<std::uint8_t>(byte);
}

}  // namespace

ByteTable SourceCleaner::MakeTable(const Settings& settings) {
  const std::uint8_t replacement = settings.ReplChar();
  ByteTable table{};
  for (int b = 0; b < 256; ++b) {
    if (b < 0x20) {
      table[b] =
          settings.CtrlMode == ControlCodes::Keep ? static_cast<std::uint8_t>(b) : replacement;
    } else {
      const std::uint8_t mapped = CleanedByte(settings.SrcCode, b);
      table[b] = mapped == NoEquiv ? replacement : mapped;
    }
  }
  return table;
}

ByteSet SourceCleaner::Replacements(const Settings& settings) {
  ByteSet replaced{};
  for (int b = 0; b < 256; ++b) {
    replaced[b] = b < 0x20 ? settings.CtrlMode == ControlCodes::OnlyEnter && b != '\r' &&
                                 b != '\n' && b != '\t'
                           : CleanedByte(settings.SrcCode, b) == NoEquiv;
  }
  return replaced;
}

SourceCleaner::SourceCleaner(const Settings& settings, LineIndex* lines, bool countReplaced)
    : map_(MakeTable(settings), countReplaced ? Replacements(settings) : ByteSet{}),
      tabByte_(settings.CtrlMode == ControlCodes::Keep ? '\n' : '\t'),
      tab_(static_cast<std::size_t>(settings.TabWidth) + 1, ' '),
      lines_(lines) {}

std::size_t SourceCleaner::Clean(const char* in, std::size_t n, char* out, std::uint64_t offset) {
  const char* p = in;
  const char* const end = in + n;
  char* o = out;
  // Starts the line that the next characters belong to: a pending line end is written
  // first. A text that begins with line breaks has an empty first line.
  auto startText = [&] {
    if (breakPending_) {
      *o++ = '\r';
      *o++ = '\n';
      breakPending_ = false;
      if (lines_ != nullptr) {
        if (!started_) lines_->Add(0);
        lines_->Add(offset + static_cast<std::uint64_t>(o - out));
      }
      started_ = true;
    } else if (!started_) {
      started_ = true;
      if (lines_ != nullptr) lines_->Add(offset + static_cast<std::uint64_t>(o - out));
    }
  };
  while (p != end) {
    // A run of text up to the next CR, LF or tab, mapped in bulk.
    const char* stop = FindAnyOf(p, end, '\r', '\n', tabByte_);
    if (stop != p) {
      startText();
      const auto length = static_cast<std::size_t>(stop - p);
      replaced_ += map_.Map(p, o, length);
      o += length;
      p = stop;
      if (p == end) break;
    }
    if (*p == '\t' && tabByte_ == '\t') {
      startText();
      o = std::copy(tab_.begin(), tab_.end(), o);
      ++p;
    } else {
      p = SkipBreaks(p, end);
      breakPending_ = true;
    }
  }
  return static_cast<std::size_t>(o - out);
}

std::size_t SourceCleaner::Finish(char* out, std::uint64_t offset) {
  if (lines_ != nullptr && started_) lines_->SetTextEnd(offset);
  out[0] = '\r';
  out[1] = '\n';
  return 2;
}

}  // namespace vemor
