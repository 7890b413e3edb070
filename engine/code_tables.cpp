/*
 * Computes the translation tables from small per-byte rules, with Windows-1251 as the common
 * middle: the Source functions lead into it and the Target functions lead out of it.
 * BuildCodeTables runs the byte values from 0x20 up through them and stores the results in
 * AppState, where ExportPass picks a target table by DstCode, so the tables must be filled before
 * an export. KOI8-R and KOI-7 letters go through kKoi8Order, since they don't follow the alphabet.
 */
#include "code_tables.h"

#include <array>
#include <cstdint>

#include "app_state.h"

namespace vemor {
namespace {

using Byte = std::uint8_t;

// Alphabet position (а = 0 .. я = 31) of the letter at KOI8-R 0xC0 + i (small letters);
// the capitals at 0xE0 + i follow the same order.
constexpr std::array<Byte, 32> kKoi8Order = {30, 0,  1,  22, 4,  5,  20, 3,  21, 8,  9,
                                             10, 11, 12, 13, 14, 15, 31, 16, 17, 18, 19,
                                             6,  2,  28, 27, 7,  24, 29, 25, 23, 26};

// Iskra-1030, source bytes 0x80..0xFF.
constexpr std::array<Byte, 128> kIskraHigh = {
    0xD4, 0x7F, 0xC4, 0xD3, 0xCB, 0xD2, 0x7F, 0xCF, 0xC1, 0xDF, 0xD0, 0xCA, 0xC6, 0xDB, 0xC9,
    0xC3,  // 8_
    0xF5, 0xF6, 0xED, 0xE5, 0xE0, 0xF7, 0xE2, 0xFC, 0xE8, 0xEE, 0xFE, 0xF1, 0xEC, 0xFD, 0x7F,
    0xE7,  // 9_
    0xF4, 0x2C, 0xE4, 0xF3, 0xEB, 0xF2, 0x3A, 0xEF, 0xE1, 0xFF, 0xF0, 0xEA, 0xE6, 0xFB, 0xE9,
    0xE3,  // A_
    0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F,
    0x7F,  // B_
    0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F,
    0x7F,  // C_
    0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F,
    0x7F,  // D_
    0xF5, 0xF6, 0xED, 0xE5, 0xE0, 0xF7, 0xE2, 0xFC, 0xE8, 0xEE, 0xFE, 0xF1, 0xEC, 0xFD, 0x2E,
    0xE7,  // E_
    0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F,
    0x7F,  // F_
};

// Needs b of at least 0xC0: the low five bits pick the letter and the half picks its case. 0xC1
// has index 1, so position 0, and gives 0xE0; 0xE1 gives 0xC0.
constexpr Byte Koi8ToAnsi(Byte b) {
  Byte letter = kKoi8Order[b & 0x1F];
  return b >= 0xE0 ? Byte(0xC0 + letter) : Byte(0xE0 + letter);
}

// The letters lie in two pieces, hence two shifts: 0x80 gives 0xC0, and 0xE0 gives 0xF0. Byte 0x7F
// falls through to NoEquiv.
constexpr Byte Source866(Byte b) {
  if (b < 0x7F) return b;
  if (b >= 0x80 && b <= 0xAF) return Byte(b + 0x40);
  if (b >= 0xE0 && b <= 0xEF) return Byte(b + 0x10);
  switch (b) {
    case 0xF0:
      return 0xA8;
    case 0xF1:
      return 0xB8;
    case 0xFB:
    case 0xFC:
      return 0xB9;
    case 0xFD:
      return 0x23;
    default:
      return NoEquiv;
  }
}

constexpr Byte SourceKoi8(Byte b) {
  if (b < 0x7F) return b;
  if (b >= 0xC0) return Koi8ToAnsi(b);
  switch (b) {
    case 0x96:
      return 0xB9;
    case 0x97:
      return 0x7E;
    case 0x98:
      return 0x3C;
    case 0x99:
      return 0x3E;
    case 0x9E:
      return 0x2A;
    case 0x9F:
      return 0x3A;
    case 0xA3:
      return 0xB8;
    case 0xB3:
      return 0xA8;
    case 0xBF:
      return 0xA9;
    default:
      return NoEquiv;
  }
}

constexpr Byte Source1251(Byte b) {
  if (b < 0x7F || b >= 0xC0) return b;
  switch (b) {
    case 0x82:
      return 0x2C;
    case 0x84:
    case 0x91:
    case 0x92:
    case 0x93:
    case 0x94:
    case 0xAB:
    case 0xBB:
      return 0x22;
    case 0x85:
      return 0x2E;
    case 0x89:
      return 0x25;
    case 0x8B:
      return 0x3C;
    case 0x96:
    case 0x97:
      return 0x2D;
    case 0x9B:
      return 0x3E;
    case 0xA4:
      return 0x23;
    case 0xA7:
      return 0x24;
    default:
      return NoEquiv;
  }
}

constexpr Byte SourceIskra(Byte b) {
  return b < 0x80 ? (b == 0x7F ? NoEquiv : b) : kIskraHigh[b - 0x80];
}

constexpr Byte SourceGost(Byte b) {
  // These four must be tested before the ASCII pass-through below, which would return them
  // unchanged.
  switch (b) {
    case 0x2F:
      return 0xFA;
    case 0x3A:
      return 0x25;
    case 0x3D:
      return 0xF9;
    case 0x5C:
      return 0xF8;
    default:
      break;
  }
  if (b < 0x7F) return b;
  if (b >= 0x80 && b <= 0xEF) return Byte(b + 0x10);
  return Source866(b);  // 0x7F and 0xF0..0xFF read as in code page 866
}

constexpr Byte SourceKoi7(Byte b) {
  if (b < 0x60) return b;
  // Setting the top bit moves 0x60..0x7F onto the KOI8-R capitals: 0x61 becomes 0xE1 and gives
  // 0xC0. Here 0x7F is a letter too.
  if (b < 0x80) return Koi8ToAnsi(Byte(b | 0x80));
  return NoEquiv;
}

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
    // kKoi8Order holds each position 0..31 once, so the search always finds a letter: 0xC0 has
    // position 0, found at i = 1, and gives 0xE1.
    for (Byte i = 0; i < 32; ++i) {
      if (kKoi8Order[i] == letter) return b >= 0xE0 ? Byte(0xC0 + i) : Byte(0xE0 + i);
    }
  }
  if (b == 0xA9) return 0xBF;
  if (b == 0xB9) return 0x96;
  return NoEquiv;
}

}  // namespace

void BuildCodeTables(WindowPort& window) {
  auto& src = AppState.SrcTable;
  auto& dst = AppState.DstTable;
  // Control bytes map to themselves, which ExportPass relies on when it looks for CR and LF in the
  // bytes before mapping.
  for (int b = 0x00; b < 0x20; ++b) {
    for (auto& table : dst) table[b] = Byte(b);
  }
  // The counter is an int because a Byte would wrap from 0xFF to 0 and the loop would never end.
  for (int value = 0x20; value <= 0xFF; ++value) {
    window.StepProgress();
    Byte b = Byte(value);
    dst[encAscii866][b] = Target866(b);
    dst[encKoi8R][b] = TargetKoi8(b);
    dst[encAnsi1251][b] = b;
    // Source tables have no entries for control bytes, so index 0 stands for byte 0x20.
    int i = value - 0x20;
    src[encAscii866][i] = Source866(b);
    src[encKoi8R][i] = SourceKoi8(b);
    src[encAnsi1251][i] = Source1251(b);
    src[encIskra1030][i] = SourceIskra(b);
    src[encGostSev][i] = SourceGost(b);
    src[encKoi7][i] = SourceKoi7(b);
  }
}

}  // namespace vemor
