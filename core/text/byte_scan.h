// The inner loops of the two passes: finding the next line-break (or tab) byte in a block
// and mapping a run of bytes through a 256-entry table. SSE2, which every x86-64 has,
// scans 16 bytes at a time; other machines use the plain loops below.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vemor {

using ByteTable = std::array<std::uint8_t, 256>;
using ByteSet = std::array<bool, 256>;

// The first byte in [p, end) equal to a, b or c, or end: a byte at a time.
inline const char* FindAnyOfPlain(const char* p, const char* end, char a, char b, char c) {
  while (p != end && *p != a && *p != b && *p != c) ++p;
  return p;
}

// The same, 16 bytes at a time where the machine can.
inline const char* FindAnyOf(const char* p, const char* end, char a, char b, char c) {
#if defined(__SSE2__)
  const __m128i va = _mm_set1_epi8(a);
  const __m128i vb = _mm_set1_epi8(b);
  const __m128i vc = _mm_set1_epi8(c);
  while (end - p >= 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i hit = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, va), _mm_cmpeq_epi8(v, vb)),
                                     _mm_cmpeq_epi8(v, vc));
    if (const int mask = _mm_movemask_epi8(hit); mask != 0) return p + __builtin_ctz(mask);
    p += 16;
  }
#endif
  return FindAnyOfPlain(p, end, a, b, c);
}

// The first CR or LF in [p, end), or end.
inline const char* FindBreak(const char* p, const char* end) {
  return FindAnyOf(p, end, '\r', '\n', '\n');
}

// The first byte in [p, end) that is neither CR nor LF, or end. Runs of breaks are short.
inline const char* SkipBreaks(const char* p, const char* end) {
  while (p != end && (*p == '\r' || *p == '\n')) ++p;
  return p;
}

// A 256-entry byte table with a fast path for text: code pages place their letters in
// blocks where the mapping only adds a constant (Cyrillic in 866 to 1251: 0x80..0xAF gain
// 0x40, 0xE0..0xEF gain 0x10; ASCII stays). The three largest such blocks are mapped 16
// bytes at a time; a group of 16 that strays outside them takes the table.
class ByteMap {
 public:
  // counted: the byte values whose mapping is counted (bytes replaced, say); they always
  // take the table. Counting costs time: a map that counts nothing does not count.
  explicit ByteMap(const ByteTable& table, const ByteSet& counted = {});

  // Maps n bytes (in and out may be the same); returns how many of them were counted values.
  std::size_t Map(const char* in, char* out, std::size_t n) const;
  // The same through the table alone, a byte at a time.
  std::size_t MapByTable(const char* in, char* out, std::size_t n) const;
  bool IsIdentity() const { return identity_; }

 private:
  void TableOnly(const char* in, char* out, std::size_t n) const;
  std::size_t Counted(const char* in, std::size_t n) const;
  template <bool kCount>
  std::size_t MapBlocks(const char* in, char* out, std::size_t n) const;

  struct Block {
    std::uint8_t first = 0;
    std::uint8_t reach = 0;  // the block is first .. first + reach
    std::uint8_t add = 0;
  };
  ByteTable table_;
  ByteSet counted_;
  bool counting_;  // some value is counted
  std::array<Block, 3> blocks_{};
  bool identity_ = true;
};

}  // namespace vemor
