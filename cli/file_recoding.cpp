#include "file_recoding.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <stop_token>
#include <utility>

#include "core/detect/detect.h"
#include "core/files/streams.h"
#include "core/repair/repair.h"
#include "core/repair/repair_input.h"
#include "quoting.h"
#include "side_guess.h"
#include "signals.h"
#include "translation.h"
#include "verdicts.h"

namespace vemor::cli {
namespace {

// The bytes of a regular file from where its descriptor stands to its end: standard input
// may already have been read in part by the commands before.
std::int64_t SizeAhead(int fd, const struct stat& st) {
  const off_t at = ::lseek(fd, 0, SEEK_CUR);
  return at > 0 && at <= st.st_size ? st.st_size - at : st.st_size;
}

Settings ReadFrom(Settings settings, Encoding source) {
  settings.SrcCode = source;
  return settings;
}

// Where the recoding of a file starts, told by the guess of its start with --from auto:
// the settings it reads with, and the guess over the whole file, known already where the
// start is all of it or the file is judged whole first, or else made beside.
struct Start {
  Settings settings;
  std::optional<FileVerdict> verdict;
  bool besides = false;
  bool inParts = false;  // the verdict, known already, tells parts to recode each from its own
};

// A pass that ran, with the settings it read with: of the whole file, or with inParts of
// each part of the verdict.
struct Pass {
  PassResult result;
  Settings settings;
  bool inParts = false;
};

// The recoding of one file, phase by phase. Each phase that reads takes the settings it
// reads with as a value; what the phases hand on to each other (the source, the target,
// the guess) is kept here. An early end sets the outcome and gives nothing back.
//
// Threads: made, run and dropped by one worker for one file.
class FileRecoding {
 public:
  FileRecoding(const FileTask& task, const RunContext& context, Worker& worker)
      : task_(task), c_(context), o_(*context.options), worker_(worker) {}

  FileOutcome Run() {
    if (PassedOver(std::nullopt) || !OpenSourceOnce() || PassedOver(source_.id)) return Take();
    // A folder that cannot be opened yet is made, or its failure told, when the target is.
    std::error_code notYet;
    if (task_.target) {
      state_ = c_.targets->LookAt(*task_.job, *task_.target, worker_.folder, false, notYet);
    }
    if (const std::string refusal =
            c_.targets->Refusal(task_.index, task_.target, state_, source_.id, c_.closed.output);
        !refusal.empty()) {
      return EndFailed(refusal);
    }
    std::optional<Start> start = GuessStart(task_.settings);
    if (!start) return Take();
    if (start->besides) side_.emplace();
    const Encoding from = start->settings.SrcCode;
    if (o_.repair && !IsOneByte(from) && from != encUtf8) {
      return EndFailed(Fill(Tr("reads as {1}, and --repair reads only one-byte and UTF-8 text"),
                            {NameOf(from)}));
    }
    std::optional<Pass> pass = FirstPass(std::move(*start));
    if (!pass || !Check(*pass)) return Take();
    return Ended(*pass);
  }

 private:
  // Whether the file is passed over (told why), before it is opened or as opened.
  bool PassedOver(const std::optional<Identity>& id) {
    std::string why = c_.targets->PassedOver(task_.index, id);
    if (why.empty()) return false;
    outcome_.step = FileEnd::Skipped;
    outcome_.messages.push_back(std::move(why));
    return true;
  }

  bool OpenSourceOnce() {
    source_ = OpenSource(task_.job->path, o_, c_.closed);
    if (source_.in) return true;
    if (source_.interrupted) {
      outcome_.step = FileEnd::Interrupted;
    } else {
      Fail(source_.failure);
    }
    return false;
  }

