/*
 * Runs a guess on its own thread beside the reader that feeds it. Bytes read through the tapped
 * input are copied into a short queue, and the worker takes the blocks out in order and judges
 * them. One mutex guards the queue, the spare blocks and the two flags, and one condition variable
 * signals changes to either side. The gated output passes writes straight through and asks its
 * callback only at commit.
 */
#include "side_guess.h"

#include <functional>
#include <utility>

namespace vemor::cli {

// thread_ is declared last in the class, so the mutex, the queue and the flags exist before Work
// first touches them.
SideGuess::SideGuess() : thread_([this] { Work(); }) {}

SideGuess::~SideGuess() {
  {
    const std::lock_guard lock(mutex_);
    ending_ = true;
    // Blocks still waiting are dropped; the join then lasts no longer than the block being judged.
    queue_.clear();
  }
  changed_.notify_all();
  thread_.join();
}

void SideGuess::Feed(const char* bytes, std::size_t n) {
  if (n == 0) return;
  std::unique_lock lock(mutex_);
  // The reader is held here while four blocks wait. With one more being judged, five block strings
  // at most are in use, however large the file.
  changed_.wait(lock, [&] { return queue_.size() < kQueued; });
  std::string block;
  if (!spare_.empty()) {
    block = std::move(spare_.back());
    spare_.pop_back();
  }
  block.assign(bytes, n);
  queue_.push_back(std::move(block));
  changed_.notify_all();
}

FileVerdict SideGuess::Finish() {
  std::unique_lock lock(mutex_);
  // Work takes a block off the queue before judging it, so an empty queue alone would let the
  // verdict miss the last block; busy_ covers that gap.
  changed_.wait(lock, [&] { return queue_.empty() && !busy_; });
  return guess_.Finish();
}

void SideGuess::Work() {
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [&] { return ending_ || !queue_.empty(); });
    if (ending_) return;
    std::string block = std::move(queue_.front());
    queue_.pop_front();
    busy_ = true;
    // Judging runs unlocked so that Feed can queue meanwhile. guess_ is then guarded by busy_
    // alone, which is set and cleared under the lock.
    lock.unlock();
    guess_.Feed(block);
    lock.lock();
    busy_ = false;
    spare_.push_back(std::move(block));
    changed_.notify_all();
  }
}

namespace {

class Tapped final : public InputFile {
 public:
  Tapped(std::unique_ptr<InputFile> in, SideGuess& guess) : in_(std::move(in)), guess_(guess) {}
  std::int64_t Size() const override { return in_->Size(); }
  FileId Id() const override { return in_->Id(); }
  std::size_t Read(std::span<char> buffer, std::error_code& ec) override {
    const std::size_t n = in_->Read(buffer, ec);
    // Only the n bytes really read are passed on; the end of the input gives 0, which Feed
    // ignores.
    guess_.Feed(buffer.data(), n);
    return n;
  }

 private:
  std::unique_ptr<InputFile> in_;
  SideGuess& guess_;
};

class Gate final : public OutputFile {
 public:
  Gate(OutputFile& out, std::function<bool()> allow, bool hold)
      : out_(out), allow_(std::move(allow)), hold_(hold) {}
  bool Write(std::span<const char> bytes, std::error_code& ec) override {
    return out_.Write(bytes, ec);
  }
  int ReadDescriptor() const override { return out_.ReadDescriptor(); }
  bool Commit(std::error_code& ec) override {
    if (allow_ && !allow_()) {
      ec = std::make_error_code(std::errc::operation_canceled);
      return false;
    }
    // With hold, success here means only that the commit was allowed; the owner of out_ still has
    // to commit it.
    return hold_ || out_.Commit(ec);
  }
  FileId Id() const override { return out_.Id(); }

 private:
  OutputFile& out_;
  std::function<bool()> allow_;
  bool hold_;
};

}  // namespace

std::unique_ptr<InputFile> TappedInput(std::unique_ptr<InputFile> in, SideGuess& guess) {
  return std::make_unique<Tapped>(std::move(in), guess);
}

std::unique_ptr<OutputFile> GateOutput(OutputFile& out, std::function<bool()> allow, bool hold) {
  return std::make_unique<Gate>(out, std::move(allow), hold);
}

}  // namespace vemor::cli
