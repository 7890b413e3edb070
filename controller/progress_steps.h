// The window's progress bar during a pass: one step for every hundredth of the input's size
// when opened, counted exactly as a byte-by-byte count would; bytes past that size leave
// the bar where it is, full, and inputs under 100 bytes never move it.
#pragma once

#include <algorithm>
#include <cstdint>

namespace vemor {

class ProgressSteps {
 public:
  explicit ProgressSteps(std::int64_t size) : size_(size), stepBytes_(size / 100) {}

  // The steps to take now that bytesRead bytes of the input have been read.
  std::int64_t Advance(std::uint64_t bytesRead) {
    if (stepBytes_ <= 0) return 0;
    const std::int64_t counted =
        std::min(static_cast<std::int64_t>(std::min<std::uint64_t>(bytesRead, INT64_MAX)), size_);
    const std::int64_t total = count_ + (counted - counted_);
    counted_ = counted;
    count_ = total % stepBytes_;
    return total / stepBytes_;
  }

 private:
  std::int64_t size_;
  std::int64_t stepBytes_;
  std::int64_t counted_ = 0;  // bytes counted so far
  std::int64_t count_ = 0;    // bytes counted since the last step
};

}  // namespace vemor
