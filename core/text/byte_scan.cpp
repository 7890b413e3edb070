#include "core/text/byte_scan.h"

#include <algorithm>

namespace vemor {

ByteMap::ByteMap(const ByteTable& table, const ByteSet& counted)
    : table_(table),
      counted_(counted),
      counting_(std::find(counted.begin(), counted.end(), true) != counted.end()) {
  // The maximal runs of byte values whose image is the value plus one constant; a counted
  // value stands alone, so that it is never in a block.
  std::array<Block, 256> runs{};
  std::size_t count = 0;
  for (int b = 0; b < 256; ++b) {
    const auto add = static_cast<std::uint8_t>(table[b] - b);
    identity_ = identity_ && add == 0 && !counted[b];
    if (b > 0 && runs[count - 1].add == add && !counted[b] && !counted[b - 1]) {
      ++runs[count - 1].reach;
    } else {
      runs[count++] = Block{static_cast<std::uint8_t>(b), 0, add};
    }
  }
  // The longest first; among equals the lowest, as the runs were found. Only the first
  // few are kept.
  const std::size_t kept = std::min(count, blocks_.size());
  std::partial_sort(runs.begin(), runs.begin() + static_cast<std::ptrdiff_t>(kept),
                    runs.begin() + static_cast<std::ptrdiff_t>(count),
                    [](const Block& x, const Block& y) {
                      return x.reach != y.reach ? x.reach > y.reach : x.first < y.first;
                    });
  // With fewer than three runs the first one repeats; a repeated block changes nothing.
  for (std::size_t i = 0; i < blocks_.size(); ++i) blocks_[i] = runs[i < count ? i : 0];
}

void ByteMap::TableOnly(const char* in, char* out, std::size_t n) const {
  for (std::size_t i = 0; i < n; ++i) {
    out[i] = static_cast<char>(table_[static_cast<std::uint8_t>(in[i])]);
  }
}

std::size_t ByteMap::Counted(const char* in, std::size_t n) const {
  std::size_t counted = 0;
  for (std::size_t i = 0; i < n; ++i) counted += counted_[static_cast<std::uint8_t>(in[i])] ? 1 : 0;
  return counted;
}

std::size_t ByteMap::MapByTable(const char* in, char* out, std::size_t n) const {
  const std::size_t counted = counting_ ? Counted(in, n) : 0;
  TableOnly(in, out, n);
  return counted;
}

std::size_t ByteMap::Map(const char* in, char* out, std::size_t n) const {
  return counting_ ? MapBlocks<true>(in, out, n) : MapBlocks<false>(in, out, n);
}

template <bool kCount>
std::size_t ByteMap::MapBlocks(const char* in, char* out, std::size_t n) const {
  std::size_t i = 0;
  std::size_t counted = 0;
#if defined(__SSE2__)
  __m128i first[3];
  __m128i reach[3];
  __m128i add[3];
  for (int k = 0; k < 3; ++k) {
    first[k] = _mm_set1_epi8(static_cast<char>(blocks_[k].first));
    reach[k] = _mm_set1_epi8(static_cast<char>(blocks_[k].reach));
    add[k] = _mm_set1_epi8(static_cast<char>(blocks_[k].add));
  }
  const __m128i zero = _mm_setzero_si128();
  // The sixteen bytes at i.
  const auto group = [&](std::size_t at) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + at));
    __m128i covered = zero;
    __m128i delta = zero;
    for (int k = 0; k < 3; ++k) {
      // v - first <= reach, unsigned: the saturated difference is zero.
      const __m128i offset = _mm_sub_epi8(v, first[k]);
      const __m128i inside = _mm_cmpeq_epi8(_mm_subs_epu8(offset, reach[k]), zero);
      covered = _mm_or_si128(covered, inside);
      delta = _mm_or_si128(delta, _mm_and_si128(inside, add[k]));
    }
    const int inBlocks = _mm_movemask_epi8(covered);
    if (inBlocks == 0xFFFF) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + at), _mm_add_epi8(v, delta));
    } else {
      if constexpr (kCount) {
        // A counted byte is never in a block: only the bytes outside them are looked at,
        // before the mapping, which may write over them (in == out).
        for (unsigned rest = ~static_cast<unsigned>(inBlocks) & 0xFFFF; rest != 0;
             rest &= rest - 1) {
          counted += counted_[static_cast<std::uint8_t>(in[at + __builtin_ctz(rest)])] ? 1 : 0;
        }
      }
      TableOnly(in + at, out + at, 16);
    }
  };
  for (; i + 16 <= n; i += 16) group(i);
  // Mapped into another place, a short tail is mapped as the last sixteen bytes, which
  // overlap bytes mapped already and give them again (lines of text mostly end in one).
  if constexpr (!kCount) {
    if (i < n && n >= 16 && (in + n <= out || out + n <= in)) {
      group(n - 16);
      i = n;
    }
  }
#endif
  if constexpr (kCount) counted += Counted(in + i, n - i);
  TableOnly(in + i, out + i, n - i);
  return counted;
}

}  // namespace vemor
