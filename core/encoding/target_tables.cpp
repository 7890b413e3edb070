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
  switch (b) {
    case 0xA8:  // Ё
      return 0xF0;
    case 0xB8:  // ё
      return 0xF1;
    case 0xB9:  // №
      return 0xFB;
    default:
      return NoEquiv;
  }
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
  switch (b) {
    case 0xA8:  // Ё
      return 0xB3;
    case 0xB8:  // ё
      return 0xA3;
    case 0xA9:  // ©
      return 0xBF;
    case 0xB9:  // №
      return 0x96;
    default:
      return NoEquiv;
  }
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
