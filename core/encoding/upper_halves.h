// The upper halves (bytes 0x80..0xFF) of the one-byte codes that glibc iconv knows, as it
// reads them: the data behind the registry's rows (encodings.h), kept in characters.cpp.
// The lower halves are ASCII. Windows-1251's characters are Cp1251ToUnicode's, and the
// window's rarer codes, which iconv does not know, have no table but the window's.
#pragma once

#include <array>

namespace vemor {

// A byte's character from 0x80 up; 0 where the byte stands for none.
using UpperHalf = std::array<char16_t, 128>;

extern const UpperHalf kCp866High;
extern const UpperHalf kKoi8RHigh;
extern const UpperHalf kCp1125High;
extern const UpperHalf kIbm855High;
extern const UpperHalf kIso88595High;
extern const UpperHalf kKoi8UHigh;
extern const UpperHalf kMacCyrillicHigh;
extern const UpperHalf kCp1252High;
extern const UpperHalf kCp1250High;
extern const UpperHalf kLatin2High;
extern const UpperHalf kLatin1High;

}  // namespace vemor
