// Random texts rich in what the cleaning changes: CR/LF runs, tabs, control codes and
// bytes without an equivalent, among letters of every code's upper half and ASCII.
#pragma once

#include <cstddef>
#include <random>
#include <string>

namespace vemor::test {

inline std::string RandomText(std::mt19937& random, std::size_t size) {
  static const char kSpecials[] = {'\r', '\n', '\t', '\r', '\n', 0x00, 0x1B, 0x7F, 0x0C};
  std::string text(size, ' ');
  for (char& c : text) {
    const unsigned kind = random() % 20;
    if (kind < 3) {
      c = kSpecials[random() % sizeof kSpecials];
    } else if (kind < 4) {
      c = static_cast<char>(random() % 256);
    } else if (kind < 12) {
      c = static_cast<char>(0x80 + random() % 0x80);
    } else {
      c = static_cast<char>(0x20 + random() % 0x5F);
    }
  }
  return text;
}

}  // namespace vemor::test
