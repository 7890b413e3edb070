// The fuzzers' check: a failed condition is printed with its file and line, and aborts the
// run, which keeps the input that caused it.
#pragma once

#include <cstdio>
#include <cstdlib>

namespace vemor::fuzz {

[[noreturn]] inline void Fail(const char* what, const char* file, int line) {
  (void)std::fprintf(stderr, "%s:%d: %s\n", file, line, what);
  std::abort();
}

}  // namespace vemor::fuzz

#define CHECK(cond)                                              \
  do {                                                           \
    if (!(cond)) ::vemor::fuzz::Fail(#cond, __FILE__, __LINE__); \
  } while (false)
