#include "core/recode/loss_check.h"

#include "core/encoding/utf8.h"
#include "core/recode/target_mapper.h"

namespace vemor {
namespace {

bool IsCleaned(unsigned char b) { return b < 0x20 || b == 0x7F; }

}  // namespace

LossCheck::LossCheck(const Settings& settings, CodeTables tables)
    : oneByte_(IsOneByte(settings.SrcCode)), toUtf8_(settings.DstCode == encUtf8) {
  if (!toUtf8_) encoder_.emplace(settings.DstCode, tables);
  if (!oneByte_) return;
  chars_ = CharsOf(settings.SrcCode, tables);
  // Each byte as the recoding takes it: cleaned, then written in the target.
  const SourceReading reading = ReadingOf(settings.SrcCode, tables);
  ByteRoute route;
  if (!toUtf8_) route = TargetBytesOf(reading, settings.DstCode, tables, ' ');
  for (int b = 0; b < 256; ++b) {
    if (IsCleaned(static_cast<unsigned char>(b))) continue;
    const std::uint8_t cleaned = reading.cleaned[b];
    lostByte_[b] =
        cleaned == NoEquiv || (toUtf8_ ? reading.chars[cleaned] == kNoChar : route.lost[cleaned]);
  }
}

void LossCheck::CountLines(const char* p, std::size_t n) {
  // A line ends at CR, at LF, and at CR LF once.
  for (std::size_t i = 0; i < n; ++i) {
    if (p[i] == '\r') {
      ++line_;
      afterCr_ = true;
    } else {
      if (p[i] == '\n' && !afterCr_) ++line_;
      afterCr_ = false;
    }
  }
}

bool LossCheck::Lost(char32_t c, std::string bytes) {
  loss_.line = line_;
  loss_.character = c;
  loss_.bytes = std::move(bytes);
  return false;
}

bool LossCheck::Scan(const char* p, std::size_t n) {
  if (!oneByte_) return ScanUtf8(p, n);
  const char* const end = p + n;
  for (const char* q = p; q != end; ++q) {
    const auto b = static_cast<unsigned char>(*q);
    if (lostByte_[b]) {
      CountLines(p, static_cast<std::size_t>(q - p));
      return Lost(chars_[b], std::string(1, static_cast<char>(b)));
    }
  }
  CountLines(p, n);
  return true;
}

bool LossCheck::ScanUtf8(const char* p, std::size_t n) {
  // A character cut short at the end of the last block goes on here.
  std::string joined;
  if (!cut_.empty()) {
    joined = cut_ + std::string(p, std::min<std::size_t>(n, 4));
    cut_.clear();
  }
  const std::string_view head(joined);
  std::size_t headUsed = 0;  // bytes of p taken by the character begun in the last block
  if (!head.empty()) {
    std::size_t pos = 0;
    const std::size_t carried = head.size() - std::min<std::size_t>(n, 4);
    const char32_t c = DecodeUtf8(head, pos);
    if (c == kCutUtf8) {  // still cut short: the block is that short
      cut_ = joined;
      offset_ += n;
      return true;
    }
    if (c == kBadUtf8) return Lost(kNoChar, std::string(head.substr(0, 1)));
    const bool mark = c == 0xFEFF && offset_ == carried;  // dropped at the start, not lost
    if (!toUtf8_ && !mark) {
      const int byte = encoder_->ByteOf(c);
      if (byte < 0 || (encoder_->WritesMarker() && byte == NoEquiv))
        return Lost(c, std::string(head.substr(0, pos)));
    }
    headUsed = pos - carried;
  }
  const std::string_view bytes(p, n);
  std::size_t pos = headUsed;
  while (pos < n) {
    const auto b = static_cast<unsigned char>(bytes[pos]);
    if (b < 0x80) {
      if (b == '\r' || b == '\n') CountLines(bytes.data() + pos, 1);
      ++pos;
      continue;
    }
    const std::size_t at = pos;
    const char32_t c = DecodeUtf8(bytes, pos);
    if (c == kCutUtf8) {
      cut_.assign(bytes.substr(at));
      break;
    }
    const bool mark = c == 0xFEFF && offset_ + at == 0;
    if (c == kBadUtf8) return Lost(kNoChar, std::string(bytes.substr(at, 1)));
    if (!toUtf8_ && !mark) {
      const int byte = encoder_->ByteOf(c);
      if (byte < 0 || (encoder_->WritesMarker() && byte == NoEquiv)) {
        return Lost(c, std::string(bytes.substr(at, pos - at)));
      }
    }
  }
  offset_ += n;
  return true;
}

bool LossCheck::Finish() {
  if (cut_.empty()) return true;
  return Lost(kNoChar, cut_);
}

}  // namespace vemor
