// Windows-1251, the byte form of every list line: conversion from UTF-8 (program texts,
// native file names, system messages) and the Unicode character of each byte.
#pragma once

#include <string>
#include <string_view>

namespace vemor {

// Unicode code point of a Windows-1251 byte; the one unassigned byte (0x98) gives U+FFFD.
char32_t Cp1251ToUnicode(unsigned char byte);

// Converts UTF-8 text to Windows-1251. Characters that Windows-1251 lacks, and bytes that
// are not valid UTF-8, become '?'.
std::string Utf8ToCp1251(std::string_view utf8);

// A native file name as a list shows it: a UTF-8 name converted, and a name that is not
// UTF-8 (an old archive's Windows-1251 name, say) taken as the Windows-1251 it most
// likely is, byte for byte.
std::string NameToCp1251(std::string_view name);

}  // namespace vemor
