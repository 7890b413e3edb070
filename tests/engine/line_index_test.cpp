// The line index across the seams of its chunks, and where it stops holding more.
#include "core/text/line_index.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace vemor {
namespace {

TEST(LineIndex, StartsAndLimitsAcrossChunks) {
  // Chunks of 4 starts, and at most 4 chunks: 16 lines.
  LineIndex index(/*chunkBits=*/2);
  for (std::uint64_t line = 0; line < 16; ++line) index.Add(line * 10);
  index.SetTextEnd(157);
  ASSERT_EQ(index.Count(), 16U);
  for (std::size_t line = 0; line < 16; ++line) {
    EXPECT_EQ(index.Start(line), line * 10) << line;
    EXPECT_EQ(index.Limit(line), line == 15 ? 157 : line * 10 + 10) << line;
  }
  EXPECT_EQ(index.MemoryUse(), 16 * sizeof(std::uint64_t));
  EXPECT_THROW(index.Add(160), std::length_error);
  EXPECT_EQ(index.Count(), 16U);
}

}  // namespace
}  // namespace vemor
