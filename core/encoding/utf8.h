// The program's one UTF-8 decoder: program texts and file names on their way into the
// lists, the encoding guess, and the width of a name on a terminal all read through it.
#pragma once

#include <cstddef>
#include <string_view>

namespace vemor {

// What DecodeUtf8 gives for a byte that does not start a valid sequence.
inline constexpr char32_t kBadUtf8 = 0xFFFFFFFF;
// What it gives for a sequence that is valid so far but cut short by the end of the bytes.
inline constexpr char32_t kCutUtf8 = 0xFFFFFFFE;

// Whether a byte continues a multi-byte character (and so cannot start one).
inline constexpr bool IsUtf8Continuation(char byte) {
  return (static_cast<unsigned char>(byte) & 0xC0) == 0x80;
}

// Decodes the character at bytes[pos] and moves pos past it. A byte that starts no valid
// sequence (a stray continuation, an overlong form, a surrogate, a value past U+10FFFF)
// gives kBadUtf8 and moves pos by one; a valid start cut short by the end gives kCutUtf8
// and moves pos to the end.
inline char32_t DecodeUtf8(std::string_view bytes, std::size_t& pos) {
  const auto lead = static_cast<unsigned char>(bytes[pos]);
  if (lead < 0x80) {
    ++pos;
    return lead;
  }
  int extra = 0;
  char32_t least = 0;  // the smallest code point that needs this many bytes
  if (lead >= 0xC2 && lead <= 0xDF) {
    extra = 1;
    least = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    extra = 2;
    least = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    extra = 3;
    least = 0x10000;
  } else {
    ++pos;
    return kBadUtf8;
  }
  char32_t cp = lead & (0x3F >> extra);
  std::size_t k = 1;
  for (; k <= static_cast<std::size_t>(extra) && pos + k < bytes.size(); ++k) {
    const auto next = static_cast<unsigned char>(bytes[pos + k]);
    if ((next & 0xC0) != 0x80) {
      ++pos;
      return kBadUtf8;
    }
    cp = (cp << 6) | (next & 0x3F);
  }
  if (k <= static_cast<std::size_t>(extra)) {
    pos = bytes.size();
    return kCutUtf8;
  }
  if (cp < least || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
    ++pos;
    return kBadUtf8;
  }
  pos += k;
  return cp;
}

// Writes the UTF-8 of a code point (up to U+10FFFF) at out; returns its length, 1 to 4.
inline std::size_t EncodeUtf8(char32_t c, char* out) {
  if (c < 0x80) {
    out[0] = static_cast<char>(c);
    return 1;
  }
  if (c < 0x800) {
    out[0] = static_cast<char>(0xC0 | (c >> 6));
    out[1] = static_cast<char>(0x80 | (c & 0x3F));
    return 2;
  }
  if (c < 0x10000) {
    out[0] = static_cast<char>(0xE0 | (c >> 12));
    out[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out[2] = static_cast<char>(0x80 | (c & 0x3F));
    return 3;
  }
  out[0] = static_cast<char>(0xF0 | (c >> 18));
  out[1] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
  out[2] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
  out[3] = static_cast<char>(0x80 | (c & 0x3F));
  return 4;
}

// Whether bytes are valid UTF-8 throughout (a sequence cut short at the end is not).
inline bool IsUtf8(std::string_view bytes) {
  for (std::size_t pos = 0; pos < bytes.size();) {
    const char32_t cp = DecodeUtf8(bytes, pos);
    if (cp == kBadUtf8 || cp == kCutUtf8) return false;
  }
  return true;
}

// Characters in bytes, a byte that starts no valid sequence counting as one.
inline std::size_t Utf8Length(std::string_view bytes) {
  std::size_t count = 0;
  for (std::size_t pos = 0; pos < bytes.size(); ++count) DecodeUtf8(bytes, pos);
  return count;
}

}  // namespace vemor
