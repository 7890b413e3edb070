// The inner loops of the two passes: finding the next line-break (or tab) byte in a block
// and mapping a run of bytes through a 256-entry table. The vector kernels
// (core/simd/byte_kernels.h) do the work, on the processor's widest vectors; the plain
// loops here are what they are checked against.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "core/simd/byte_kernels.h"

namespace vemor {

using ByteTable = std::array<std::uint8_t, 256>;
using ByteSet = std::array<bool, 256>;

// The first byte in [p, end) equal to a, b or c, or end: a byte at a time.
inline const char* FindAnyOfPlain(const char* p, const char* end, char a, char b, char c) {
  while (p != end && *p != a && *p != b && *p != c) ++p;
  return p;
}

// The same, a vector at a time.
inline const char* FindAnyOf(const char* p, const char* end, char a, char b, char c) {
  return p + kernels::FindAnyOf(p, static_cast<std::size_t>(end - p), a, b, c);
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
// 0x40, 0xE0..0xEF gain 0x10; ASCII stays). A vector of bytes within the three largest
// such blocks is mapped by adding; one that strays outside them is looked up in the
// table, sixteen entries at a time.
class ByteMap {
 public:
  // counted: the byte values whose mapping is counted (bytes replaced, say); they always
  // take the table. Counting costs time: a map that counts nothing does not count.
  explicit ByteMap(const ByteTable& table, const ByteSet& counted = {});

  // Maps n bytes (in and out may be the same); returns how many of them were counted values.
  std::size_t Map(const char* in, char* out, std::size_t n) const {
    return allCounted_ ? MapByTable(in, out, n) : kernels::MapBytes(Mapping(), in, out, n);
  }
  // Maps the bytes at in up to the first equal to a, b or c, and returns its index (n if
  // none); counted grows by the counted values among them. out lies apart from in and has
  // room for n bytes, past the index too.
  std::size_t MapUntilAnyOf(const char* in, char* out, std::size_t n, char a, char b, char c,
                            std::size_t& counted) const {
    if (!allCounted_) return kernels::MapUntilAnyOf(Mapping(), in, out, n, a, b, c, counted);
    const auto k = static_cast<std::size_t>(FindAnyOfPlain(in, in + n, a, b, c) - in);
    counted += MapByTable(in, out, k);
    return k;
  }
  // The same as Map through the table alone, a byte at a time.
  std::size_t MapByTable(const char* in, char* out, std::size_t n) const;
  bool IsIdentity() const { return identity_; }
  // Every value is counted: the kernels, which leave the blocks uncounted, cannot map it.
  bool AllCounted() const { return allCounted_; }

  // What the kernels need of the map (which outlives it).
  kernels::ByteMapping Mapping() const {
    return {table_.data(), counting_ ? counted_.data() : nullptr, blocks_};
  }

 private:
  ByteTable table_;
  ByteSet counted_;
  bool counting_;  // some value is counted
  std::array<kernels::ShiftBlock, 3> blocks_{};
  bool identity_ = true;
  bool allCounted_ = false;  // no block is free of counted values
};

}  // namespace vemor
