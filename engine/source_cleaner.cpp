#include "source_cleaner.h"

#include <algorithm>

#include "app_state.h"

namespace vemor {

ByteTable SourceCleaner::MakeTable() {
  const auto& src = AppState.SrcTable[AppState.SrcCode];
  const auto repl = AppState.ReplChars[AppState.ReplMode];
  ByteTable table{};
  for (int b = 0; b < 256; ++b) {
    if (b < 0x20) {
      table[b] = AppState.CtrlMode == kCtrlKeep ? static_cast<std::uint8_t>(b) : repl;
    } else {
      const std::uint8_t mapped = src[b - 0x20];
      table[b] = mapped == NoEquiv ? repl : mapped;
    }
  }
  return table;
}

SourceCleaner::SourceCleaner()
    : map_(MakeTable()),
      tabByte_(AppState.CtrlMode == kCtrlKeep ? '\n' : '\t'),
      tab_(static_cast<std::size_t>(AppState.TabWidth) + 1, ' ') {}

std::size_t SourceCleaner::Clean(const char* in, std::size_t n, char* out,
                                 PreviewBuilder& preview) const {
  const char* p = in;
  const char* const end = in + n;
  char* o = out;
  // Starts the line that the next characters belong to: a pending line end is written
  // first (the preview ends its line by itself when it gets the characters).
  auto startText = [&] {
    if (preview.LineEndPending()) {
      *o++ = '\r';
      *o++ = '\n';
    }
  };
  while (p != end) {
    // A run of text up to the next CR, LF or tab, mapped in bulk.
    const char* stop = FindAnyOf(p, end, '\r', '\n', tabByte_);
    if (stop != p) {
      startText();
      const auto length = static_cast<std::size_t>(stop - p);
      map_.Map(p, o, length);
      preview.Append(std::string_view(o, length));
      o += length;
      p = stop;
      if (p == end) break;
    }
    if (*p == '\t' && tabByte_ == '\t') {
      startText();
      o = std::copy(tab_.begin(), tab_.end(), o);
      preview.Append(tab_);
      ++p;
    } else {
      p = SkipBreaks(p, end);
      preview.Break();
    }
  }
  return static_cast<std::size_t>(o - out);
}

}  // namespace vemor