  // The start of the recoding: with --from auto, the guess from the file's start; the guess
  // over the whole file, made beside the recoding (or first, where the start is all of
  // it), decides whether its target is put in place.
  std::optional<Start> GuessStart(Settings settings) {
    if (!o_.guessSource) return Start{settings, std::nullopt};
    std::error_code ec;
    head_ = ReadHead(*source_.in, worker_.headBuffer, ec);
    const std::string& head = head_;
    if (ec) {
      if (Interrupted()) {
        // The file was not done: the run ends by the signal, as it does wherever one cuts
        // a file short.
        outcome_.step = FileEnd::Interrupted;
      } else {
        Fail(Reason(ec));
      }
      return std::nullopt;
    }
    const Detection d = DetectEncoding(head);
    if (d.status == DetectStatus::Binary) {
      // A walk meets files of every kind: one that is no text is passed over.
      FileVerdict binary;
      binary.status = DetectStatus::Binary;
      Unreadable(binary);
      return std::nullopt;
    }
    if (o_.repair) return Start{ReadFrom(settings, repair::StoredCodeOf(head)), std::nullopt};
    if (head.size() < kDetectSampleSize || JudgedFirst()) {
      std::optional<FileVerdict> verdict =
          head.size() < kDetectSampleSize ? JudgedWhole(head) : JudgedOnItsOwn(head);
      if (!verdict) return std::nullopt;
      if (RecodesLatin(*verdict, settings.DstCode)) {
        return Start{ReadFrom(settings, verdict->encoding), std::move(verdict)};
      }
      if (!Readable(*verdict)) {
        Unreadable(*verdict);
        return std::nullopt;
      }
      // A file judged before a byte is written is recoded from what the whole of it reads
      // in, part by part where it reads in parts.
      if (Agrees(*verdict, d.encoding, settings.DstCode)) {
        return Start{ReadFrom(settings, d.encoding), std::move(verdict)};
      }
      const bool inParts = SureInParts(*verdict);
      return Start{ReadFrom(settings, verdict->encoding), std::move(verdict), false, inParts};
    }
    Encoding from = d.encoding;
    if (d.status == DetectStatus::Ok && IsLatin(d.encoding)) {
      // A longer file that starts as text in a Latin code is judged by its start, before
      // a byte of it is recoded as Cyrillic: passed over, or into UTF-8 recoded from it.
      FileGuess guess;
      guess.Feed(head);
      const FileVerdict startVerdict = guess.Finish();
      if (NotCyrillic(startVerdict) && !RecodesLatin(startVerdict, settings.DstCode)) {
        Unreadable(startVerdict);
        return std::nullopt;
      }
      from = startVerdict.encoding;
    }
    return Start{ReadFrom(settings, from), std::nullopt, /*besides=*/true};
  }

  // The first recoding, from the encoding the start reads in. Its target is put in place
  // at the commit, or when its batch is, only if the guess over the whole file agrees.
  std::optional<Pass> FirstPass(Start start) {
    const Settings& settings = start.settings;
    verdict_ = std::move(start.verdict);
    if (!OpenTarget()) return std::nullopt;
    in_ = PrefixedInput(std::move(head_), *source_.in);
    if (side_) in_ = TappedInput(std::move(in_), *side_);
    if (o_.repair) {
      auto repairing = std::make_unique<repair::RepairingInput>(std::move(in_), settings.SrcCode,
                                                                c_.repairThreads);
      repaired_ = repairing.get();
      in_ = std::move(repairing);
    }
    std::function<bool()> allow;
    if (side_) {
      allow = [&] {
        verdict_ = side_->Finish();
        return Agrees(*verdict_, settings.SrcCode, settings.DstCode);
      };
    } else if (verdict_ && !start.inParts) {
      allow = [&] { return Agrees(*verdict_, settings.SrcCode, settings.DstCode); };
    }
    // Strict, a character the damage lost fails the file as any other loss does.
    if (Strict(o_) && repaired_ != nullptr) {
      allow = [&, guess = std::move(allow)] {
        return (!guess || guess()) && repaired_->Stats().lost == 0;
      };
    }
    std::unique_ptr<OutputFile> gate = GateOutput(*out_, allow, held_);
    std::vector<PassPlan> partPlans;
    PassResult result = RecodeWithBar(PartsOf(settings, start.inParts, partPlans), *in_, *gate);
    gate.reset();
    if (side_ && result.step == PassStep::Lost && !Interrupted()) {
      // A strict pass stops at its first loss, which the encoding of the whole file (or of
      // each part) may not have: the guess reads the rest of the file first.
      std::vector<char> rest(kBlockSize);
      std::error_code ignored;  // a read that fails leaves the guess what was read
      while (in_->Read(rest, ignored) != 0) {
      }
      verdict_ = side_->Finish();
    }
    return Pass{std::move(result), settings, start.inParts};
  }

