#include "core/encoding/target_tables.h"

#include <array>
#include <cstdint>

#include "core/encoding/source_tables.h"

namespace vemor {
namespace {

using Byte = std::uint8_t;

constexpr Byte Target866(Byte b) {
  if (b < 0x80) return b;
  if (b >= 0xC0 && b <= 0xEF) return Byte(b - 0x40);
  if (b >= 0xF0) return Byte(b - 0x10);
  return b == 0xB9 ? Byte(0xFB) : NoEquiv;
}

constexpr Byte TargetKoi8(Byte b) {
  if (b < 0x80) return b;
  if (b >= 0xC0) {
    // Find the KOI8-R position of this letter.
    Byte letter = Byte(b & 0x1F);
    for (Byte i = 0; i < 32; ++i) {
      if (kKoi8Order[i] == letter) return b >= 0xE0 ? Byte(0xC0 + i) : Byte(0xE0 + i);
    }
  }
  if (b == 0xA9) return 0xBF;
  if (b == 0xB9) return 0x96;
  return NoEquiv;
}

}  // namespace

const std::array<TargetTable, kWindowTargetCount>& TargetTables() {
  static const auto tables = [] {
    std::array<TargetTable, kWindowTargetCount> t{};
    for (int value = 0x00; value <= 0xFF; ++value) {
      const Byte b = Byte(value);
      t[encAscii866][b] = Target866(b);
      t[encKoi8R][b] = TargetKoi8(b);
      t[encAnsi1251][b] = b;
    }
    return t;
  }();
  return tables;
}

}  // namespace vemor
