// The six source tables as plain data, with no window and no program state: source byte
// 0x20..0xFF to Windows-1251, NoEquiv marking a byte that has no equivalent. Bytes below
// 0x20 are not in the tables; they read as themselves in every code.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/encoding/encodings.h"

namespace vemor {

using SourceTableSet = std::array<SourceTable, kWindowSourceCount>;

// Alphabet position (а = 0 .. я = 31) of the letter at KOI8-R 0xC0 + i (small letters);
// the capitals at 0xE0 + i follow the same order.
inline constexpr std::array<std::uint8_t, 32> kKoi8Order = {
    30, 0,  1,  22, 4,  5,  20, 3, 21, 8,  9, 10, 11, 12, 13, 14,
    15, 31, 16, 17, 18, 19, 6,  2, 28, 27, 7, 24, 29, 25, 23, 26};

// The tables of the six source encodings, indexed by Encoding.
const SourceTableSet& SourceTables();

// The Windows-1251 byte that source byte b reads as in encoding enc.
inline std::uint8_t SourceToAnsi(const SourceTableSet& tables, int enc, std::uint8_t b) {
  return b < 0x20 ? b : tables[enc][b - 0x20];
}

// Writes a Windows-1251 text as a text in source code enc would carry it, for making test
// texts: each character becomes a byte that the code's table reads back as that
// character (the same byte when the table keeps it, else the lowest such byte from 0x80
// up, else the lowest). What the code lacks: KOI-7 has capitals only, so the whole text
// goes into capitals; Ё and ё become Е and е where the code has no Ё; Iskra-1030 writes
// the Cyrillic capitals it lacks as their Latin look-alikes (А В Е М Н О С Х) or, failing
// that, as small letters; anything still missing (Ш Щ Ъ in Iskra-1030, the colon,
// solidus, equals sign and reverse solidus in GOST, and the like) is left out. A code
// that is none of the window's sources writes nothing.
std::string EncodeToSource(int enc, std::string_view ansi);

}  // namespace vemor