  // The check of the first recoding against the guess over the whole file: where the
  // whole file reads otherwise than its start, it is recoded once more from the start, in
  // the encoding of the whole file or of each part. False once the file has ended.
  bool Check(Pass& pass) {
    if (Strict(o_) && repaired_ != nullptr && repaired_->Stats().lost > 0 && !Interrupted()) {
      const repair::RepairStats stats = repaired_->Stats();
      const std::string line = std::to_string(stats.firstLostLine);
      const std::string lost = std::to_string(stats.lost);
      Fail(LossFailure(
          stats.lost == 1
              ? Fill(Tr("line {1}: {2} character lost before the repair"), {line, lost})
              : Fill(Tr("line {1}: {2} characters lost before the repair"), {line, lost})));
      return false;
    }
    const Settings& first = pass.settings;
    if (!verdict_ || pass.inParts || Agrees(*verdict_, first.SrcCode, first.DstCode) ||
        Interrupted()) {
      return true;
    }
    if (!Readable(*verdict_) && !RecodesLatin(*verdict_, first.DstCode)) {
      Unreadable(*verdict_);
      return false;
    }
    const bool inParts = SureInParts(*verdict_);
    const Settings whole = ReadFrom(first, verdict_->encoding);
    if (JudgedFirst() || !task_.target || !source_.id || task_.job->path == "-") {
      if (inParts) {
        Fail(Fill(Tr("reads as {1}, and cannot be read again; give --from, or split the file"),
                  {Parts(*verdict_)}));
      } else {
        Fail(Fill(Tr("reads as {1} only past its start, and cannot be read again; give --from {1}"),
                  {NameOf(whole.SrcCode)}));
      }
      return false;
    }
    std::optional<Pass> again = SecondPass(whole, inParts);
    if (!again) return false;
    pass = std::move(*again);
    return true;
  }

  // The file once more from its start, now in the encoding of the whole file (whole), or
  // with inParts each part from its own.
  std::optional<Pass> SecondPass(const Settings& whole, bool inParts) {
    out_.reset();
    if (!OpenSourceOnce() || PassedOver(source_.id)) return std::nullopt;
    std::error_code notYet;
    state_ = c_.targets->LookAt(*task_.job, *task_.target, worker_.folder, false, notYet);
    if (!OpenTarget()) return std::nullopt;
    std::unique_ptr<OutputFile> gate = GateOutput(*out_, {}, held_);
    std::vector<PassPlan> partPlans;
    PassResult result = RecodeWithBar(PartsOf(whole, inParts, partPlans), *source_.in, *gate);
    gate.reset();
    return Pass{std::move(result), whole, inParts};
  }

  // The passes over the file: one, from the encoding of settings, or with inParts one a
  // part of the verdict, each from its part's encoding (plans then holds their plans).
  std::vector<PassPart> PartsOf(const Settings& settings, bool inParts,
                                std::vector<PassPlan>& plans) {
    const PassOptions options = PlanOptions(o_, ShowsCount());
    if (!inParts) return {{1, &worker_.PlanFor(settings, options)}};
    std::vector<PassPart> parts;
    plans.reserve(verdict_->parts.size());
    for (const FilePart& part : verdict_->parts) {
      plans.emplace_back(PassKind::Recode, ReadFrom(settings, part.encoding), options);
      parts.push_back({part.firstLine, &plans.back()});
    }
    return parts;
  }

  // Whether the file is judged whole before a byte of it is written, however long: where
  // the target is a stream (standard output, a FIFO or a device), which takes nothing back,
  // and the source a file that can be read twice.
  bool JudgedFirst() const {
    const bool stream =
        !task_.target || (!o_.outputDir && state_.exists && !S_ISREG(state_.st.st_mode));
    return stream && source_.id && task_.job->path != "-";
  }

