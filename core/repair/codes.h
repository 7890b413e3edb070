// The codes a broken text went through: what a text may have been written in, and what a
// program may have read its bytes as. They are the program's one-byte encodings and UTF-8,
// the Western codes among them, which the program reads but never writes and which editors
// and browsers often took Russian bytes for; a text may also be kept in the Central European
// codes it reads. What the repair knows of each (its name, costs and order) is in its row of
// the registry (RepairFacts, encodings.h).
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "core/encoding/characters.h"
#include "core/encoding/encodings.h"

namespace vemor::repair {

// A code of the repair: one of the one-byte encodings, or UTF-8. A type of its own, so that
// neither an Encoding nor a number passes for one unnoticed: CodeOf and EncodingOf map
// between the two, and are the only casts between them. Each code has its encoding's index,
// so that the codes go in the registry's order.
enum class Code : std::uint8_t {
  Cp866 = encAscii866,
  Koi8R = encKoi8R,
  Cp1251 = encAnsi1251,
  Iskra1030 = encIskra1030,
  GostSev = encGostSev,
  Koi7 = encKoi7,
  Iso88595 = encIso88595,
  MacCyrillic = encMacCyrillic,
  Ibm855 = encIbm855,
  Koi8U = encKoi8U,
  Cp1125 = encCp1125,
  Cp1252 = encCp1252,
  Latin1 = encLatin1,  // ISO-8859-1
  Cp1250 = encCp1250,
  Latin2 = encLatin2,
  Utf8 = encUtf8,
};
inline constexpr int kCodeCount = encUtf8 + 1;
inline constexpr Code kUtf8 = Code::Utf8;
inline constexpr Code kLatin1 = Code::Latin1;
inline constexpr Code kCp1252 = Code::Cp1252;

// Whether an encoding is one of the repair's codes: not UTF-16.
constexpr bool IsCode(Encoding encoding) {
  const EncodingForm form = InfoOf(encoding).form;
  return form == EncodingForm::OneByte || form == EncodingForm::Utf8;
}
// The code of an encoding that is one (IsCode), and the encoding of a code.
constexpr Code CodeOf(Encoding encoding) { return static_cast<Code>(encoding); }
constexpr Encoding EncodingOf(Code code) { return static_cast<Encoding>(code); }
// A code's place in tables of every code.
constexpr int IndexOf(Code code) { return static_cast<int>(code); }

// The codes are the encodings before UTF-16, each of the same index.
constexpr bool CodesAreTheRegistrys() {
  for (int e = 0; e < kEncodingCount; ++e) {
    const auto encoding = static_cast<Encoding>(e);
    if (IsCode(encoding) != (e < kCodeCount)) return false;
    if (IsCode(encoding) && EncodingOf(CodeOf(encoding)) != encoding) return false;
  }
  return true;
}
static_assert(CodesAreTheRegistrys(), "the codes are the encodings before UTF-16");

using CodeMask = std::uint16_t;
static_assert(kCodeCount <= 16, "a CodeMask holds every code");

inline constexpr bool IsOneByteCode(Code code) { return code != kUtf8; }
inline constexpr CodeMask CodeBit(Code code) { return static_cast<CodeMask>(1U << IndexOf(code)); }
// The codes a chain may go through: those with a place in the repair's order. The Central
// European ones have none: a text may be kept in them, but programs seldom took Russian
// bytes for them.
inline constexpr CodeMask kChainCodes = [] {
  CodeMask mask = 0;
  for (const EncodingInfo& info : kEncodings) {
    if (IsCode(info.id) && info.repair.order >= 0) mask |= CodeBit(CodeOf(info.id));
  }
  return mask;
}();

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
  std::uint8_t ByteOf(Code code, char32_t c) const { return bytes_[IndexOf(code)][c]; }

  static const CodeWriters& Get();

 private:
  CodeWriters();
  std::array<CodeMask, kReach> codes_{};
  std::array<std::array<std::uint8_t, kReach>, kCodeCount> bytes_{};
};

}  // namespace vemor::repair
