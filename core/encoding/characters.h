// The characters behind the bytes: what each byte of a one-byte encoding stands for, and
// the byte a target writes for a character. The command line reads and writes code page
// 866, KOI8-R and Windows-1251 by their whole character sets, as glibc iconv does, like
// every other encoding it knows; the window reads and writes them through its own tables,
// and so does the command line with --window. Iskra-1030, GOST and KOI-7, which iconv does
// not know, are read through the window's tables either way.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "core/encoding/encodings.h"

namespace vemor {

// A byte's character, or kNoChar for a byte that stands for none in a reading.
using CharTable = std::array<char32_t, 256>;
inline constexpr char32_t kNoChar = 0xFFFFFFFF;

// How the window's six codes are read and written: by their whole character sets (the
// command line), or through the window's tables (the window, and --window). The other
// encodings are read and written alike either way.
enum class CodeTables : std::uint8_t { Whole, Window };

// Whether a source is read through the window's table of its code: a window code under the
// window's tables, and Iskra-1030, GOST and KOI-7 always.
bool ReadsThroughWindowTable(Encoding source, CodeTables tables);
// Whether a target is written through the window's table: a window target under the
// window's tables.
bool WritesThroughWindowTable(Encoding target, CodeTables tables);

// What each byte of a one-byte encoding stands for as the command line reads it, and as the
// guess scores it. Control codes (0x00..0x1F) stand for themselves and 0x7F for none, in
// every encoding; 866, KOI8-R and Windows-1251 read as glibc iconv reads them (0x98 of
// Windows-1251, which iconv leaves undefined, stands for none), Iskra-1030, GOST and KOI-7
// as the window reads them.
const CharTable& CharsOf(Encoding encoding);  // a one-byte encoding only

// The same as the window reads its six codes: through its tables, as Windows-1251, so that a
// byte its table has no equivalent for gives kNoChar. Any other encoding gives CharsOf.
const CharTable& WindowCharsOf(Encoding encoding);  // a one-byte encoding only

// CharsOf or WindowCharsOf, as the tables say.
const CharTable& CharsOf(Encoding encoding, CodeTables tables);

// The characters of a one-byte encoding byte for byte as glibc iconv has them, control
// codes and DEL among them; Iskra-1030, GOST and KOI-7 give CharsOf.
CharTable StandardCharsOf(Encoding encoding);

// Windows-1251's characters byte for byte, kNoChar for 0x98, which it leaves undefined.
CharTable Cp1251Chars();

// What a recoding's cleaning makes of a source's bytes from 0x20 up: a code read through
// the window's table is cleaned into Windows-1251, as the window's import cleans it; any
// other one-byte code keeps its bytes; UTF-8 and UTF-16 are cleaned as UTF-8 (only ASCII
// bytes are ever changed). A byte that stands for no character, and DEL, is NoEquiv.
struct SourceReading {
  std::array<std::uint8_t, 256> cleaned{};  // each source byte's cleaned byte, or NoEquiv
  bool utf8 = false;                        // the cleaned text is UTF-8
  // A one-byte cleaned text: what each cleaned byte stands for, and whether it is the
  // window's Windows-1251 (a window target writes that through its table, byte for byte).
  CharTable chars{};
  bool windowImport = false;
};
SourceReading ReadingOf(Encoding source, CodeTables tables);

// The byte that a one-byte target writes for a character. A target written through the
// window's table writes a character of Windows-1251 as that table does, which has 0x7F for
// the characters it has no equivalent for; every other character is one the target lacks.
class CharEncoder {
 public:
  explicit CharEncoder(Encoding target, CodeTables tables = CodeTables::Whole);  // one-byte

  // The byte for a character, or -1 when the target lacks it.
  int ByteOf(char32_t c) const {
    if (c < kDirect) return direct_[c] - 1;
    if (c >= byteOf_.size()) return -1;
    return byteOf_[c] - 1;
  }
  // The window's 0x7F for a character its table lacks: a character lost too.
  bool WritesMarker() const { return windowTable_; }

 private:
  static constexpr char32_t kDirect = 0x800;  // the characters of one or two UTF-8 bytes
  void Add(char32_t c, int byte);

  std::array<std::int16_t, kDirect> direct_{};  // each character's byte plus one; 0: none
  std::vector<std::int16_t> byteOf_;            // the same for the characters past them
  bool windowTable_ = false;
};

}  // namespace vemor
