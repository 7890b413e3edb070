// What lines cost in each reading, remembered: the search of a file for parts scores every
// line of the blocks it looks through in every reading, and looks through a block more than
// once (with the block after it, or as a file repeats a text). A line is scored once; the
// memo gives the very number the scoring gives, as a line's cost is its bytes' alone.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/encoding/encodings.h"

namespace vemor::guess {

// What a line costs in a reading; in UTF-8, where its bytes are not valid, far more than
// any reading of text.
double LineCost(Encoding enc, std::string_view line);

class LineCosts {
 public:
  // The one-byte readings and UTF-8: those the search for parts compares.
  static constexpr int kReadings = encUtf8 + 1;
  using Costs = std::array<double, kReadings>;

  // At most `slots` lines (a power of two, two or more) and kStoredBytes of them are remembered.
  explicit LineCosts(std::size_t slots = kSlots);
  // A copy starts empty: what a memo holds is only work saved.
  LineCosts(const LineCosts& other) : LineCosts(other.slotCount_) {}
  LineCosts& operator=(const LineCosts& other) {
    if (this != &other) *this = LineCosts(other.slotCount_);
    return *this;
  }
  LineCosts(LineCosts&&) noexcept = default;
  LineCosts& operator=(LineCosts&&) noexcept = default;
  ~LineCosts() = default;

  // The line's cost in each reading of `wanted` (a mask of readings below kReadings), as
  // LineCost gives it; the others are left as they were found.
  const Costs& Of(std::string_view line, EncodingMask wanted);

  static constexpr std::size_t kSlots = 4096;
  static constexpr std::size_t kLongestLine = 2048;
  static constexpr std::size_t kStoredBytes = std::size_t{1} << 20;

 private:
  struct Slot {
    std::string line;
    std::uint64_t hash = 0;
    EncodingMask known = 0;
    std::uint64_t used = 0;  // when it was last looked up
    Costs cost{};
  };

  // Makes the places anew, twice as many, with the lines held.
  void Grow();

  std::size_t slotCount_;    // places at most
  std::vector<Slot> slots_;  // made at the first line
  std::size_t added_ = 0;    // lines taken in since the places were made
  std::size_t stored_ = 0;   // bytes of the lines held
  std::uint64_t uses_ = 0;
  Slot scratch_;  // a line not held: too long, or no room
};

}  // namespace vemor::guess