  // The verdict over the whole file read on its own, from its start, beside the source
  // whose start (head) was read; nullopt, the file ended, where it cannot be read or is
  // another file now.
  std::optional<FileVerdict> JudgedOnItsOwn(std::string_view head) {
    const Source again = OpenSource(task_.job->path, o_, c_.closed);
    if (!again.in) {
      if (again.interrupted) {
        outcome_.step = FileEnd::Interrupted;
      } else {
        Fail(again.failure);
      }
      return std::nullopt;
    }
    std::error_code ec;
    FileGuess guess;
    std::vector<char> block(kBlockSize);
    while (const std::size_t n = again.in->Read(block, ec)) guess.Feed({block.data(), n});
    FileVerdict verdict = guess.Finish();
    if (Interrupted()) {
      outcome_.step = FileEnd::Interrupted;
      return std::nullopt;
    }
    if (!ec && (again.id != source_.id || EndedTooSoon(*again.in, verdict.bytes) ||
                verdict.bytes < head.size())) {
      ec = FileError::ShrankWhileRead;
    }
    if (ec) {
      Fail(Reason(ec));
      return std::nullopt;
    }
    return verdict;
  }

  // The end of a file whose last pass ran: failed, or written with what it says of the file.
  FileOutcome Ended(const Pass& pass) {
    const PassResult& result = pass.result;
    // An interrupt drops the target with out, unless it came once the target was in place.
    if (Interrupted() && !result.ok()) {
      outcome_.step = FileEnd::Interrupted;
      return Take();
    }
    switch (result.step) {
      case PassStep::Done:
        break;
      case PassStep::Read:
      case PassStep::Memory:
        return EndFailed(Reason(result.error));
      case PassStep::Write:
      case PassStep::Commit:
        if (task_.target) return EndFailed(c_.targets->WriteFailure(*task_.target, result.error));
        return EndFailed(Fill(Tr("cannot write standard output: {1}"), {Reason(result.error)}));
      case PassStep::Stopped:
        return EndFailed(Tr("stopped"));
      case PassStep::Lost: {
        const Encoding from =
            pass.inParts ? PartOfLine(*verdict_, result.loss.line) : pass.settings.SrcCode;
        return EndFailed(LossFailure(LossText(result.loss, from, pass.settings.DstCode)));
      }
    }
    if (pass.inParts) outcome_.messages.push_back(Fill(Tr("read as {1}"), {Parts(*verdict_)}));
    if (o_.guessSource && IsLatin(pass.settings.SrcCode) && !pass.inParts) {
      outcome_.messages.push_back(
          Fill(Tr("not Cyrillic: read as {1}"), {NameOf(pass.settings.SrcCode)}));
    }
    if (repaired_ != nullptr) TellLost(repaired_->Stats());
    outcome_.step = held_ ? FileEnd::Held : FileEnd::Written;
    outcome_.bytesRead = result.bytesRead;
    outcome_.bytesWritten = result.bytesWritten;
    outcome_.replaced = result.replaced;
    if (held_) {
      outcome_.out = std::move(out_);
      outcome_.device = state_.device;
    }
    return Take();
  }

  // --repair: characters that the damage had lost, told with the first line that has one.
  // The target is written all the same; the exit status is 1.
  void TellLost(const repair::RepairStats& stats) {
    if (stats.lost == 0) return;
    const std::string line = std::to_string(stats.firstLostLine);
    const std::string lost = std::to_string(stats.lost);
    outcome_.messages.push_back(
        stats.lost == 1 ? Fill(Tr("line {1}: {2} character lost before the repair, written as "
                                  "the replacement character"),
                               {line, lost})
                        : Fill(Tr("line {1}: {2} characters lost before the repair, written as "
                                  "the replacement character"),
                               {line, lost}));
    outcome_.lostCharacters = true;
  }

