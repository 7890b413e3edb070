/*
 * Stores all lines as one run of bytes without separators, cut into fixed chunks, beside a table
 * of the offset where each line ends. A line begins where the one before it ends, so two table
 * entries are enough to find it. Indexes are not checked against the line count; callers must keep
 * them below it.
 */
#include "line_store.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

namespace vemor {

LineStore::Chunk LineStore::NewChunk(bool large) {
  void* chunk = std::aligned_alloc(kChunk, kChunk);
  if (chunk == nullptr) throw std::bad_alloc();
#ifdef MADV_HUGEPAGE
  if (large) ::madvise(chunk, kChunk, MADV_HUGEPAGE);  // only advice: small pages work too
#endif
  return Chunk(static_cast<char*>(chunk));
}

void LineStore::FreeChunk::operator()(char* chunk) const { std::free(chunk); }

void LineStore::Clear() {
  chunks_.clear();
  endChunks_.clear();
  lines_ = 0;
  size_ = 0;
}

void LineStore::AppendBytes(std::string_view bytes) {
  while (!bytes.empty()) {
    std::size_t offset = size_ % kChunk;
    if (offset == 0 && size_ / kChunk == chunks_.size()) {
      chunks_.push_back(NewChunk(!chunks_.empty()));
    }
    std::size_t n = std::min(bytes.size(), kChunk - offset);
    std::memcpy(chunks_[size_ / kChunk].get() + offset, bytes.data(), n);
    size_ += n;
    bytes.remove_prefix(n);
  }
}

void LineStore::AppendEnd(std::uint64_t end) {
  if (lines_ % kEndsPerChunk == 0 && lines_ / kEndsPerChunk == endChunks_.size()) {
    endChunks_.push_back(NewChunk(!endChunks_.empty()));
  }
  reinterpret_cast<std::uint64_t*>(
      endChunks_[lines_ / kEndsPerChunk].get())[lines_ % kEndsPerChunk] = end;
  ++lines_;
}

void LineStore::Append(std::string_view line) {
  AppendBytes(line);
  AppendEnd(size_);
}

void LineStore::AppendBatch(std::string_view bytes, std::span<const std::size_t> ends) {
  // Taken before AppendBytes moves size_, because the batch counts its ends from its own start.
  // With size_ 100, ends 3, 3, 8 are stored as 103, 103, 108, the middle line being empty.
  std::uint64_t base = size_;
  std::size_t used = ends.empty() ? 0 : ends.back();
  AppendBytes(bytes.substr(0, used));
  for (std::size_t end : ends) AppendEnd(base + end);
}

std::size_t LineStore::LineLength(std::size_t index) const {
  return static_cast<std::size_t>(End(index) - Begin(index));
}

std::string LineStore::Line(std::size_t index, std::size_t maxBytes) const {
  std::uint64_t pos = Begin(index);
  std::size_t length = std::min(LineLength(index), maxBytes);
  std::string line(length, '\0');
  std::size_t done = 0;
  // A line may cross chunks: 25 bytes starting 10 before a boundary are copied as 10, then 15.
  while (done < length) {
    std::size_t offset = static_cast<std::size_t>(pos % kChunk);
    std::size_t n = std::min(length - done, kChunk - offset);
    std::memcpy(line.data() + done, chunks_[pos / kChunk].get() + offset, n);
    done += n;
    pos += n;
  }
  return line;
}

std::size_t LineStore::MemoryUse() const { return (chunks_.size() + endChunks_.size()) * kChunk; }

}  // namespace vemor
