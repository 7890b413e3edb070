#include "command_line.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <exception>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "commit_batch.h"
#include "core/detect/detect.h"
#include "core/detect/file_guess.h"
#include "core/files/file_io.h"
#include "core/files/streams.h"
#include "core/repair/repair.h"
#include "core/repair/repair_input.h"
#include "encoding_list.h"
#include "file_recoding.h"
#include "options.h"
#include "quoting.h"
#include "reporter.h"
#include "signals.h"
#include "targets.h"
#include "threads.h"
#include "translation.h"
#include "verdicts.h"
#include "walk.h"

namespace vemor::cli {
namespace {

// Takes each closed standard stream's number with /dev/null opened the wrong way round:
// no file opened later gets that number (and is taken for the stream), and any use of the
// stream still fails as on a closed descriptor.
ClosedStreams HoldClosedStreams() {
  ClosedStreams closed;
  for (const int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // The lowest free number is taken, and the lower ones are open by now.
    const int held = ::open("/dev/null", fd == STDIN_FILENO ? O_WRONLY : O_RDONLY);
    if (held >= 0 && held != fd) ::close(held);
    if (fd == STDIN_FILENO) closed.input = true;
    if (fd == STDOUT_FILENO) closed.output = true;
  }
  return closed;
}

// Why a file's recoding threw (no memory, no thread for its guess), in the command line's
// words.
std::string ThrownReason(const std::exception& e) {
  if (const auto* system = dynamic_cast<const std::system_error*>(&e)) {
    return Reason(system->code());
  }
  if (dynamic_cast<const std::bad_alloc*>(&e) != nullptr) {
    return Reason(std::make_error_code(std::errc::not_enough_memory));
  }
  return e.what();
}

// One run of the command line over its files: recoding them, or guessing their encodings.
//
// Threads: Recode and Detect are called once, on the main thread. Recode starts the
// workers (each recodes one file at a time through RecodeFile, with a Worker of its own)
// and, where targets are put in place in batches, the committers (Commit), and joins them
// all before it tells the run's end. The workers and committers share the jobs and the
// options (read only), the targets (targets.h), the reporter (reporter.h) and the batch
// (commit_batch.h), which each guard themselves, and held_, guarded by heldMutex_.
// Detect guesses one file after another on the main thread.
class Run {
 public:
  Run(const Options& options, ClosedStreams closed)
      : o_(options), reporter_(options.verbose), targets_(options, jobs_), closed_(closed) {}

  int Recode() {
    // Read before any thread makes a file, where reading it means setting it.
    (void)ProcessUmask();
    if (o_.outputDir) {
      std::error_code ec;
      if (!targets_.MakeOutputDir(ec)) {
        reporter_.Fail(*o_.outputDir, Reason(ec));
        return 1;
      }
    }
    MakeJobs();
    std::size_t workers = std::min<std::size_t>(
        o_.jobs > 0 ? o_.jobs : std::max(1U, std::thread::hardware_concurrency()), jobs_.size());
    targets_.ClaimFiles(workers);
    reporter_.Start(jobs_.size());
    held_.assign(jobs_.size(), {});
    // Several files are put in place in batches, with one flush a batch.
    bool batching = jobs_.size() > 1;
    // Batches are put in place by threads of their own, so that no file waits for a flush:
    // as many as there are workers, so that one puts a batch in place while another waits
    // for the next one's flush. A thread that cannot be started means fewer of them; with
    // no committer, each file is flushed and put in place by itself.
    std::vector<std::jthread> committers;
    if (batching) {
      const CommitBatch::Budget budget = CommitBatch::BudgetFor(workers);
      workers = budget.workers;
      batch_.emplace(budget.held);
      StartThreads(committers, workers, [this] { Commit(); });
      if (committers.empty()) {
        batch_.reset();
        batching = false;
      }
    }
    const RunContext context{.options = &o_,
                             .targets = &targets_,
                             .reporter = &reporter_,
                             .files = jobs_.size(),
                             .batching = batching,
                             .repairThreads = workers > 1 ? 0 : repair::ReadingThreads(),
                             .closed = closed_};
    std::atomic<std::size_t> next{0};
    const auto work = [&] {
      Worker worker;
      for (std::size_t i = next++; i < jobs_.size() && !Interrupted(); i = next++) {
        RecodeJob(i, context, worker);
      }
    };
    {
      std::vector<std::jthread> threads;
      if (workers > 1) StartThreads(threads, workers, work);
      if (threads.empty()) work();
    }
    // What is written is put in place, also after an interrupt, and the names made durable.
    std::error_code unsynced;
    if (batch_) {
      batch_->End();
      committers.clear();
      unsynced = batch_->SyncNames();
    }
    allHandled_ =
        std::all_of(done_.begin(), done_.end(), [](char d) { return d != 0; }) && !cutShort_;
    reporter_.Flush();
    if (unsynced) {
      reporter_.FailLine(Fill(Tr("vemor: the targets are in place, but their names could not be "
                                 "synced to disk: {1}"),
                              {Reason(unsynced)}) +
                         "\n");
    }
    return Finish(/*summary=*/true);
  }

