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

// The first byte in [p, end) equal to a, b or c, or end.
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
  while (p != end && *p != a && *p != b && *p != c) ++p;
  return p;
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

// out[i] = table[in[i]] for n bytes; in and out may be the same buffer.
inline void MapBytes(const ByteTable& table, const char* in, char* out, std::size_t n) {
  std::size_t i = 0;
  // Eight lookups per round, gathered into one 64-bit store.
  for (; i + 8 <= n; i += 8) {
    std::uint64_t word;
    std::memcpy(&word, in + i, 8);
    std::uint64_t mapped = 0;
    for (int k = 0; k < 8; ++k) {
      mapped |= std::uint64_t{table[(word >> (8 * k)) & 0xFF]} << (8 * k);
    }
    std::memcpy(out + i, &mapped, 8);
  }
  for (; i < n; ++i) out[i] = static_cast<char>(table[static_cast<std::uint8_t>(in[i])]);
}

inline bool IsIdentity(const ByteTable& table) {
  for (int b = 0; b < 256; ++b) {
    if (table[b] != b) return false;
  }
  return true;
}

}  // namespace vemor
