// Writes the guess's symbol of every code point, U+0000..U+10FFFF, one byte each, to
// standard output: trainer_symbols_test.py checks the trainers' symbols against it.
#include <cstdio>

#include "core/detect/scoring.h"

int main() {
  for (char32_t c = 0; c <= 0x10FFFF; ++c) {
    if (std::putchar(vemor::guess::SymbolOfChar(c)) == EOF) return 1;
  }
  return std::fflush(stdout) == 0 ? 0 : 1;
}