  int Detect() {
    MakeJobs();
    std::size_t next = 0;
    for (; next < jobs_.size() && !Interrupted(); ++next) {
      if (!DetectFile(jobs_[next].path)) break;
    }
    allHandled_ = next == jobs_.size() && !cutShort_;
    return Finish(/*summary=*/false);
  }

 private:
  void MakeJobs() {
    jobs_ = JobsOf(o_, [&](const std::string& folder, const std::error_code& ec) {
      reporter_.Fail(folder, Reason(ec));
    });
    done_.assign(jobs_.size(), 0);
  }

  // A signal ends the program by the signal, unless every file had been done when it came
  // (during the last target's flush, say): then the run has done all it was asked.
  int Finish(bool summary) {
    const int status = reporter_.End(summary);
    if (Interrupted() && !allHandled_) EndBySignal();
    return status;
  }

  // Recodes one file of the run, and tells the reporter how it ended; a target written in
  // full that can wait for its batch is handed to it.
  void RecodeJob(std::size_t index, const RunContext& context, Worker& worker) {
    const Job& job = jobs_[index];
    FileOutcome outcome;
    try {
      const FileTask task{index, &job, o_.settings, targets_.TargetOf(job)};
      outcome = RecodeFile(task, context, worker);
      if (outcome.step == FileEnd::Held) {
        {
          const std::lock_guard lock(heldMutex_);
          held_[index] = {*task.target, outcome.bytesRead, outcome.replaced};
        }
        batch_->Add({.job = index,
                     .out = std::move(outcome.out),
                     .bytes = outcome.bytesWritten,
                     .device = outcome.device});
      }
    } catch (const std::exception& e) {
      // It fails, named, and its target, if any was written, is dropped. Should even the
      // telling fail, it is counted.
      outcome.step = FileEnd::Failed;
      outcome.out.reset();
      try {
        const std::lock_guard lock(heldMutex_);
        held_[index] = {};  // a target that threw on its way into a batch is not in one
        outcome.messages.push_back(ThrownReason(e));
      } catch (...) {
      }
    }
    if (outcome.step == FileEnd::Interrupted) cutShort_ = true;
    done_[index] = outcome.step != FileEnd::Held ? 1 : 0;
    reporter_.FileEnded(index, job.path, outcome.step, outcome.messages, outcome.bytesRead,
                        outcome.replaced, outcome.lostCharacters);
  }

