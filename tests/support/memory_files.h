// Files held in memory, for running passes without a disk: a source read in pieces of
// random sizes (the blocks that pipes give) and an output that keeps what it is given.
#pragma once

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>

#include "core/files/file_io.h"

namespace vemor::test {

class PiecewiseInput final : public InputFile {
 public:
  // size: what Size() reports; 0, as pipes and /proc files report, by default.
  PiecewiseInput(std::string bytes, unsigned seed, unsigned maxPiece = 300000,
                 std::int64_t size = 0)
      : bytes_(std::move(bytes)), random_(seed), maxPiece_(maxPiece), size_(size) {}
  std::int64_t Size() const override { return size_; }
  FileId Id() const override { return {.size = size_}; }
  std::size_t Read(std::span<char> buffer, std::error_code&) override {
    const std::size_t want = std::min<std::size_t>(buffer.size(), 1 + random_() % maxPiece_);
    const std::size_t n = std::min(want, bytes_.size() - pos_);
    std::copy_n(bytes_.data() + pos_, n, buffer.data());
    pos_ += n;
    return n;
  }

 private:
  std::string bytes_;
  std::size_t pos_ = 0;
  std::mt19937 random_;
  unsigned maxPiece_;
  std::int64_t size_;
};

class MemoryOutput final : public OutputFile {
 public:
  std::string bytes;
  bool committed = false;
  bool Write(std::span<const char> data, std::error_code&) override {
    bytes.append(data.data(), data.size());
    return true;
  }
  int ReadDescriptor() const override { return -1; }
  bool Commit(std::error_code&) override { return committed = true; }
  FileId Id() const override { return {}; }
};

}  // namespace vemor::test
