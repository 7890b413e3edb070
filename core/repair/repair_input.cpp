/*
 * Pulls blocks from the source through the repairer and hands out the decided bytes, keeping what
 * the caller's buffer cannot hold for later calls.
 */
#include "core/repair/repair_input.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace vemor::repair {

RepairingInput::RepairingInput(InputFile& source, Encoding stored)
    : source_(source), repairer_(stored) {}

// owned_ is declared before source_, so it is already set when source_ binds to it.
RepairingInput::RepairingInput(std::unique_ptr<InputFile> source, Encoding stored)
    : owned_(std::move(source)), source_(*owned_), repairer_(stored) {}

std::size_t RepairingInput::Read(std::span<char> buffer, std::error_code& ec) {
  // A block may leave every line undecided; returning 0 then would read as the end.
  while (handed_ == ready_.size() && !ended_) {
    ready_.clear();
    handed_ = 0;
    block_.resize(kBlockSize);
    const std::size_t n = source_.Read(block_, ec);
    if (ec) return 0;
    if (n == 0) {
      if (EndedTooSoon(source_, read_)) {
        ec = FileError::ShrankWhileRead;
        return 0;
      }
      repairer_.Finish();
      ended_ = true;
    } else {
      read_ += n;
      repairer_.Feed({block_.data(), n});
    }
    repairer_.Take(ready_);
  }
  const std::size_t n = std::min(buffer.size(), ready_.size() - handed_);
  std::memcpy(buffer.data(), ready_.data() + handed_, n);
  handed_ += n;
  return n;
}

}  // namespace vemor::repair
