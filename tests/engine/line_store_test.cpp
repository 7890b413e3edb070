// The list storage: lines read back as stored across its text and line-end chunks.
#include "line_store.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vemor {
namespace {

std::string LineText(std::size_t i) {
  return std::string(i % 7, static_cast<char>('a' + i % 26)) + std::to_string(i);
}

// Enough lines to fill more than one chunk of line ends (262144 to a chunk) and text that
// crosses several 2 MiB text chunks, with a long line astride a chunk end.
TEST(LineStoreTest, BatchesAndSingleLinesReadBackAcrossChunks) {
  LineStore store;
  std::vector<std::string> want;
  std::string bytes;
  std::vector<std::size_t> ends;
  for (std::size_t i = 0; i < 600000; ++i) {
    want.push_back(i == 300000 ? std::string(3 << 20, 'L') : LineText(i));
    const bool single = i % 1000 == 999;  // a single line between batches
    if (!single) {
      bytes += want.back();
      ends.push_back(bytes.size());
    }
    if (single || ends.size() == 5000 || i == 300000) {
      store.AppendBatch(bytes, ends);
      bytes.clear();
      ends.clear();
    }
    if (single) store.Append(want.back());
  }
  store.AppendBatch(bytes, ends);
  store.AppendBatch("", {});
  store.Append("");
  want.emplace_back();

  ASSERT_EQ(store.LineCount(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) {
    ASSERT_EQ(store.LineLength(i), want[i].size()) << i;
    if (i % 997 == 0 || (i >= 299990 && i <= 300010) || i + 3 >= want.size()) {
      ASSERT_EQ(store.Line(i), want[i]) << i;
    }
  }
  EXPECT_EQ(store.Line(300000, 10), std::string(10, 'L'));
  EXPECT_GE(store.MemoryUse(), std::size_t{3} << 20);

  store.Clear();
  EXPECT_EQ(store.LineCount(), 0u);
  store.Append("again");
  EXPECT_EQ(store.Line(0), "again");
}

}  // namespace
}  // namespace vemor
