#include "core/encoding/source_tables.h"

#include <array>
#include <cstdint>

namespace vemor {
namespace {

using Byte = std::uint8_t;

// Iskra-1030, source bytes 0x80..0xFF.
// clang-format off
constexpr std::array<Byte, 128> kIskraHigh = {
    0xD4, 0x7F, 0xC4, 0xD3, 0xCB, 0xD2, 0x7F, 0xCF, 0xC1, 0xDF, 0xD0, 0xCA, 0xC6, 0xDB, 0xC9, 0xC3,  // 8_
    0xF5, 0xF6, 0xED, 0xE5, 0xE0, 0xF7, 0xE2, 0xFC, 0xE8, 0xEE, 0xFE, 0xF1, 0xEC, 0xFD, 0x7F, 0xE7,  // 9_
    0xF4, 0x2C, 0xE4, 0xF3, 0xEB, 0xF2, 0x3A, 0xEF, 0xE1, 0xFF, 0xF0, 0xEA, 0xE6, 0xFB, 0xE9, 0xE3,  // A_
    0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F,  // B_
    0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F,  // C_
    0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F,  // D_
    0xF5, 0xF6, 0xED, 0xE5, 0xE0, 0xF7, 0xE2, 0xFC, 0xE8, 0xEE, 0xFE, 0xF1, 0xEC, 0xFD, 0x2E, 0xE7,  // E_
    0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F,  // F_
};
// clang-format on

constexpr Byte Koi8ToAnsi(Byte b) {
  Byte letter = kKoi8Order[b & 0x1F];
  return b >= 0xE0 ? Byte(0xC0 + letter) : Byte(0xE0 + letter);
}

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
    case 0xA8:  // Ё
    case 0xB8:  // ё
    case 0xB9:  // №
      return b;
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
  if (b < 0x80) return Koi8ToAnsi(Byte(b | 0x80));
  return NoEquiv;
}

constexpr SourceTableSet MakeSourceTables() {
  SourceTableSet tables{};
  for (int value = 0x20; value <= 0xFF; ++value) {
    Byte b = Byte(value);
    int i = value - 0x20;
    tables[encAscii866][i] = Source866(b);
    tables[encKoi8R][i] = SourceKoi8(b);
    tables[encAnsi1251][i] = Source1251(b);
    tables[encIskra1030][i] = SourceIskra(b);
    tables[encGostSev][i] = SourceGost(b);
    tables[encKoi7][i] = SourceKoi7(b);
  }
  return tables;
}

constexpr SourceTableSet kSourceTables = MakeSourceTables();

}  // namespace

const SourceTableSet& SourceTables() { return kSourceTables; }

std::string EncodeToSource(int enc, std::string_view ansi) {
  if (enc < 0 || static_cast<std::size_t>(enc) >= kSourceTables.size()) return {};
  // The byte to write for each Windows-1251 character, or -1 when the code lacks it.
  std::array<int, 256> inverse{};
  inverse.fill(-1);
  for (int b = 0; b < 0x20; ++b) inverse[b] = b;
  for (int b = 0xFF; b >= 0x20; --b) {
    Byte ansiByte = kSourceTables[enc][b - 0x20];
    if (ansiByte == NoEquiv) continue;
    int& slot = inverse[ansiByte];
    if (slot == ansiByte) continue;  // the byte itself wins
    if (b == ansiByte || b >= 0x80 || slot < 0x80) slot = b;
  }
  // Latin look-alikes of Cyrillic capitals, by alphabet position (0 where there is none).
  constexpr std::array<char, 32> kLookAlike = {'A', 0,   'B', 0,   0, 'E', 0,   0,   0, 0, 'K',
                                               0,   'M', 'H', 'O', 0, 'P', 'C', 'T', 0, 0, 'X'};
  auto capital = [](Byte c) { return c >= 0xC0 && c <= 0xDF; };
  const EncodingInfo& info = InfoOf(Encoding(enc));
  std::string out;
  out.reserve(ansi.size());
  for (char ch : ansi) {
    Byte c = static_cast<Byte>(ch);
    if (info.caseless) {
      if (c >= 0xE0) c = Byte(c - 0x20);
      if (c >= 'a' && c <= 'z') c = Byte(c - 0x20);
      if (c == 0xB8) c = 0xA8;
    }
    if (inverse[c] < 0 && (c == 0xA8 || c == 0xB8)) c = c == 0xA8 ? 0xC5 : 0xE5;
    if (inverse[c] < 0 && info.latinLookAlikes && capital(c)) {
      char latin = kLookAlike[c - 0xC0];
      c = latin != 0 ? Byte(latin) : Byte(c + 0x20);
    }
    if (inverse[c] >= 0) out.push_back(static_cast<char>(inverse[c]));
  }
  return out;
}

}  // namespace vemor
