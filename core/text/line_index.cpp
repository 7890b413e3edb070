#include "core/text/line_index.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdlib>
#include <new>
#include <stdexcept>

namespace vemor {

LineIndex::LineIndex(unsigned chunkBits)
    : chunkBits_(chunkBits),
      perChunk_(std::size_t{1} << chunkBits),
      maxChunks_(std::size_t{1} << std::min(chunkBits, kMaxChunkCountBits)),
      fill_(perChunk_) {
  chunks_.reset(static_cast<std::uint64_t**>(std::calloc(maxChunks_, sizeof(std::uint64_t*))));
  if (!chunks_) throw std::bad_alloc();
}

LineIndex::~LineIndex() {
  for (std::size_t i = 0; i < chunkCount_; ++i) Free()(chunks_[i]);
}

void LineIndex::Free::operator()(void* memory) const { std::free(memory); }

// Chunks are aligned to 2 MiB so that the system can back them with large pages: an index
// of millions of lines then costs a few page faults, not thousands. The first chunk keeps
// small pages, so that a short text's index takes only the memory it touches.
void LineIndex::NextChunk() {
  if (chunkCount_ == maxChunks_) throw std::length_error("too many lines");
  constexpr std::size_t kLargePage = std::size_t{2} << 20;
  const std::size_t bytes = perChunk_ * sizeof(std::uint64_t);
  // A small chunk is aligned to its size, which the alignment must divide.
  void* memory = std::aligned_alloc(std::min(kLargePage, bytes), bytes);
  if (memory == nullptr) throw std::bad_alloc();
#ifdef MADV_HUGEPAGE
  if (chunkCount_ > 0 && bytes >= kLargePage) ::madvise(memory, bytes, MADV_HUGEPAGE);  // advice
#endif
  chunks_[chunkCount_] = static_cast<std::uint64_t*>(memory);
  current_ = chunks_[chunkCount_];
  ++chunkCount_;
  fill_ = 0;
}

std::size_t LineIndex::MemoryUse() const { return chunkCount_ * perChunk_ * sizeof(std::uint64_t); }

}  // namespace vemor
