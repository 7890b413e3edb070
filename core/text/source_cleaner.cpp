#include "core/text/source_cleaner.h"

#include "core/encoding/characters.h"
#include "core/encoding/encodings.h"

namespace vemor {

CleanedBytes CleanedBytesOf(const SourceReading& reading, std::uint8_t replacement) {
  CleanedBytes cleaned;
  for (int b = 0x20; b < 256; ++b) {
    cleaned.replaced[b] = reading.cleaned[b] == NoEquiv;
    cleaned.bytes[b] = cleaned.replaced[b] ? replacement : reading.cleaned[b];
  }
  return cleaned;
}

ByteTable SourceCleaner::MakeTable(const Settings& settings, const CleanedBytes& cleaned) {
  const std::uint8_t replacement = settings.ReplChar();
  ByteTable table = cleaned.bytes;
  for (int b = 0; b < 0x20; ++b) {
    table[b] = settings.CtrlMode == ControlCodes::Keep ? static_cast<std::uint8_t>(b) : replacement;
  }
  return table;
}

ByteSet SourceCleaner::Replacements(const Settings& settings, const CleanedBytes& cleaned) {
  ByteSet replaced = cleaned.replaced;
  for (int b = 0; b < 0x20; ++b) {
    replaced[b] =
        settings.CtrlMode == ControlCodes::OnlyEnter && b != '\r' && b != '\n' && b != '\t';
  }
  return replaced;
}

SourceCleaner::SourceCleaner(const Settings& settings, LineIndex* lines, bool countReplaced)
    : SourceCleaner(
          settings,
          CleanedBytesOf(ReadingOf(settings.SrcCode, CodeTables::Window), settings.ReplChar()),
          lines, countReplaced) {}

SourceCleaner::SourceCleaner(const Settings& settings, const CleanedBytes& cleaned,
                             LineIndex* lines, bool countReplaced)
    : map_(MakeTable(settings, cleaned),
           countReplaced ? Replacements(settings, cleaned) : ByteSet{}),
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