  // The committer: puts batches in place as they gather, until the workers are done and
  // none is left, and tells each target's end.
  void Commit() {
    for (;;) {
      std::vector<CommitBatch::Target> targets = batch_->Next();
      if (targets.empty()) return;
      batch_->PutInPlace(targets);
      for (const CommitBatch::Target& target : targets) {
        Held held;
        {
          const std::lock_guard lock(heldMutex_);
          held = held_[target.job];
        }
        std::optional<std::string> failure;
        if (target.error) {
          try {
            failure = targets_.WriteFailure(held.target, target.error);
          } catch (const std::bad_alloc&) {  // the failure is counted, if not told
            failure.emplace();
          }
        }
        done_[target.job] = 1;
        reporter_.Placed(target.job, jobs_[target.job].path, failure, held.bytesRead,
                         held.replaced);
      }
    }
  }

  // --detect: the whole file is read and judged, a block at a time. False when the run
  // ends here (an interrupt, or a report that cannot be written).
  bool DetectFile(const std::string& file) {
    Source source = OpenSource(file, o_, closed_);
    if (!source.in) {
      if (source.interrupted) {
        cutShort_ = true;
      } else {
        reporter_.Fail(file, source.failure);
      }
      return true;
    }
    if (o_.repair) return DetectRepair(file, *source.in);
    std::error_code ec;
    FileGuess guess;
    std::vector<char> block(kBlockSize);
    std::string start;  // the file's first block: all of a short file
    while (std::size_t n = source.in->Read(block, ec)) {
      if (start.empty()) start.assign(block.data(), n);
      guess.Feed({block.data(), n});
    }
    FileVerdict verdict = guess.Finish();
    if (!ec && EndedTooSoon(*source.in, verdict.bytes)) ec = FileError::ShrankWhileRead;
    if (verdict.bytes == start.size()) LookForSwappedLetters(start, verdict);
    if (Interrupted()) {
      cutShort_ = true;
      return false;
    }
    if (ec) {
      reporter_.Fail(file, Reason(ec));
      return true;
    }
    const std::string name = QuoteName(file);
    if (Report(o_.iconvNames ? IconvDetectLine(name, verdict) : DetectLine(name, verdict)) != 0) {
      reporter_.Failed();
      return false;
    }
    // The exit status tells a script whether every file was told (and with
    // --iconv-names, named as iconv names it).
    if (!Told(verdict)) {
      reporter_.Failed();
    } else if (const std::string why = o_.iconvNames ? IconvRefusal(verdict) : ""; !why.empty()) {
      reporter_.Fail(file, why);
    }
    return true;
  }

  // --detect --repair: the damage found in a file's start, after its stored code. False
  // when the run ends here.
  bool DetectRepair(const std::string& file, InputFile& in) {
    std::error_code ec;
    std::vector<char> buffer;
    const std::string head = ReadHead(in, buffer, ec);
    if (Interrupted()) {
      cutShort_ = true;
      return false;
    }
    if (ec) {
      reporter_.Fail(file, Reason(ec));
      return true;
    }
    const Encoding stored = o_.guessSource ? repair::StoredCodeOf(head) : o_.settings.SrcCode;
    const std::string name = QuoteName(file);
    std::string line;
    if (!IsOneByte(stored) && stored != encUtf8) {
      line = Fill(Tr("{1}: {2}, not repaired"), {name, NameOf(stored)});
    } else if (const repair::RepairPlan plan = repair::FindLayers(head, stored);
               plan.chain.depth == 0) {
      line = Fill(Tr("{1}: {2}, no damage found"), {name, NameOf(stored)});
    } else {
      line = Fill(Tr("{1}: {2}"), {name, RepairPlanText(plan)});
    }
    if (Report(line + "\n") != 0) {
      reporter_.Failed();
      return false;
    }
    return true;
  }