  // Where the target goes: standard output, a FIFO or device written into as it is, or a
  // file written safely beside its final name, whether it can wait for a batch to be put
  // in place told in held_. False (the file ended) when it cannot be opened.
  bool OpenTarget() {
    held_ = false;
    if (!task_.target) {
      out_ = StreamOutput(STDOUT_FILENO, /*owned=*/false, InterruptSignal());
      return true;
    }
    const std::string& target = *task_.target;
    std::error_code ec;
    if (!o_.outputDir && state_.exists &&
        (S_ISFIFO(state_.st.st_mode) || S_ISCHR(state_.st.st_mode))) {
      // A FIFO or a device (/dev/null, a terminal) has no file to replace: it is written
      // into as a stream.
      const int fd = ::open(target.c_str(), O_WRONLY | O_CLOEXEC);  // waits for a reader
      if (fd < 0 && Interrupted()) {
        outcome_.step = FileEnd::Interrupted;
        return false;
      }
      if (fd < 0) {
        Fail(Fill(Tr("cannot write {1}: {2}"), {QuoteName(target), Reason(LastError())}));
        return false;
      }
      out_ = StreamOutput(fd, /*owned=*/true, InterruptSignal());
      return true;
    }
    if (o_.outputDir && state_.folder < 0) {
      // The folder's tree is mirrored under the output folder.
      state_ = c_.targets->LookAt(*task_.job, target, worker_.folder, /*create=*/true, ec);
      if (state_.folder < 0) {
        Fail(Fill(Tr("cannot write {1}: {2}"), {QuoteName(target), Reason(ec)}));
        return false;
      }
    }
    if (c_.batching) c_.targets->SweepOnce(target, state_.folder);
    out_ = Files().CreateReplacing(target,
                                   OutputOptions{.folder = state_.folder,
                                                 .seenFree = !state_.exists,
                                                 .keepOwner = o_.inPlace,
                                                 .leaveIfSame = o_.inPlace,
                                                 .backupSuffix = o_.backupSuffix.value_or(""),
                                                 .flushedTogether = c_.batching,
                                                 .sweepStale = !c_.batching,
                                                 .nameless = !c_.batching || !state_.exists},
                                   ec);
    if (!out_) {
      Fail(c_.targets->WriteFailure(target, ec));
      return false;
    }
    c_.targets->ClaimTarget(task_.index, *out_);
    held_ = c_.batching;
    return true;
  }

  // One pass over the source, in parts each read through its own plan, with the bar: its
  // own when it is the one file, else the bar of all the files, which they share.
  PassResult RecodeWithBar(std::span<const PassPart> parts, InputFile& in, OutputFile& out) {
    Reporter& reporter = *c_.reporter;
    std::stop_source stop;
    const bool alone = c_.files == 1;
    if (alone) reporter.StartBar(QuoteName(task_.job->path), source_.in->Size());
    PassSinks sinks;
    std::uint64_t counted = 0;  // of this file's bytes, on the bar of all the files
    const std::string shown = !alone && reporter.BarShown() ? QuoteName(task_.job->path) : "";
    sinks.read = [&](std::uint64_t done) {
      if (Interrupted()) stop.request_stop();
      if (alone) return reporter.UpdateBar(done);
      if (shown.empty()) return;
      reporter.AddRead(shown, done - counted);
      counted = done;
    };
    // A small file needs no blocks of a megabyte, whose memory many files at once would
    // take and give back over and over; and where several files are recoded at once, each
    // takes a quarter of one, so that a worker for each core stays within the run's memory.
    const std::size_t most = c_.files > 1 ? kBlockSize / 4 : kBlockSize;
    const std::int64_t size = source_.in->Size();
    const std::size_t blockSize = size > 0
                                      ? std::clamp<std::size_t>(static_cast<std::size_t>(size) + 1,
                                                                std::size_t{64} * 1024, most)
                                      : most;
    PassResult result = RunPass(parts, in, out, sinks, stop.get_token(), blockSize);
    if (alone) reporter.EndBar();
    return result;
  }

  // A file the guess over all of it cannot read: refused, or passed over where a walk met a
  // file that is no text, or no Cyrillic text.
  void Unreadable(const FileVerdict& verdict) {
    if (task_.job->walked && (verdict.status == DetectStatus::Binary || NotCyrillic(verdict))) {
      outcome_.step = FileEnd::Skipped;
      return;
    }
    Fail(Refusal(verdict));
  }

  // Why a file fails for a loss, and, where only --in-place made it fail, what lets it go
  // ahead.
  std::string LossFailure(const std::string& loss) const {
    if (o_.strict) return loss;
    return Fill(Tr("{1}; --in-place without --backup loses no character, give --backup to "
                   "replace it anyway"),
                {loss});
  }

  bool ShowsCount() const { return c_.reporter->ShowsSummary(); }

  // The file fails, told why; EndFailed also gives its outcome.
  void Fail(std::string reason) {
    outcome_.step = FileEnd::Failed;
    outcome_.messages.push_back(std::move(reason));
  }
  FileOutcome EndFailed(std::string reason) {
    Fail(std::move(reason));
    return Take();
  }

  FileOutcome Take() {
    outcome_.verdict = verdict_;
    return std::move(outcome_);
  }

