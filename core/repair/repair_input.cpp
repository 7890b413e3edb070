#include "core/repair/repair_input.h"

#include <algorithm>
#include <cstring>
#include <thread>
#include <utility>

#ifdef __linux__
#include <sched.h>
#endif

namespace vemor::repair {

unsigned ReadingThreads() {
  unsigned processors = std::thread::hardware_concurrency();
#ifdef __linux__
  // The processors this program may run on, which taskset or a container may limit.
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) processors = CPU_COUNT(&set);
#endif
  return processors > 1 ? std::min(processors - 1, kMostReadingThreads) : 0;
}

RepairingInput::RepairingInput(InputFile& source, Encoding stored, unsigned workers)
    : source_(source), repairer_(stored, workers) {}

RepairingInput::RepairingInput(std::unique_ptr<InputFile> source, Encoding stored, unsigned workers)
    : owned_(std::move(source)), source_(*owned_), repairer_(stored, workers) {}

std::size_t RepairingInput::Read(std::span<char> buffer, std::error_code& ec) {
  while (handed_ == piece_.size()) {
    if (holding_) {
      repairer_.DropFed();
      holding_ = false;
    }
    piece_ = {};
    handed_ = 0;
    // What each call of Feed decided, in turn, with the stats as they stood then. Once the
    // source has ended or failed, every line fed is waited for.
    const bool wait = finished_ || failure_;
    if (repairer_.PeekFed(piece_, stats_, wait)) {
      holding_ = true;
      handedRead_ = fedRead_.front();
      fedRead_.pop_front();
      continue;
    }
    if (failure_) {
      ec = failure_;
      return 0;
    }
    if (finished_) return 0;
    block_.resize(kBlockSize);
    const std::size_t n = source_.Read(block_, ec);
    if (ec) {
      failure_ = ec;
      ec.clear();
      continue;
    }
    if (n == 0) {
      if (EndedTooSoon(source_, read_)) {
        failure_ = FileError::ShrankWhileRead;
        continue;
      }
      repairer_.Finish();
      finished_ = true;
    } else {
      read_ += n;
      repairer_.Feed({block_.data(), n});
    }
    fedRead_.push_back(read_);
  }
  const std::size_t n = std::min(buffer.size(), piece_.size() - handed_);
  std::memcpy(buffer.data(), piece_.data() + handed_, n);
  handed_ += n;
  return n;
}

}  // namespace vemor::repair
