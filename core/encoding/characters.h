// The characters behind the bytes: what each byte of a one-byte encoding stands for, and
// the byte a target writes for a character. The window's encodings read and write through
// the window's own tables (and Windows-1251), so that the command line gives the window's
// bytes; the others follow their standard tables, which agree with glibc iconv.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "core/encoding/encodings.h"

namespace vemor {

// A byte's character, or kNoChar for a byte that stands for none in a reading.
using CharTable = std::array<char32_t, 256>;
inline constexpr char32_t kNoChar = 0xFFFFFFFF;

// What each byte of a one-byte encoding stands for. Control codes (0x00..0x1F) stand for
// themselves and 0x7F for none, in every encoding; a window encoding's other bytes are
// read as the window reads them, so a byte its table has no equivalent for gives kNoChar.
const CharTable& CharsOf(Encoding encoding);  // a one-byte encoding only

// The standard characters of a one-byte encoding other than the window's, byte for byte;
// the window's encodings give CharsOf. Control codes stand for themselves.
CharTable StandardCharsOf(Encoding encoding);

// Windows-1251's characters byte for byte, kNoChar for 0x98, which it leaves undefined.
CharTable Cp1251Chars();

// The byte that a one-byte target writes for a character. A window target writes a
// character of Windows-1251 through the window's table, which has 0x7F for the characters
// it has no equivalent for; every other character is one the target lacks.
class CharEncoder {
 public:
  explicit CharEncoder(Encoding target);  // a one-byte target

  // The byte for a character, or -1 when the target lacks it.
  int ByteOf(char32_t c) const {
    if (c < kDirect) return direct_[c] - 1;
    if (c >= byteOf_.size()) return -1;
    return byteOf_[c] - 1;
  }

 private:
  static constexpr char32_t kDirect = 0x800;  // the characters of one or two UTF-8 bytes
  void Add(char32_t c, int byte);

  std::array<std::int16_t, kDirect> direct_{};  // each character's byte plus one; 0: none
  std::vector<std::int16_t> byteOf_;            // the same for the characters past them
};

}  // namespace vemor
