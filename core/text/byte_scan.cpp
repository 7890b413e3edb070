#include "core/text/byte_scan.h"

#include <algorithm>

namespace vemor {

ByteMap::ByteMap(const ByteTable& table, const ByteSet& counted)
    : table_(table),
      counted_(counted),
      counting_(std::find(counted.begin(), counted.end(), true) != counted.end()) {
  // The maximal runs of byte values whose image is the value plus one constant; a counted
  // value stands alone, so that it is never in a block.
  std::array<kernels::ShiftBlock, 256> runs{};
  std::size_t count = 0;
  for (int b = 0; b < 256; ++b) {
    const auto add = static_cast<std::uint8_t>(table[b] - b);
    identity_ = identity_ && add == 0 && !counted[b];
    if (b > 0 && runs[count - 1].add == add && !counted[b] && !counted[b - 1]) {
      ++runs[count - 1].reach;
    } else {
      runs[count++] = kernels::ShiftBlock{static_cast<std::uint8_t>(b), 0, add};
    }
  }
  // A counted value is left to the table.
  count = static_cast<std::size_t>(
      std::remove_if(runs.begin(), runs.begin() + static_cast<std::ptrdiff_t>(count),
                     [&](const kernels::ShiftBlock& run) { return counted[run.first]; }) -
      runs.begin());
  if (count == 0) {  // every value counted: the plain loops take it all
    allCounted_ = true;
    return;
  }
  // The longest first; among equals the lowest, as the runs were found. Only the first
  // few are kept.
  const std::size_t kept = std::min(count, blocks_.size());
  std::partial_sort(runs.begin(), runs.begin() + static_cast<std::ptrdiff_t>(kept),
                    runs.begin() + static_cast<std::ptrdiff_t>(count),
                    [](const kernels::ShiftBlock& x, const kernels::ShiftBlock& y) {
                      return x.reach != y.reach ? x.reach > y.reach : x.first < y.first;
                    });
  // With fewer than three runs the first one repeats; a repeated block changes nothing.
  for (std::size_t i = 0; i < blocks_.size(); ++i) blocks_[i] = runs[i < count ? i : 0];
}

std::size_t ByteMap::MapByTable(const char* in, char* out, std::size_t n) const {
  std::size_t counted = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const auto byte = static_cast<std::uint8_t>(in[i]);
    counted += counting_ && counted_[byte] ? 1 : 0;
    out[i] = static_cast<char>(table_[byte]);
  }
  return counted;
}

}  // namespace vemor
