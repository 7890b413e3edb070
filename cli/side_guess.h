// The whole-file guess of --from auto, made beside the recoding that it checks: the
// recoding starts with the guess from the file's start, every block it reads is handed to
// a thread that judges the whole file as it goes, and its target is put in place only if
// the verdict agrees. Memory stays within a few blocks whatever the size.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/detect/file_guess.h"
#include "core/files/file_io.h"

namespace vemor::cli {

// Threads: Feed and Finish are called by the one worker that recodes the file (through
// TappedInput and the gate's check); the guess runs on a thread of its own, which the
// object starts and joins.
class SideGuess {
 public:
  SideGuess();
  ~SideGuess();
  SideGuess(const SideGuess&) = delete;
  SideGuess& operator=(const SideGuess&) = delete;

  // A copy of the next bytes goes to the guess; waits while the guess is a few blocks behind.
  void Feed(const char* bytes, std::size_t n);
  // Waits until everything fed is judged.
  FileVerdict Finish();

 private:
  void Work();

  static constexpr std::size_t kQueued = 4;  // blocks waiting at most
  FileGuess guess_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::string> queue_;
  std::vector<std::string> spare_;  // used blocks, kept for the next copies
  bool busy_ = false;               // the thread is judging a block
  bool ending_ = false;
  std::thread thread_;
};

// An input whose bytes are also fed to a guess as they are read.
std::unique_ptr<InputFile> TappedInput(std::unique_ptr<InputFile> in, SideGuess& guess);

// An output whose commit first asks allow, if given, and fails (with ECANCELED) when it says
// no; with hold, a commit allowed only flushes nothing and leaves out uncommitted, to be
// put in place later with a batch.
std::unique_ptr<OutputFile> GateOutput(OutputFile& out, std::function<bool()> allow, bool hold);

}  // namespace vemor::cli
