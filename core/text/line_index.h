// Where the lines of a text file start, as the pass that writes the file records them.
// The import writes the work file with one CR LF between lines, and the export maps the
// work file byte for byte, so one index serves the work file and the target alike: line i
// runs from Start(i) up to the first CR or LF before Limit(i), the next line's start (the
// end of the text for the last line).
//
// The pass thread appends while the window's thread reads lines already announced: the
// starts live in chunks that never move, and the count is published with release order.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace vemor {

class LineIndex {
 public:
  // chunkBits: each chunk holds 2^chunkBits starts, and an index up to 2^chunkBits chunks,
  // at most 2^16. The default suits any file; tests of short texts take small chunks,
  // which cost less to make and free.
  explicit LineIndex(unsigned chunkBits = kDefaultChunkBits);
  ~LineIndex();
  LineIndex(const LineIndex&) = delete;
  LineIndex& operator=(const LineIndex&) = delete;

  // Appends the start of the next line. Throws std::bad_alloc when memory runs out, or
  // std::length_error past the most lines an index holds.
  void Add(std::uint64_t start) {
    if (fill_ == perChunk_) NextChunk();
    current_[fill_++] = start;
    count_.store(count_.load(std::memory_order_relaxed) + 1, std::memory_order_release);
  }
  // The end of the last line's text; set once the pass has written it.
  void SetTextEnd(std::uint64_t end) { textEnd_.store(end, std::memory_order_release); }

  std::size_t Count() const { return count_.load(std::memory_order_acquire); }
  std::uint64_t Start(std::size_t line) const { return Slot(line); }
  // Where line's bytes end at the latest: the next line's start, or for the last line
  // the end of the text.
  std::uint64_t Limit(std::size_t line) const {
    return line + 1 < Count() ? Slot(line + 1) : textEnd_.load(std::memory_order_acquire);
  }
  // Bytes held for the starts.
  std::size_t MemoryUse() const;

 private:
  // 2^20 starts (8 MiB) a chunk and 2^16 chunks: 2^36 lines, more than any file of
  // today holds (each line takes at least its CR LF). Only touched pages cost memory.
  static constexpr unsigned kDefaultChunkBits = 20;
  static constexpr unsigned kMaxChunkCountBits = 16;

  std::uint64_t Slot(std::size_t line) const {
    return chunks_[line >> chunkBits_][line & (perChunk_ - 1)];
  }
  void NextChunk();

  // The table of chunks comes zeroed from the system, so that only the pages of it that
  // are used cost memory; the chunks in use are freed with it.
  struct Free {
    void operator()(void* memory) const;
  };
  std::unique_ptr<std::uint64_t*[], Free> chunks_;
  std::size_t chunkCount_ = 0;  // chunks in use (the pass thread's own)
  const unsigned chunkBits_;
  const std::size_t perChunk_;        // starts a chunk holds
  const std::size_t maxChunks_;       // chunks the table holds
  std::uint64_t* current_ = nullptr;  // the chunk being filled
  std::size_t fill_;                  // starts stored in it
  std::atomic<std::size_t> count_{0};
  std::atomic<std::uint64_t> textEnd_{0};
};

}  // namespace vemor