  const FileTask& task_;
  const RunContext& c_;
  const Options& o_;
  Worker& worker_;
  FileOutcome outcome_;
  Source source_;
  TargetState state_;
  std::optional<SideGuess> side_;
  std::string head_;                    // the bytes read for the guess of the start, recoded first
  std::optional<FileVerdict> verdict_;  // the guess over the whole file
  std::unique_ptr<InputFile> in_;       // the first pass's input, through the repair
  const repair::RepairingInput* repaired_ = nullptr;
  std::unique_ptr<OutputFile> out_;
  bool held_ = false;  // the target waits for a batch to be put in place
};

}  // namespace

Source OpenSource(const std::string& file, const Options& o, ClosedStreams closed) {
  Source source;
  const bool standardInput = file == "-";
  if (standardInput && closed.input) {
    source.failure = Tr("standard input is closed");
    return source;
  }
  // In place only a regular file will do: anything else is refused before it is opened,
  // since opening a FIFO would complete a writer's open, whose bytes would then be lost.
  const char* const kNotRegular = Tr("not a regular file, which alone can be recoded in place");
  struct stat st {};
  if (o.inPlace && ::stat(file.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) {
    source.failure = kNotRegular;
    return source;
  }
  // Opening a FIFO waits for its writer; an interrupt then ends the program quietly. In
  // place nothing waits, should the file have become a FIFO since.
  const int fd = standardInput
                     ? STDIN_FILENO
                     : ::open(file.c_str(), O_RDONLY | O_CLOEXEC | (o.inPlace ? O_NONBLOCK : 0));
  if (fd < 0) {
    if (Interrupted()) {
      source.interrupted = true;
    } else {
      source.failure = Reason(LastError());
    }
    return source;
  }
  const bool looked = ::fstat(fd, &st) == 0;
  const bool refused = looked && o.inPlace && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode);
  if (!looked || S_ISDIR(st.st_mode) || refused ||
      (o.inPlace && ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0)) {
    const bool walkable = !standardInput && !o.recursive;  // a folder named without -r
    if (refused) {
      source.failure = kNotRegular;
    } else if (S_ISDIR(st.st_mode)) {
      const std::string reason = Reason(std::make_error_code(std::errc::is_a_directory));
      source.failure = walkable ? Fill(Tr("{1}; -r walks it"), {reason}) : reason;
    } else {
      source.failure = Reason(LastError());
    }
    if (!standardInput) ::close(fd);
    return source;
  }
  // The size only scales the bar: a pipe, or a /proc file that reports 0, shows the
  // megabytes read instead.
  const bool regular = S_ISREG(st.st_mode);
  // Read-ahead helps a large file; a small one is read in one go anyway.
  if (regular && st.st_size > static_cast<off_t>(kBlockSize)) {
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  }
  // Standard input may stand past its start; a file opened here stands at it.
  const std::int64_t size = !regular        ? 0
                            : standardInput ? SizeAhead(fd, st)
                                            : static_cast<std::int64_t>(st.st_size);
  source.in = DescriptorInput(fd, !standardInput, size, InterruptSignal());
  if (regular) source.id = IdentityOf(st);
  return source;
}

std::string ReadHead(InputFile& in, std::vector<char>& buffer, std::error_code& ec) {
  buffer.resize(kDetectSampleSize);
  std::size_t have = 0;
  while (have < buffer.size()) {
    const std::size_t n = in.Read({buffer.data() + have, buffer.size() - have}, ec);
    if (n == 0) break;
    have += n;
  }
  return {buffer.data(), have};
}

const PassPlan& Worker::PlanFor(const Settings& settings, const PassOptions& options) {
  if (!plan || plan->PlanSettings() != settings) plan.emplace(PassKind::Recode, settings, options);
  return *plan;
}

FileOutcome RecodeFile(const FileTask& task, const RunContext& context, Worker& worker) {
  return FileRecoding(task, context, worker).Run();
}

PassOptions PlanOptions(const Options& o, bool countReplaced) {
  return {.countReplaced = countReplaced,
          .strict = Strict(o),
          .windowTables = o.windowTables,
          .layout = o.layout,
          .keepDel = o.exact && o.settings.CtrlMode == ControlCodes::Keep,
          .keepByteOrderMark = o.exact};
}

bool Strict(const Options& o) { return o.strict || (o.inPlace && !o.backupSuffix); }

}  // namespace vemor::cli
