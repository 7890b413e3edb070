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

// Threads: Add is called by the workers, Next and PutInPlace by the committers; End and
// SyncNames by the main thread, once the workers are joined (End lets the committers run
// out) and then once the committers are.
class CommitBatch {
 public:
  struct Target {
    std::size_t job;  // whose target it is
    std::unique_ptr<OutputFile> out;
    std::uint64_t bytes = 0;
    std::uint64_t device = 0;  // the file system it is on, when known (else the file tells)
    // Once PutInPlace is done with it:
    std::error_code error{};  // why it could not be put in place; none: it is
    FileId id{};              // the file put in place
  };

  // What a run may hold open at once: how many files it recodes at once, and how many
  // written targets may wait for their batch or be being put in place.
  struct Budget {
    std::size_t workers = 1;
    std::size_t held = 0;
  };

  // held: the most targets that may wait or be put in place at once; each holds two
  // descriptors open until it is in place.
  explicit CommitBatch(std::size_t held) : held_(held) {}
  ~CommitBatch();
  CommitBatch(const CommitBatch&) = delete;
  CommitBatch& operator=(const CommitBatch&) = delete;

  // Holds a written target (made with OutputOptions::flushedTogether) until it is put in
  // place; waits while the most that may be held are.
  void Add(Target target);
  // No more targets will come.
  void End();
  // The targets waiting, once they are enough to be worth a flush, or once End was called;
  // empty when none is left after End.
  std::vector<Target> Next();

  // Flushes the targets to disk and puts each in place, telling each target's outcome in
  // it; its file is then closed, and as many new targets may be held. Throws nothing, so
  // that every target has its outcome. Safe to call from several threads.
  void PutInPlace(std::vector<Target>& targets) noexcept;
  // Makes the names of every target put in place durable: a sync of each file system.
  // The first failure, if any.
  std::error_code SyncNames();

  // What a run of this many workers may hold within the descriptors the process may open
  // (raised to what the system allows): at most half of them, whatever the number of
  // workers and of files, with fewer workers where even they would not fit.
  static Budget BudgetFor(std::size_t workers);

 private:
  // A flush is worth it for this many files or bytes: enough that it costs little a file,
  // few enough that a crash or a stop loses little work.
  static constexpr std::size_t kWorthFiles = 512;
  static constexpr std::uint64_t kWorthBytes = std::uint64_t{256} << 20;

  // Whether the targets waiting are worth a flush: also half of all that may be held, so
  // that the next batch gathers while one is put in place. Called with mutex_ held.
  bool Worth() const;

  const std::size_t held_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Target> waiting_;
  std::size_t placing_ = 0;  // targets taken by Next and not yet put in place
  std::uint64_t bytes_ = 0;
  bool ended_ = false;
  // A descriptor on each file system written to, for the last sync.
  std::mutex systemsMutex_;
  std::map<std::uint64_t, int> systems_;
};

}  // namespace vemor::cli