  const Options& o_;
  std::vector<Job> jobs_;
  Reporter reporter_;
  Targets targets_;
  const ClosedStreams closed_;
  std::optional<CommitBatch> batch_;  // several files: targets are put in place in batches
  // A file written in full whose target waits for its batch: the target, and its counts.
  struct Held {
    std::string target;
    std::uint64_t bytesRead = 0;
    std::uint64_t replaced = 0;
  };
  std::mutex heldMutex_;
  std::vector<Held> held_;
  // Each file is done with: its own worker or committer sets it, and the main thread reads
  // it once they are joined.
  std::vector<char> done_;
  std::atomic<bool> cutShort_ = false;  // an interrupt ended a file before its end
  bool allHandled_ = false;             // every file was done, or failed, before any interrupt
};

// getopt_long has told its own errors (error empty).
void UsageError(const std::string& error) {
  if (!error.empty()) (void)WriteAll(STDERR_FILENO, Fill(Tr("vemor: {1}"), {error}) + "\n");
  (void)WriteAll(STDERR_FILENO, std::string(Tr("Try 'vemor --help' for more information.")) + "\n");
}

// The window's code that the guess is sure of, if it is sure of one; a file that cannot be
// read leaves the window to tell why. The window shows only once this is known, so a large
// file is judged by its first kWindowGuessBytes (a few hundredths of a second), not by all
// of its gigabytes: it only chooses the code the window starts with.
constexpr std::size_t kWindowGuessBytes = std::size_t{32} << 20;
std::optional<Encoding> SureWindowSource(const std::string& file) {
  // Only a regular file: a FIFO's text, read here, would be gone for the window.
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  std::unique_ptr<InputFile> in = DescriptorInput(fd, /*owned=*/true, 0, nullptr);
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  FileGuess guess;
  std::vector<char> block(kBlockSize);
  std::error_code ec;
  std::size_t judged = 0;
  while (judged < kWindowGuessBytes) {
    const std::size_t n = in->Read(block, ec);
    if (n == 0) break;
    guess.Feed({block.data(), n});
    judged += n;
  }
  if (ec) return std::nullopt;
  const FileVerdict verdict = guess.Finish();
  if (verdict.status != DetectStatus::Ok || !IsWindowSource(verdict.encoding)) return std::nullopt;
  return verdict.encoding;
}

}  // namespace

Start ChooseStart(std::span<char* const> args) {
  Start start;
  // A wrong command line is the command line's to tell.
  const Parsed parsed = ParseArguments(args, GetoptErrors::Quiet);
  if (parsed.wrong || parsed.options.action != Action::Window) return start;
  const Options& o = parsed.options;
  start.window = true;
  if (!o.files.empty()) start.file = o.files.front();
  if (!o.guessSource) {
    start.source = o.settings.SrcCode;
  } else if (start.file) {
    start.source = SureWindowSource(*start.file);
  }
  return start;
}

std::string WindowUnavailable() {
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && value[0] != '\0') return {};
  }
  return Tr(
      "vemor: the window needs a graphical session, and neither DISPLAY nor "
      "WAYLAND_DISPLAY\nis set. Start it from a desktop session, or in a virtual one "
      "(Debian package xvfb):\nxvfb-run -a vemor. To recode without a window, give --to "
      "ENC; see 'vemor --help'.\n");
}

int RunCommandLine(std::span<char* const> args) {
  const ClosedStreams closed = HoldClosedStreams();
  const Parsed parsed = ParseArguments(args);
  if (parsed.wrong) {
    UsageError(parsed.error);
    return 2;
  }
  const Options& o = parsed.options;
  switch (o.action) {
    case Action::Help:
      return Report(HelpText());
    case Action::Version:
      return Report(VersionText());
    case Action::List:
      return Report(EncodingList());
    case Action::Window:  // started by ChooseStart
      UsageError(Tr("missing --to ENC, the encoding to recode into"));
      return 2;
    case Action::Detect:
      CatchSignals();
      return Run(o, closed).Detect();
    case Action::Recode:
      CatchSignals();
      return Run(o, closed).Recode();
  }
  return 2;
}

}  // namespace vemor::cli
