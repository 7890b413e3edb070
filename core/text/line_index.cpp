#include "core/text/line_index.h"

#include <sys/mman.h>

#include <cstdlib>
#include <new>
#include <stdexcept>

namespace vemor {

LineIndex::LineIndex() : chunks_(new Chunk[kChunks]) {}
LineIndex::~LineIndex() = default;

void LineIndex::FreeChunk::operator()(std::uint64_t* chunk) const { std::free(chunk); }

// Chunks are aligned to 2 MiB so that the system can back them with large pages: an index
// of millions of lines then costs a few page faults, not thousands. The first chunk keeps
// small pages, so that a short text's index takes only the memory it touches.
void LineIndex::NextChunk() {
  if (chunkCount_ == kChunks) throw std::length_error("too many lines");
  constexpr std::size_t kBytes = kPerChunk * sizeof(std::uint64_t);
  constexpr std::size_t kLargePage = std::size_t{2} << 20;
  void* memory = std::aligned_alloc(kLargePage, kBytes);
  if (memory == nullptr) throw std::bad_alloc();
#ifdef MADV_HUGEPAGE
  if (chunkCount_ > 0) ::madvise(memory, kBytes, MADV_HUGEPAGE);  // advice only
#endif
  chunks_[chunkCount_].reset(static_cast<std::uint64_t*>(memory));
  current_ = chunks_[chunkCount_].get();
  ++chunkCount_;
  fill_ = 0;
}

std::size_t LineIndex::MemoryUse() const { return chunkCount_ * kPerChunk * sizeof(std::uint64_t); }

}  // namespace vemor
