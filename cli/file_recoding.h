// One file's recoding as a value: a task (the file, its settings, its target) goes in, an
// outcome (how it ended, its messages, its counts, the guess over it) comes out. On the
// way it reads the source, writes the target and, with --from auto, guesses the encoding:
// from the file's start for the recoding, and over the whole file for the check that
// decides whether the target is put in place; a file read in parts is recoded once more,
// part by part.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/detect/file_guess.h"
#include "core/files/file_io.h"
#include "core/recode/block_driver.h"
#include "core/settings.h"
#include "options.h"
#include "reporter.h"
#include "targets.h"
#include "walk.h"

namespace vemor::cli {

// Which standard streams the program was started without.
struct ClosedStreams {
  bool input = false;
  bool output = false;
};

// A source as opened: no input where it could not be, with the failure told (or, where an
// interrupt stopped its opening, nothing told).
struct Source {
  std::unique_ptr<InputFile> in;
  std::optional<Identity> id;  // of a regular file: a pipe or device is never replaced
  std::string failure;
  bool interrupted = false;
};
Source OpenSource(const std::string& file, const Options& options, ClosedStreams closed);

// Reads up to kDetectSampleSize bytes for the guess (a pipe gives them in pieces), through
// buffer, which a worker keeps from one file to the next: a short file's start then takes
// no more memory than its bytes.
std::string ReadHead(InputFile& in, std::vector<char>& buffer, std::error_code& ec);

// What a worker keeps from one file to the next: the folder of its last target, the plan
// of its last pass, which the files of a run mostly share, and the buffer of the guess's
// reading of a file's start.
//
// Threads: each worker has its own.
struct Worker {
  HeldFolder folder;
  std::optional<PassPlan> plan;
  std::vector<char> headBuffer;

  const PassPlan& PlanFor(const Settings& settings, const PassOptions& options);
};

// A file to recode: which of the run's files it is, the settings asked for (the source
// code is --from's, or with --from auto the default the guess starts from), and its
// target, none for standard output.
struct FileTask {
  std::size_t index = 0;
  const Job* job = nullptr;
  Settings settings;
  std::optional<std::string> target;
};

// What the files of a run share.
struct RunContext {
  const Options* options = nullptr;
  Targets* targets = nullptr;
  Reporter* reporter = nullptr;  // for the bar
  std::size_t files = 1;         // one file has a bar of its own
  bool batching = false;         // targets written in full wait to be put in place together
  // The threads each file's repair reads lines ahead on: none where several files are
  // recoded at once, which keep the processors busy themselves.
  unsigned repairThreads = 0;
  ClosedStreams closed;
};

// How one file's recoding ended.
struct FileOutcome {
  FileEnd step = FileEnd::Failed;
  // Its messages, in order: why it failed or was passed over, how it was read.
  std::vector<std::string> messages;
  std::uint64_t bytesRead = 0;
  std::uint64_t bytesWritten = 0;
  std::uint64_t replaced = 0;
  // --repair: characters that the damage had lost, written as the replacement character;
  // the run then fails though the target is written.
  bool lostCharacters = false;
  // The guess over the whole file, where one was made.
  std::optional<FileVerdict> verdict;
  // Held: the target written in full, to be put in place with a batch, and the file system
  // it is on.
  std::unique_ptr<OutputFile> out;
  std::uint64_t device = 0;
};

// Recodes one file. Its target is in place when the outcome says Written; held for the
// caller to put in place when it says Held (only where context.batching).
//
// Threads: any worker, one file each at a time; what it shares with the other workers goes
// through context's targets and bar, which guard themselves. With --from auto it starts a
// thread of its own for the guess over the whole file (side_guess.h) and joins it.
FileOutcome RecodeFile(const FileTask& task, const RunContext& context, Worker& worker);

// How every file's pass is made.
PassOptions PlanOptions(const Options& options, bool countReplaced);

// A file that would lose a character fails: with --strict, and in place without a backup,
// which would replace the file for good.
bool Strict(const Options& options);

}  // namespace vemor::cli
