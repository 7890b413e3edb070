/*
 * Splits a name that holds control characters into alternating runs of control and other bytes and
 * quotes each run in its own shell style, so the joined pieces read back as one word.
 */
#include "quoting.h"

#include <algorithm>
#include <cstdio>

namespace vemor::cli {
namespace {

// Without the cast, bytes from 0x80 up would be negative where char is signed and count as control
// characters.
bool IsControl(char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; }

// A control character in $'...': the C escape where there is one, else three octal digits.
std::string Escaped(char c) {
  switch (c) {
    case '\a':
      return "\\a";
    case '\b':
      return "\\b";
    case '\t':
      return "\\t";
    case '\n':
      return "\\n";
    case '\v':
      return "\\v";
    case '\f':
      return "\\f";
    case '\r':
      return "\\r";
    default:
      break;
  }
  // A backslash, three digits and the closing zero: 0x1B gives \033.
  char octal[5];
  (void)std::snprintf(octal, sizeof octal, "\\%03o", static_cast<unsigned char>(c));
  return octal;
}

}  // namespace

std::string QuoteName(std::string_view name) {
  if (std::none_of(name.begin(), name.end(), IsControl)) return std::string(name);
  std::string quoted;
  std::size_t i = 0;
  while (i < name.size()) {
    if (IsControl(name[i])) {
      quoted += "$'";
      for (; i < name.size() && IsControl(name[i]); ++i) quoted += Escaped(name[i]);
      quoted += '\'';
    } else {
      quoted += '\'';
      for (; i < name.size() && !IsControl(name[i]); ++i) {
        // A single quote cannot stand inside '...', so it closes the quotes, adds \' and opens
        // them again.
        quoted += name[i] == '\'' ? std::string("'\\''") : std::string(1, name[i]);
      }
      quoted += '\'';
    }
  }
  return quoted;
}

}  // namespace vemor::cli
