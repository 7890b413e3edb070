// Encoding indexes, as the items of the source and target radio groups are ordered.
#pragma once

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

}  // namespace vemor
