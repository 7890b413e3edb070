// Compact storage for the lines of a preview list: one byte per character (Windows-1251)
// in fixed chunks, and one 64-bit end offset per line, also in chunks. Appending never
// moves what is stored, so a list of millions of lines costs little more than its bytes.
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

  std::size_t LineCount() const { return lines_; }
  std::size_t LineLength(std::size_t index) const;
  // Copies out line index (at most maxBytes of it: a list shows only a line's start).
  std::string Line(std::size_t index, std::size_t maxBytes = SIZE_MAX) const;
  // Bytes held for text and line offsets, for memory figures.
  std::size_t MemoryUse() const;

 private:
  // Chunks are 2 MiB and aligned to it, so that the system can back each with one large
  // page: a list of hundreds of megabytes then costs a few hundred page faults, not tens of
  // thousands. The first chunk of each kind keeps small pages, so that a short list
  // takes only the memory it touches.
  static constexpr std::size_t kChunk = 2 << 20;
  struct FreeChunk {
    void operator()(char* chunk) const;
  };
  using Chunk = std::unique_ptr<char[], FreeChunk>;
  static Chunk NewChunk(bool large);
  static constexpr std::size_t kEndsPerChunk = kChunk / sizeof(std::uint64_t);
  void AppendBytes(std::string_view bytes);
  void AppendEnd(std::uint64_t end);
  std::uint64_t End(std::size_t index) const {
    return reinterpret_cast<const std::uint64_t*>(
        endChunks_[index / kEndsPerChunk].get())[index % kEndsPerChunk];
  }
  std::uint64_t Begin(std::size_t index) const { return index == 0 ? 0 : End(index - 1); }

  std::vector<Chunk> chunks_;
  std::vector<Chunk> endChunks_;
  std::size_t lines_ = 0;
  std::uint64_t size_ = 0;
};

}  // namespace vemor
