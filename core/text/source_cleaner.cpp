#include "core/text/source_cleaner.h"

#include "core/encoding/characters.h"
#include "core/encoding/encodings.h"
#include "core/simd/byte_kernels.h"

namespace vemor {

CleanedBytes CleanedBytesOf(const SourceReading& reading, std::uint8_t replacement) {
  CleanedBytes cleaned;
  for (int b = 0x20; b < 256; ++b) {
    cleaned.replaced[b] = reading.cleaned[b] == NoEquiv;
    cleaned.bytes[b] = cleaned.replaced[b] ? replacement : reading.cleaned[b];
  }
  return cleaned;
}

bool SourceCleaner::ExpandsTabs(const Settings& settings, const TextLayout& layout) {
  switch (layout.tabs) {
    case Tabs::ByControlMode:
      return settings.CtrlMode == ControlCodes::OnlyEnter;
    case Tabs::Keep:
      return false;
    case Tabs::Blanks:
      return true;
  }
  return true;
}

ByteTable SourceCleaner::MakeTable(const Settings& settings, const CleanedBytes& cleaned,
                                   const TextLayout& layout) {
  const std::uint8_t replacement = settings.ReplChar();
  ByteTable table = cleaned.bytes;
  for (int b = 0; b < 0x20; ++b) {
    table[b] = settings.CtrlMode == ControlCodes::Keep ? static_cast<std::uint8_t>(b) : replacement;
  }
  // A tab kept goes through the table (CR and LF never do).
  if (!ExpandsTabs(settings, layout)) table['\t'] = '\t';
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
                             LineIndex* lines, bool countReplaced, const TextLayout& layout)
    : map_(MakeTable(settings, cleaned, layout),
           countReplaced ? Replacements(settings, cleaned) : ByteSet{}),
      tabByte_(ExpandsTabs(settings, layout) ? '\t' : '\n'),
      tab_(static_cast<std::size_t>(settings.TabWidth) + 1, ' '),
      lines_(lines),
      layout_(layout) {
  if (layout.lineEnd == LineEnd::Lf) SetLineEnd("\n");
}

void SourceCleaner::SetLineEnd(std::string_view bytes) {
  lineEnd_[0] = bytes[0];
  lineEnd_[1] = bytes.size() > 1 ? bytes[1] : '\0';
  lineEndLength_ = static_cast<std::uint8_t>(bytes.size());
}

void SourceCleaner::NoteRun(const char* p, const char* end) {
  if (breakPending_) {  // the run goes on from the last block
    if (crEndsBlock_ && *p == '\n') SetLineEnd("\r\n");
  } else if (*p == '\n') {
    SetLineEnd("\n");
  } else {
    SetLineEnd(p + 1 != end && p[1] == '\n' ? "\r\n" : "\r");
    crEndsBlock_ = p + 1 == end;
    return;
  }
  crEndsBlock_ = false;
}

std::size_t SourceCleaner::Clean(const char* in, std::size_t n, char* out, std::uint64_t offset) {
  return layout_.keepBlankLines ? CleanEach(in, n, out, offset) : CleanRuns(in, n, out, offset);
}

std::size_t SourceCleaner::CleanRuns(const char* in, std::size_t n, char* out,
                                     std::uint64_t offset) {
  const char* p = in;
  const char* const end = in + n;
  char* o = out;
  // Starts the line that the next characters belong to: a pending line end is written
  // first. A text that begins with line breaks has an empty first line.
  auto startText = [&] {
    if (breakPending_) {
      o = PutLineEnd(o);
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
    // Once the text has begun, the kernel cleans the block on its own (line ends kept as
    // the source has them need the loop below), handing back the line starts it found.
    if (started_ && layout_.lineEnd != LineEnd::AsSource && !map_.AllCounted()) {
      std::array<std::uint64_t, 256> starts;
      kernels::CleanProgress progress{.breakPending = breakPending_};
      if (lines_ != nullptr) {
        progress.starts = starts.data();
        progress.maxStarts = starts.size();
      }
      const kernels::RunLayout layout{
          .lineEnd = lineEnd_,
          .lineEndLength = lineEndLength_,
          .tabByte = tabByte_,
          .blanks = tab_.data(),
          .blankCount = static_cast<std::uint8_t>(tab_.size()),
      };
      p += kernels::CleanRuns(map_.Mapping(), layout, p, static_cast<std::size_t>(end - p), o,
                              progress);
      breakPending_ = progress.breakPending;
      replaced_ += progress.counted;
      const auto at = offset + static_cast<std::uint64_t>(o - out);
      for (std::size_t i = 0; i < progress.startCount; ++i) lines_->Add(at + starts[i]);
      o += progress.written;
      continue;
    }
    // A run of text up to the next CR, LF or tab, mapped in bulk (the line is started
    // before it if the run is not empty; its start is where the run is written).
    if (*p != '\r' && *p != '\n' && *p != tabByte_) {
      startText();
      std::size_t counted = 0;
      const std::size_t length = map_.MapUntilAnyOf(p, o, static_cast<std::size_t>(end - p), '\r',
                                                    '\n', tabByte_, counted);
      replaced_ += counted;
      o += length;
      p += length;
      if (p == end) break;
    }
    if (*p == '\t' && tabByte_ == '\t') {
      startText();
      o = std::copy(tab_.begin(), tab_.end(), o);
      ++p;
    } else {
      if (layout_.lineEnd == LineEnd::AsSource) NoteRun(p, end);
      p = SkipBreaks(p, end);
      breakPending_ = true;
    }
  }
  return static_cast<std::size_t>(o - out);
}

std::size_t SourceCleaner::CleanEach(const char* in, std::size_t n, char* out,
                                     std::uint64_t offset) {
  const char* p = in;
  const char* const end = in + n;
  char* o = out;
  const bool asSource = layout_.lineEnd == LineEnd::AsSource;
  // The line that the next bytes belong to has its start recorded first.
  auto openLine = [&] {
    if (lineOpen_) return;
    lineOpen_ = true;
    started_ = true;
    if (lines_ != nullptr) lines_->Add(offset + static_cast<std::uint64_t>(o - out));
  };
  while (p != end) {
    if (*p != '\r' && *p != '\n' && *p != tabByte_) {
      openLine();
      afterCr_ = false;
      std::size_t counted = 0;
      const std::size_t length = map_.MapUntilAnyOf(p, o, static_cast<std::size_t>(end - p), '\r',
                                                    '\n', tabByte_, counted);
      replaced_ += counted;
      o += length;
      p += length;
      if (p == end) break;
    }
    const char b = *p++;
    if (b == '\t' && tabByte_ == '\t') {
      openLine();
      afterCr_ = false;
      o = std::copy(tab_.begin(), tab_.end(), o);
    } else if (b == '\n' && afterCr_) {  // the LF of a CR LF, whose line end is written
      afterCr_ = false;
      if (asSource) *o++ = '\n';
    } else {
      openLine();
      if (asSource) {
        *o++ = b;
      } else {
        o = PutLineEnd(o);
      }
      lineOpen_ = false;
      afterCr_ = b == '\r';
    }
  }
  return static_cast<std::size_t>(o - out);
}

std::size_t SourceCleaner::Finish(char* out, std::uint64_t offset) {
  if (lines_ != nullptr && started_) lines_->SetTextEnd(offset);
  if (layout_.keepBlankLines) return 0;
  return static_cast<std::size_t>(PutLineEnd(out) - out);
}

}  // namespace vemor
