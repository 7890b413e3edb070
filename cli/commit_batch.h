// Targets put in place together. Each is written in full, then the targets waiting are
// flushed to disk by one sync of each file system they are on, and only then does each
// file take its name; one more sync at the end of the run makes the names durable. So
// every file's data is on disk before its name points to it, at the cost of one flush for
// many files rather than two a file. While one batch is flushed the next gathers, so a
// slow flush makes the next batch larger rather than holding the writers up.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <system_error>
#include <vector>

#include "core/files/file_io.h"

namespace vemor::cli {

class CommitBatch {
 public:
  struct Target {
    std::size_t job;  // whose target it is
    std::unique_ptr<OutputFile> out;
    std::uint64_t bytes = 0;
    std::uint64_t device = 0;  // the file system it is on, when known (else the file tells)
  };
  struct Outcome {
    std::size_t job;
    std::error_code error;  // why it could not be put in place; none: it is
    FileId id;              // the file put in place
  };

  // held: the most targets that may wait at once; each holds two descriptors open, and as
  // many again may be being put in place.
  explicit CommitBatch(std::size_t held) : held_(held) {}
  ~CommitBatch();
  CommitBatch(const CommitBatch&) = delete;
  CommitBatch& operator=(const CommitBatch&) = delete;

  // Holds a written target (made with OutputOptions::flushedTogether) until it is put in
  // place; waits while the most that may wait are waiting.
  void Add(Target target);
  // No more targets will come.
  void End();
  // The targets waiting, once they are enough to be worth a flush, or once End was called;
  // empty when none is left after End.
  std::vector<Target> Next();

  // Flushes the targets to disk and puts each in place. Safe to call from several threads.
  std::vector<Outcome> PutInPlace(std::vector<Target> targets);
  // Makes the names of every target put in place durable: a sync of each file system.
  void SyncNames();

  // The targets that may wait at once for this many workers, within the descriptors the
  // process may open (raised to what the system allows).
  static std::size_t HeldFor(std::size_t workers);

 private:
  // A flush is worth it for this many files or bytes: enough that it costs little a file,
  // few enough that a crash or a stop loses little work.
  static constexpr std::size_t kWorthFiles = 512;
  static constexpr std::uint64_t kWorthBytes = std::uint64_t{256} << 20;

  const std::size_t held_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Target> waiting_;
  std::uint64_t bytes_ = 0;
  bool ended_ = false;
  // A descriptor on each file system written to, for the last sync.
  std::mutex systemsMutex_;
  std::map<std::uint64_t, int> systems_;
};

}  // namespace vemor::cli
