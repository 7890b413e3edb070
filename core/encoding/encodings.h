// The encodings the program knows, in one registry: each one's short name and the other
// names it goes by (iconv's among them), its code tables, its place in the window's
// groups, and what the guess assumes of it. Options, the guess, the window and the bench
// driver all read it, so that a new encoding is added here and nowhere else.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace vemor {

// Encoding indexes. The first six are also the items of the window's source group, in
// order, and the first three those of its target group; the rest are the command line's.
// The one-byte codes come first, the Cyrillic ones before the Latin ones, and UTF-8 and
// UTF-16 last.
enum Encoding : std::uint8_t {
  encAscii866 = 0,
  encKoi8R = 1,
  encAnsi1251 = 2,
  encIskra1030 = 3,
  encGostSev = 4,
  encKoi7 = 5,
  encIso88595 = 6,
  encMacCyrillic = 7,
  encIbm855 = 8,
  encKoi8U = 9,
  encCp1125 = 10,
  // Codes of Western and Central European text, read only: the guess knows them so as to
  // leave such text alone, and --from reads them.
  encCp1252 = 11,
  encLatin1 = 12,
  encCp1250 = 13,
  encLatin2 = 14,
  encUtf8 = 15,
  encUtf16Le = 16,  // read only; a byte order mark of the other order switches
  encUtf16Be = 17,
};

inline constexpr int kEncodingCount = 18;
// The Latin codes, encCp1252 to encLatin2.
inline constexpr int kFirstLatin = encCp1252;
inline constexpr int kLatinCount = encUtf8 - encCp1252;
// A set of encodings, bit e for encoding e.
using EncodingMask = std::uint32_t;
static_assert(kEncodingCount <= 32, "an EncodingMask holds every encoding");
// The encodings of the window's source and target groups: the first six and three.
inline constexpr int kWindowSourceCount = 6;
inline constexpr int kWindowTargetCount = 3;

// How an encoding puts characters into bytes.
enum class EncodingForm : std::uint8_t { OneByte, Utf8, Utf16Le, Utf16Be };

// In every code table: the character has no equivalent.
inline constexpr std::uint8_t NoEquiv = 0x7F;

// Source byte 0x20..0xFF to Windows-1251, indexed by the byte minus 0x20.
using SourceTable = std::array<std::uint8_t, 224>;
// Windows-1251 byte to target byte.
using TargetTable = std::array<std::uint8_t, 256>;

struct EncodingInfo {
  Encoding id;
  std::string_view name;                    // on the command line and in reports: "866"
  std::array<std::string_view, 4> aliases;  // other names taken, in lower case ("" = none)
  std::string_view iconvName;               // glibc iconv's name, for checks and benchmarks
  EncodingForm form;
  bool target;     // the command line writes it
  int sourceItem;  // item of the window's source group; -1: none
  int targetItem;  // item of its target group; -1: none
  // The guess: among readings that come out alike the lowest rank wins, and the log prior
  // (nats) makes the rarer codes need a little more evidence.
  int guessRank;
  double guessLogPrior;
};

// Every encoding, in index order.
std::span<const EncodingInfo> Encodings();
const EncodingInfo& InfoOf(Encoding encoding);
// The encoding of a name (its short name or any alias, in any letter case), if any.
std::optional<Encoding> EncodingNamed(std::string_view name);
// The encoding shown by an item of the window's source or target group, if any.
std::optional<Encoding> SourceOfItem(int item);
std::optional<Encoding> TargetOfItem(int item);
// Whether the command line writes an encoding, and whether the window's groups show it.
bool IsTarget(Encoding encoding);
bool IsWindowSource(Encoding encoding);
bool IsWindowTarget(Encoding encoding);
bool IsOneByte(Encoding encoding);
// Whether an encoding is one of the Latin codes: its letters are no Cyrillic.
constexpr bool IsLatin(Encoding encoding) {
  return encoding >= kFirstLatin && encoding < kFirstLatin + kLatinCount;
}

// The window's code tables of one of its encodings: how it reads as Windows-1251, and
// (for one of its targets) how Windows-1251 is written in it.
const SourceTable& SourceTableOf(Encoding encoding);  // a window source only
const TargetTable& TargetTableOf(Encoding encoding);  // a window target only

}  // namespace vemor
