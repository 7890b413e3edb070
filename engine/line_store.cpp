#include "line_store.h"

#include <algorithm>
#include <cstring>

namespace vemor {

void LineStore::Clear() {
  chunks_.clear();
  ends_.clear();
  ends_.shrink_to_fit();
  size_ = 0;
}

void LineStore::AppendBytes(std::string_view bytes) {
  while (!bytes.empty()) {
    std::size_t offset = size_ % kChunk;
    if (offset == 0 && size_ / kChunk == chunks_.size()) {
      chunks_.push_back(std::make_unique_for_overwrite<char[]>(kChunk));
    }
    std::size_t n = std::min(bytes.size(), kChunk - offset);
    std::memcpy(chunks_[size_ / kChunk].get() + offset, bytes.data(), n);
    size_ += n;
    bytes.remove_prefix(n);
  }
}

void LineStore::Append(std::string_view line) {
  AppendBytes(line);
  ends_.push_back(size_);
}

void LineStore::AppendBatch(std::string_view bytes, std::span<const std::size_t> ends) {
  std::uint64_t base = size_;
  std::size_t used = ends.empty() ? 0 : ends.back();
  AppendBytes(bytes.substr(0, used));
  for (std::size_t end : ends) ends_.push_back(base + end);
}

std::size_t LineStore::LineLength(std::size_t index) const {
  return static_cast<std::size_t>(ends_[index] - Begin(index));
}

std::string LineStore::Line(std::size_t index, std::size_t maxBytes) const {
  std::uint64_t pos = Begin(index);
  std::size_t length = std::min(LineLength(index), maxBytes);
  std::string line(length, '\0');
  std::size_t done = 0;
  while (done < length) {
    std::size_t offset = static_cast<std::size_t>(pos % kChunk);
    std::size_t n = std::min(length - done, kChunk - offset);
    std::memcpy(line.data() + done, chunks_[pos / kChunk].get() + offset, n);
    done += n;
    pos += n;
  }
  return line;
}

std::size_t LineStore::MemoryUse() const {
  return chunks_.size() * kChunk + ends_.capacity() * sizeof(std::uint64_t);
}

}  // namespace vemor
