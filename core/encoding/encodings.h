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

// Encoding indexes. The seed's six are also the items of the window's source group, in
// order, and the first three those of its target group.
enum Encoding : std::uint8_t {
  encAscii866 = 0,
  encKoi8R = 1,
  encAnsi1251 = 2,
  encIskra1030 = 3,
  encGostSev = 4,
  encKoi7 = 5,
};

inline constexpr int kSourceEncodingCount = 6;
inline constexpr int kTargetEncodingCount = 3;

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
  int sourceItem;                           // item of the window's source group; -1: none
  int targetItem;                           // item of its target group; -1: not a target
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
bool IsTarget(Encoding encoding);

// The code tables of an encoding: how it reads as Windows-1251, and (for a target) how
// Windows-1251 is written in it.
const SourceTable& SourceTableOf(Encoding encoding);
const TargetTable& TargetTableOf(Encoding encoding);  // a target only

}  // namespace vemor
