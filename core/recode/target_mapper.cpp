#include "core/recode/target_mapper.h"

#include <cstring>
#include <string_view>

#include "core/encoding/utf8.h"
#include "core/simd/byte_kernels.h"

namespace vemor {
namespace {

// Bytes of UTF-8 read a character at a time, where the vector kernel took none, before it
// is tried again.
constexpr std::ptrdiff_t kRetryAfter = 64;

// The UTF-8 of n bytes by a table of four bytes a byte, its length the last of them: the
// next character writes over what is past its length, and the room has three bytes to spare.
template <typename Table>
char* TableToUtf8(const Table& utf8Of, const unsigned char* p, std::size_t n, char* o) {
  const unsigned char* const end = p + n;
  while (end - p >= 4) {
    for (int k = 0; k < 4; ++k) {
      const auto& seq = utf8Of[p[k]];
      std::memcpy(o, &seq, 4);
      o += seq.length;
    }
    p += 4;
  }
  for (; p != end; ++p) {
    const auto& seq = utf8Of[*p];
    std::memcpy(o, &seq, 4);
    o += seq.length;
  }
  return o;
}

}  // namespace

ByteRoute TargetBytesOf(const SourceReading& reading, Encoding target, CodeTables tables,
                        std::uint8_t replacement) {
  ByteRoute route;
  if (reading.windowImport && WritesThroughWindowTable(target, tables)) {
    // The window's export, byte for byte.
    const TargetTable& table = TargetTableOf(target);
    for (int b = 0; b < 256; ++b) {
      route.bytes[b] = table[b];
      route.lost[b] = table[b] == NoEquiv;
    }
    return route;
  }
  const CharEncoder encoder(target, tables);
  for (int b = 0; b < 256; ++b) {
    const char32_t c = reading.chars[b];
    const int byte = c == kNoChar ? -1 : encoder.ByteOf(c);
    route.bytes[b] = byte < 0 ? replacement : static_cast<std::uint8_t>(byte);
    route.lost[b] = byte < 0 || (encoder.WritesMarker() && byte == NoEquiv && c != 0x7F);
  }
  return route;
}

void PutLettersInWindows1251Places(SourceReading& reading) {
  if (reading.utf8) return;
  constexpr int kLetters = 64;  // А..я, U+0410..U+044F
  std::array<int, kLetters> byteOf{};
  byteOf.fill(-1);
  for (int b = 0x80; b < 256; ++b) {
    const char32_t c = reading.chars[b];
    if (c < 0x410 || c >= 0x410 + kLetters) continue;
    if (byteOf[c - 0x410] >= 0) return;  // a letter at two bytes
    byteOf[c - 0x410] = b;
  }
  bool inPlace = true;
  for (int i = 0; i < kLetters; ++i) {
    if (byteOf[i] < 0) return;
    inPlace = inPlace && byteOf[i] == 0xC0 + i;
  }
  if (inPlace) return;
  // The other bytes fill the places left from the top down, so that no run of them moves by
  // one constant: the byte map takes the longest such runs sixteen bytes at a time, and
  // those should be the letters'.
  ByteTable place{};
  ByteSet taken{};
  for (int b = 0; b < 0x80; ++b) place[b] = static_cast<std::uint8_t>(b);
  for (int i = 0; i < kLetters; ++i) {
    place[byteOf[i]] = static_cast<std::uint8_t>(0xC0 + i);
    taken[0xC0 + i] = true;
  }
  int free = 0xFF;
  for (int b = 0x80; b < 256; ++b) {
    const char32_t c = reading.chars[b];
    if (c >= 0x410 && c < 0x410 + kLetters) continue;
    while (taken[free]) --free;
    place[b] = static_cast<std::uint8_t>(free);
    taken[free] = true;
  }
  CharTable moved{};
  for (int b = 0; b < 256; ++b) moved[place[b]] = reading.chars[b];
  reading.chars = moved;
  for (int b = 0x20; b < 256; ++b) {
    if (reading.cleaned[b] != NoEquiv) reading.cleaned[b] = place[reading.cleaned[b]];
  }
}

TargetMapper TargetMapper::Unchanged() {
  TargetMapper mapper;
  ByteTable identity{};
  for (int b = 0; b < 256; ++b) identity[b] = static_cast<std::uint8_t>(b);
  mapper.bytes_.emplace(identity);
  return mapper;
}

TargetMapper::TargetMapper(const SourceReading& cleaned, Encoding target, CodeTables tables,
                           std::uint8_t replacement, bool count)
    : replacement_(replacement) {
  if (cleaned.utf8) {
    kind_ = target == encUtf8 ? Kind::Utf8ToUtf8 : Kind::Utf8ToBytes;
    if (kind_ == Kind::Utf8ToBytes) {
      encoder_.emplace(target, tables);
      // The letters of D0 and D1 that come through as themselves, for the vector kernel.
      auto cyrillic = std::make_shared<kernels::CyrillicBytes>();
      for (int i = 0; i < 128; ++i) {
        const int byte = encoder_->ByteOf(static_cast<char32_t>(0x400 + i));
        const bool kept = byte >= 0 && !(encoder_->WritesMarker() && byte == NoEquiv);
        cyrillic->bytes[i] = kept ? static_cast<std::uint8_t>(byte) : 0;
        cyrillic->kept[i] = kept ? 0xFF : 0;
      }
      cyrillic_ = std::move(cyrillic);
    }
    return;
  }
  const CharTable& chars = cleaned.chars;
  if (target == encUtf8) {
    kind_ = Kind::BytesToUtf8;
    for (int b = 0; b < 256; ++b) {
      const char32_t c = chars[b];
      lostByte_[b] = c == kNoChar;
      countLost_ = countLost_ || (count && lostByte_[b]);
      char seq[4] = {};
      const std::size_t length = EncodeUtf8(lostByte_[b] ? replacement : c, seq);
      utf8Of_[b] = {{seq[0], seq[1], seq[2]}, static_cast<std::uint8_t>(length)};
    }
    bool block = true;
    for (int b = 0; b < 256; ++b) {
      if (b >= 0x80 && b < 0xC0) continue;  // these go by the table
      const char32_t standard = b < 0x80 ? char32_t(b) : char32_t(0x0410 + b - 0xC0);
      block = block && chars[b] == standard && !lostByte_[b];
    }
    lettersInBlock_ = block;
    for (int b = 0x80; b < 0xC0; ++b) {
      if (lostByte_[b]) continue;
      if (chars[b] == 0x401) capitalYo_ = static_cast<std::uint8_t>(b);
      if (chars[b] == 0x451) smallYo_ = static_cast<std::uint8_t>(b);
    }
    return;
  }
  kind_ = Kind::Bytes;
  ByteRoute route = TargetBytesOf(cleaned, target, tables, replacement);
  if (!count) route.lost = {};
  bytes_.emplace(route.bytes, route.lost);
}

std::size_t TargetMapper::Convert(const char* in, std::size_t n, char* out, bool end,
                                  std::size_t& consumed) {
  switch (kind_) {
    case Kind::Bytes:
      lost_ += bytes_->Map(in, out, n);
      consumed = n;
      return n;
    case Kind::BytesToUtf8:
      consumed = n;
      return BytesToUtf8(in, n, out);
    case Kind::Utf8ToUtf8:
      return FromUtf8<true>(in, n, out, end, consumed);
    case Kind::Utf8ToBytes:
      return FromUtf8<false>(in, n, out, end, consumed);
  }
  return 0;
}

std::size_t TargetMapper::BytesToUtf8(const char* in, std::size_t n, char* out) {
  char* o = out;
  const auto* p = reinterpret_cast<const unsigned char*>(in);
  const auto* const end = p + n;
  static_assert(sizeof(Utf8Seq) == 4);  // (TableToUtf8 stores four bytes a character)
  // The kernel takes ASCII and letters; a byte of another kind goes by the table. Where it
  // took nothing, the table takes a stretch before it is tried again.
  constexpr std::ptrdiff_t kStretch = 16;
  constexpr std::ptrdiff_t kWidestVector = 64;
  while (lettersInBlock_ && end - p >= kWidestVector) {
    std::size_t written = 0;
    const std::size_t taken =
        kernels::LettersToUtf8(reinterpret_cast<const char*>(p), static_cast<std::size_t>(end - p),
                               o, written, capitalYo_, smallYo_);
    p += taken;
    o += written;
    if (end - p < kWidestVector) break;
    const std::ptrdiff_t byTable = taken == 0 ? kStretch : 1;
    o = TableToUtf8(utf8Of_, p, static_cast<std::size_t>(byTable), o);
    p += byTable;
  }
  o = TableToUtf8(utf8Of_, p, static_cast<std::size_t>(end - p), o);
  if (countLost_) {
    for (std::size_t i = 0; i < n; ++i) lost_ += lostByte_[static_cast<unsigned char>(in[i])];
  }
  return static_cast<std::size_t>(o - out);
}

template <bool kToUtf8>
std::size_t TargetMapper::FromUtf8(const char* in, std::size_t n, char* out, bool end,
                                   std::size_t& consumed) {
  const char* p = in;
  const char* const e = in + n;
  char* o = out;
  if (atStart_) {
    if (n < 3 && !end) {
      consumed = 0;
      return 0;
    }
    atStart_ = false;
    if (n >= 3 && std::memcmp(p, "\xEF\xBB\xBF", 3) == 0) p += 3;
  }
  // The vector kernel takes what it can (ASCII and two-byte characters); the loop below
  // takes one character where it stops. Where it took nothing, it is tried again a vector
  // later, so that a text of other characters does not pay for it at every one.
  const char* retry = p;
  while (p != e) {
    if (p >= retry) {
      const auto left = static_cast<std::size_t>(e - p);
      std::size_t taken = 0;
      if constexpr (kToUtf8) {
        taken = kernels::CopyValidUtf8(p, left, o);
        o += taken;
      } else {
        std::size_t written = 0;
        taken = kernels::Utf8CyrillicToBytes(*cyrillic_, p, left, o, written);
        o += written;
      }
      p += taken;
      if (p == e) break;
      retry = taken == 0 ? p + kRetryAfter : p;
    }
    const auto lead = static_cast<unsigned char>(p[0]);
    if (lead < 0x80) {
      *o++ = p[0];  // ASCII stands for itself in every target
      ++p;
      continue;
    }
    char32_t c = 0;
    std::size_t length = 0;
    if (lead >= 0xC2 && lead <= 0xDF && e - p >= 2 && IsUtf8Continuation(p[1])) {
      c = (char32_t{lead} & 0x1F) << 6 | (static_cast<unsigned char>(p[1]) & 0x3F);
      length = 2;
    } else {
      std::size_t pos = 0;
      const std::string_view rest(p, static_cast<std::size_t>(e - p));
      c = DecodeUtf8(rest, pos);
      if (c == kCutUtf8) {
        if (!end) break;  // the rest of it comes with the next bytes
        c = kBadUtf8;
        pos = 1;
      }
      length = pos;
    }
    if (c == kBadUtf8) {
      *o++ = static_cast<char>(replacement_);
      ++lost_;
      ++p;
      continue;
    }
    if constexpr (kToUtf8) {
      if (length == 2) {
        o[0] = p[0];
        o[1] = p[1];
      } else {
        std::memcpy(o, p, length);
      }
      o += length;
    } else {
      const int byte = encoder_->ByteOf(c);
      if (byte < 0) {
        *o++ = static_cast<char>(replacement_);
        ++lost_;
      } else {
        *o++ = static_cast<char>(byte);
        if (encoder_->WritesMarker() && byte == NoEquiv) ++lost_;
      }
    }
    p += length;
  }
  consumed = static_cast<std::size_t>(p - in);
  return static_cast<std::size_t>(o - out);
}

}  // namespace vemor
