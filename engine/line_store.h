// Compact storage for the lines of a preview list: one byte per character (Windows-1251)
// in fixed chunks, and one 64-bit end offset per line. Appending never moves stored text,
// so a list of millions of lines costs little more than its bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vemor {

class LineStore {
 public:
  void Clear();
  void Append(std::string_view line);
  // Line i of the batch is bytes[ends[i-1] .. ends[i]) (ends[-1] being 0).
  void AppendBatch(std::string_view bytes, std::span<const std::size_t> ends);

  std::size_t LineCount() const { return ends_.size(); }
  std::size_t LineLength(std::size_t index) const;
  // Copies out line index (at most maxBytes of it: a list shows only a line's start).
  std::string Line(std::size_t index, std::size_t maxBytes = SIZE_MAX) const;
  // Bytes held for text and line offsets, for memory figures.
  std::size_t MemoryUse() const;

 private:
  static constexpr std::size_t kChunk = 1 << 20;
  void AppendBytes(std::string_view bytes);
  std::uint64_t Begin(std::size_t index) const { return index == 0 ? 0 : ends_[index - 1]; }

  std::vector<std::unique_ptr<char[]>> chunks_;
  std::vector<std::uint64_t> ends_;
  std::uint64_t size_ = 0;
};

}  // namespace vemor
