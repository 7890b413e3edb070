// Targets put in place together. Each is written in full, then the batch is flushed to
// disk by one sync of each file system it touches, and only then does each file take its
// name; one more sync at the end of the run makes the names durable. So every file's data
// is on disk before its name points to it, at the cost of one flush a batch rather than two
// a file.
#pragma once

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
  };
  struct Outcome {
    std::size_t job;
    std::error_code error;  // why it could not be put in place; none: it is
    FileId id;              // the file put in place
  };

  // Holds a written target (made with OutputOptions::flushedTogether); true once the batch
  // is full and should be put in place.
  bool Add(Target target);
  // The targets held, which the batch no longer holds.
  std::vector<Target> Take();
  bool Empty() const { return targets_.empty(); }

  // Flushes the targets to disk and puts each in place. Safe to call from several threads.
  std::vector<Outcome> PutInPlace(std::vector<Target> targets);
  // Makes the names of every target put in place durable: a sync of each file system.
  void SyncNames();

  CommitBatch() = default;
  ~CommitBatch();
  CommitBatch(const CommitBatch&) = delete;
  CommitBatch& operator=(const CommitBatch&) = delete;

 private:
  // A batch that holds this many files or bytes is full: enough that a flush costs little
  // a file, few enough that a crash or a stop loses little work and that the descriptors
  // held stay well within their limit.
  static constexpr std::size_t kMaxFiles = 512;
  static constexpr std::uint64_t kMaxBytes = std::uint64_t{256} << 20;

  std::vector<Target> targets_;
  std::uint64_t bytes_ = 0;
  // A descriptor on each file system written to, for the last sync.
  std::mutex systemsMutex_;
  std::map<std::uint64_t, int> systems_;
};

}  // namespace vemor::cli
