#include "line_index.h"

#include <stdexcept>

namespace vemor {

LineIndex::LineIndex() : chunks_(new std::unique_ptr<std::uint64_t[]>[kChunks]) {}
LineIndex::~LineIndex() = default;

void LineIndex::Add(std::uint64_t start) {
  const std::size_t line = count_.load(std::memory_order_relaxed);
  const std::size_t chunk = line >> kChunkBits;
  if (chunk >= kChunks) throw std::length_error("too many lines");
  // new[] without an initialiser leaves the pages untouched until a start is stored.
  if (!chunks_[chunk]) chunks_[chunk].reset(new std::uint64_t[kPerChunk]);
  chunks_[chunk][line & (kPerChunk - 1)] = start;
  count_.store(line + 1, std::memory_order_release);
}

std::size_t LineIndex::MemoryUse() const {
  return (Count() + kPerChunk - 1) / kPerChunk * kPerChunk * sizeof(std::uint64_t);
}

}  // namespace vemor
