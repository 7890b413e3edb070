// Encoding indexes, as the items of the source and target radio groups are ordered.
#pragma once

#include <array>
#include <cstdint>

namespace vemor {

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

// The replacement characters, in the order of the replacement group's items.
inline constexpr std::array<std::uint8_t, 4> kReplChars = {0x20, 0x2A, 0x23, 0x2B};

// Control-code modes (the items of the control-code group).
inline constexpr std::uint8_t kCtrlKeep = 0;       // "Не менять"
inline constexpr std::uint8_t kCtrlOnlyEnter = 1;  // "Только Enter"

}  // namespace vemor
