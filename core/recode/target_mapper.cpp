#include "core/recode/target_mapper.h"

#include <cstring>
#include <string_view>

#include "core/encoding/utf8.h"

namespace vemor {
namespace {

// The character a byte of cleaned text stands for: Windows-1251 as it is (the window's
// tables have already read the source), another code by its standard table.
CharTable CleanedChars(Encoding cleaned) {
  return cleaned == encAnsi1251 ? Cp1251Chars() : StandardCharsOf(cleaned);
}

// Copies the ASCII bytes that start at p (p[0] is one) to out, up to sixteen of them, and
// returns their number; with sixteen bytes or more left, all sixteen are written to out.
std::size_t AsciiRun(const char* p, const char* end, char* out) {
#if defined(__SSE2__)
  if (end - p >= 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), v);
    const int mask = _mm_movemask_epi8(v);
    return mask == 0 ? 16 : static_cast<std::size_t>(__builtin_ctz(mask));
  }
#endif
  (void)end;
  out[0] = p[0];
  return 1;
}

}  // namespace

Encoding CleanedCode(Encoding source) {
  if (IsWindowSource(source)) return encAnsi1251;
  return IsOneByte(source) ? source : encUtf8;
}

TargetMapper::TargetMapper(Encoding cleaned, Encoding target, std::uint8_t replacement, bool count)
    : replacement_(replacement), windowTarget_(IsWindowTarget(target)) {
  const bool fromUtf8 = !IsOneByte(cleaned);
  if (fromUtf8) {
    kind_ = target == encUtf8 ? Kind::Utf8ToUtf8 : Kind::Utf8ToBytes;
    if (kind_ == Kind::Utf8ToBytes) encoder_.emplace(target);
    return;
  }
  const CharTable chars = CleanedChars(cleaned);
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
    return;
  }
  kind_ = Kind::Bytes;
  if (cleaned == encAnsi1251 && windowTarget_) {
    // The window's export, byte for byte.
    const TargetTable& table = TargetTableOf(target);
    ByteSet lost{};
    if (count) {
      for (int b = 0; b < 256; ++b) lost[b] = table[b] == NoEquiv;
    }
    bytes_.emplace(table, lost);
    return;
  }
  const CharEncoder encoder(target);
  ByteTable table{};
  ByteSet lost{};
  for (int b = 0; b < 256; ++b) {
    const char32_t c = chars[b];
    const int byte = c == kNoChar ? -1 : encoder.ByteOf(c);
    table[b] = byte < 0 ? replacement : static_cast<std::uint8_t>(byte);
    lost[b] = count && (byte < 0 || (windowTarget_ && byte == NoEquiv && c != 0x7F));
  }
  bytes_.emplace(table, lost);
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
  // Four bytes are stored for every character, its length the last of them: the next
  // character writes over what is past its length, and the room has three bytes to spare.
  static_assert(sizeof(Utf8Seq) == 4);
  while (end - p >= 4) {
    for (int k = 0; k < 4; ++k) {
      const Utf8Seq& seq = utf8Of_[p[k]];
      std::memcpy(o, &seq, 4);
      o += seq.length;
    }
    p += 4;
  }
  for (; p != end; ++p) {
    const Utf8Seq& seq = utf8Of_[*p];
    std::memcpy(o, &seq, 4);
    o += seq.length;
  }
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
  while (p != e) {
    const auto lead = static_cast<unsigned char>(p[0]);
    if (lead < 0x80) {
      // ASCII stands for itself in every target. Sixteen bytes are copied at a time, and as
      // many kept as are ASCII: the output never runs ahead of the input, so sixteen bytes
      // fit wherever sixteen are left to read.
      const std::size_t run = AsciiRun(p, e, o);
      o += run;
      p += run;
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
        if (windowTarget_ && byte == NoEquiv) ++lost_;
      }
    }
    p += length;
  }
  consumed = static_cast<std::size_t>(p - in);
  return static_cast<std::size_t>(o - out);
}

}  // namespace vemor
