/*
 * Converts between Windows-1251 and Unicode, by arithmetic for ASCII and 0xC0..0xFF and by one
 * table for the bytes between. UTF-8 text is decoded a code point at a time, and each is looked up
 * in that table in reverse. Characters without a byte become question marks, so this direction can
 * lose text.
 */
#include "core/encoding/cp1251.h"

#include "core/encoding/utf8.h"

#include <array>
#include <cstdint>

namespace vemor {
namespace {

// Code points of 0x80..0xBF; 0xC0..0xFF are U+0410..U+044F.
constexpr std::array<char16_t, 64> kHigh = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021,  // 80
    0x20AC, 0x2030, 0x0409, 0x2039, 0x040A, 0x040C, 0x040B, 0x040F,  // 88
    0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90
    0xFFFD, 0x2122, 0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F,  // 98
    0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6, 0x00A7,  // A0
    0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407,  // A8
    0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6, 0x00B7,  // B0
    0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457,  // B8
};

char FromUnicode(char32_t cp) {
  if (cp < 0x80) return static_cast<char>(cp);
  if (cp >= 0x0410 && cp <= 0x044F) return static_cast<char>(0xC0 + (cp - 0x0410));
  for (std::size_t i = 0; i < kHigh.size(); ++i) {
    // U+0451 sits at index 56 and gives 0xB8. U+FFFD only fills the undefined slot 0x98, so it
    // must not match.
    if (kHigh[i] == cp && cp != 0xFFFD) return static_cast<char>(0x80 + i);
  }
  return '?';
}

}  // namespace

char32_t Cp1251ToUnicode(unsigned char byte) {
  if (byte < 0x80) return byte;
  if (byte >= 0xC0) return 0x0410 + (byte - 0xC0);
  return kHigh[byte - 0x80];
}

std::string Utf8ToCp1251(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  // No step here: DecodeUtf8 advances pos itself.
  for (std::size_t pos = 0; pos < utf8.size();) {
    const std::size_t at = pos;
    const char32_t cp = DecodeUtf8(utf8, pos);
    if (cp == kCutUtf8) {
      out.append(pos - at, '?');  // each byte of a cut sequence stands for one character
    } else {
      out += cp == kBadUtf8 ? '?' : FromUnicode(cp);
    }
  }
  return out;
}

// A name that is not UTF-8 is taken as Windows-1251 already and keeps its bytes.
std::string NameToCp1251(std::string_view name) {
  return IsUtf8(name) ? Utf8ToCp1251(name) : std::string(name);
}

}  // namespace vemor
