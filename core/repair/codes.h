// The codes a broken text went through: what a text may have been written in, and what a
// program may have read its bytes as. They are the program's one-byte encodings and UTF-8,
// by their Encoding index, and two Western codes that the program itself never reads or
// writes but that editors and browsers often took Russian bytes for; it may also keep text in
// the Central European codes it reads.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "core/encoding/characters.h"
#include "core/encoding/encodings.h"

namespace vemor::repair {

// Encoding indexes: the one-byte encodings and UTF-8.
using Code = std::uint8_t;
inline constexpr Code kUtf8 = encUtf8;
inline constexpr Code kLatin1 = encLatin1;  // ISO-8859-1
inline constexpr Code kCp1252 = encCp1252;  // windows-1252
inline constexpr int kCodeCount = encUtf8 + 1;
using CodeMask = std::uint16_t;
static_assert(kCodeCount <= 16, "a CodeMask holds every code");

inline constexpr bool IsOneByteCode(Code code) { return code != kUtf8; }
inline constexpr CodeMask CodeBit(Code code) { return static_cast<CodeMask>(1U << code); }
// The codes a chain may go through: all but the Central European ones, which a text may be
// kept in but which programs seldom took Russian bytes for.
inline constexpr CodeMask kChainCodes =
    static_cast<CodeMask>(((1U << kCodeCount) - 1) & ~(1U << encCp1250) & ~(1U << encLatin2));

// "1251", "utf8", "latin1", ...
std::string_view CodeName(Code code);
// glibc iconv's name of a code, for the checks and the benchmark.
std::string_view CodeIconvName(Code code);

// What each byte of a one-byte code stands for as other programs read it: the standard
// table, with kNoChar for a byte that stands for nothing. The bytes windows-1251 and
// windows-1252 leave undefined are read as browsers read them, as the C1 control code of
// the same value. The window's own rarer codes (Iskra-1030, GOST, KOI-7) read as the
// window reads them.
const CharTable& ReadingOf(Code code);  // a one-byte code only

// The way back from characters to the bytes of every one-byte code.
class CodeWriters {
 public:
  // Characters looked up; any past them is in none of the codes.
  static constexpr char32_t kReach = 0x2600;

  // The codes that have a character (UTF-8 has them all, and is left out).
  CodeMask CodesOf(char32_t c) const { return c < kReach ? codes_[c] : 0; }
  // The byte of a character in a code that has it.
  std::uint8_t ByteOf(Code code, char32_t c) const { return bytes_[code][c]; }

  static const CodeWriters& Get();

 private:
  CodeWriters();
  std::array<CodeMask, kReach> codes_{};
  std::array<std::array<std::uint8_t, kReach>, kCodeCount> bytes_{};
};

}  // namespace vemor::repair
