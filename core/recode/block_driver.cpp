#include "core/recode/block_driver.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <stdexcept>

#include "core/recode/utf16_input.h"

namespace vemor {
namespace {

// Cleaned text is converted to the target this much at a time, when the target's bytes do
// not stand one for one for the cleaned ones.
constexpr std::size_t kConvertSlice = std::size_t{256} * 1024;

// A recoding from a one-byte source into a one-byte target is mapped once, by the cleaning:
// each source byte straight to the target's.
CleanedBytes Composed(const SourceReading& reading, const ByteRoute& route,
                      std::uint8_t replacement) {
  CleanedBytes cleaned;
  for (int b = 0x20; b < 256; ++b) {
    const std::uint8_t byte = reading.cleaned[b];
    cleaned.replaced[b] = byte == NoEquiv || route.lost[byte];
    cleaned.bytes[b] = byte == NoEquiv ? replacement : route.bytes[byte];
  }
  return cleaned;
}

void KeepDel(CleanedBytes& cleaned, std::uint8_t byte, bool lost) {
  cleaned.bytes[0x7F] = byte;
  cleaned.replaced[0x7F] = lost;
}

}  // namespace

PassPlan::PassPlan(PassKind kind, const Settings& settings, const PassOptions& options,
                   LineIndex* lines)
    : kind_(kind),
      settings_(settings),
      options_(options),
      lines_(kind != PassKind::Export ? lines : nullptr) {
  const bool count = options.countReplaced;
  const std::uint8_t replacement = settings.ReplChar();
  switch (kind) {
    case PassKind::Import:  // keeps the cleaned Windows-1251
      cleaner_.emplace(settings, lines, count);
      return;
    case PassKind::Export:
      mapper_.emplace(ReadingOf(encAnsi1251, CodeTables::Window), settings.DstCode,
                      CodeTables::Window, replacement, count);
      return;
    case PassKind::Recode:
      break;
  }
  const CodeTables tables = options.windowTables ? CodeTables::Window : CodeTables::Whole;
  SourceReading reading = ReadingOf(settings.SrcCode, tables);
  // DEL, where it is kept, is cleaned into itself, which stands for DEL in every reading but
  // a window's table.
  const bool keepDel = options.keepDel && !reading.windowImport;
  const TextLayout& layout = options.layout;
  if (!reading.utf8 && IsOneByte(settings.DstCode)) {
    const ByteRoute route = TargetBytesOf(reading, settings.DstCode, tables, replacement);
    CleanedBytes cleaned = Composed(reading, route, replacement);
    if (keepDel) KeepDel(cleaned, route.bytes[0x7F], route.lost[0x7F]);
    cleaner_.emplace(settings, cleaned, lines, count, layout);
    mapper_ = TargetMapper::Unchanged();
  } else {
    PutLettersInWindows1251Places(reading);
    CleanedBytes cleaned = CleanedBytesOf(reading, replacement);
    if (keepDel) KeepDel(cleaned, 0x7F, false);
    cleaner_.emplace(settings, cleaned, lines, count, layout);
    mapper_.emplace(reading, settings.DstCode, tables, replacement, count);
    if (options.keepByteOrderMark) mapper_->KeepByteOrderMark();
  }
  if (options.strict) check_.emplace(settings, tables);
}

class PassRun {
 public:
  PassRun(std::span<const PassPart> parts, InputFile& in, OutputFile& out, const PassSinks& sinks,
          std::size_t blockSize)
      : in_(in),
        out_(out),
        sinks_(sinks),
        lines_(parts.front().plan->lines_),
        keepPartial_(parts.front().plan->options_.keepPartial),
        blockSize_(std::max<std::size_t>(blockSize, 1)),
        parts_(parts),
        mapper_(parts.front().plan->mapper_),
        cleaner_(parts.front().plan->cleaner_),
        check_(parts.front().plan->check_) {
    inBlock_.reset(new char[blockSize_]);
    // Cleaned bytes gather until they fill a block: a block of source adds at most
    // MaxOutput(blockSize_), and the closing line end two more; a character cut short at
    // the end of the last block waits at the front (three bytes at most).
    const std::size_t gathered =
        cleaner_ ? blockSize_ + cleaner_->MaxOutput(blockSize_) + 2 + 3 : blockSize_;
    bool mapping = false;
    bool oneForOne = true;
    for (const PassPart& part : parts) {
      const std::optional<TargetMapper>& mapper = part.plan->mapper_;
      mapping = mapping || (mapper && !mapper->IsIdentity());
      oneForOne = oneForOne && (!mapper || mapper->OneForOne());
    }
    if (cleaner_ || mapping) outBlock_.reset(new char[gathered]);
    if (!oneForOne) {
      slice_ = std::min(kConvertSlice, gathered);
      converted_.reset(new char[TargetMapper::MaxOutput(slice_)]);
    }
  }

  PassResult Run(const std::stop_token& stop) {
    std::error_code ec;
    for (;;) {
      if (stop.stop_requested()) return Stopped();
      const std::size_t got = in_.Read({inBlock_.get(), blockSize_}, ec);
      // A source read through a conversion (UTF-16) or a repair counts the file's bytes.
      result_.bytesRead = in_.SourceBytes().value_or(result_.bytesRead + got);
      if (ec) return ReadFailed(ec);
      if (got == 0) {
        if (EndedTooSoon(in_, result_.bytesRead)) return ReadFailed(FileError::ShrankWhileRead);
        if (check_ && !check_->Finish()) return LostOne();
        break;
      }
      if (cleaner_) {
        // A block that holds the seam of the next part is read in two pieces, each in its
        // own part's code.
        for (std::size_t at = 0; at < got;) {
          const std::size_t cut = at + ToSeam(inBlock_.get() + at, got - at);
          const std::size_t n = cut - at;
          if (check_ && !check_->Scan(inBlock_.get() + at, n)) return LostOne();
          pending_ += cleaner_->Clean(inBlock_.get() + at, n, outBlock_.get() + pending_, Made());
          seen_ += n;
          at = cut;
          if (AtSeam() && !NextPart()) return WriteFailed();
        }
        if (sinks_.read) sinks_.read(result_.bytesRead);
        if (pending_ >= blockSize_ && !WritePending(false)) return WriteFailed();
      } else {
        // A block of clean text: mapped as it is, or with the identity not even copied.
        const char* bytes = inBlock_.get();
        if (outBlock_) {
          std::size_t taken = 0;
          mapper_->Convert(inBlock_.get(), got, outBlock_.get(), false, taken);
          bytes = outBlock_.get();
        }
        if (sinks_.read) sinks_.read(result_.bytesRead);
        if (!out_.Write({bytes, got}, error_)) return WriteFailed();
        result_.bytesWritten += got;
        if (sinks_.written) sinks_.written(result_.bytesWritten, false);
      }
    }
    if (cleaner_) {
      pending_ += cleaner_->Finish(outBlock_.get() + pending_, Made());
      finished_ = true;
      if (!WritePending(true)) return WriteFailed();
    } else if (sinks_.written) {
      sinks_.written(result_.bytesWritten, true);
    }
    if (stop.stop_requested()) return Failed(PassStep::Stopped, Canceled());
    if (!out_.Commit(ec)) return Failed(PassStep::Commit, ec);
    result_.bytesMade = result_.bytesWritten;
    result_.replaced = Replaced();
    return result_;
  }

  // What stood when memory ran out.
  PassResult OutOfMemory() {
    EndIndex();
    return Failed(PassStep::Memory, std::make_error_code(std::errc::not_enough_memory));
  }

 private:
  static std::error_code Canceled() { return std::make_error_code(std::errc::operation_canceled); }

  std::uint64_t Made() const { return result_.bytesWritten + pending_; }
  std::uint64_t Replaced() const {
    return (cleaner_ ? cleaner_->Replaced() : 0) + (mapper_ ? mapper_->Lost() : 0);
  }
  // Whether the cleaned bytes change on their way out.
  bool Mapping() const { return mapper_ && !mapper_->IsIdentity(); }

  // The line feed before the next part's first line, counted through the source.
  std::uint64_t SeamFeeds() const { return parts_[part_ + 1].firstLine - 1; }
  bool AtSeam() const { return part_ + 1 < parts_.size() && feeds_ == SeamFeeds(); }
  // How many of the n source bytes at p belong to the part being read: up to the seam of
  // the next part if it lies among them.
  std::size_t ToSeam(const char* p, std::size_t n) {
    if (part_ + 1 >= parts_.size()) return n;
    const char* q = p;
    const char* const end = p + n;
    while (feeds_ < SeamFeeds()) {
      q = static_cast<const char*>(std::memchr(q, '\n', static_cast<std::size_t>(end - q)));
      if (q == nullptr) return n;
      ++q;
      ++feeds_;
    }
    return static_cast<std::size_t>(q - p);
  }
  // At a seam: the text cleaned so far goes out in the part's code, and the next part's
  // tools take over where these stop.
  bool NextPart() {
    if (!Flush(/*end=*/true, error_)) return false;
    const PassPlan& plan = *parts_[++part_].plan;
    std::optional<TargetMapper> mapper = plan.mapper_;
    std::optional<SourceCleaner> cleaner = plan.cleaner_;
    std::optional<LossCheck> check = plan.check_;
    if (mapper && mapper_) mapper->ContinueFrom(*mapper_);
    if (cleaner && cleaner_) cleaner->ContinueFrom(*cleaner_);
    if (check && check_) check->ContinueFrom(*check_, seen_);
    mapper_ = std::move(mapper);
    cleaner_ = std::move(cleaner);
    check_ = std::move(check);
    return true;
  }

  bool Write(const char* bytes, std::size_t n, std::error_code& ec) {
    if (!out_.Write({bytes, n}, ec)) return false;
    result_.bytesWritten += n;
    return true;
  }

  // Converts the gathered bytes to the target and writes them. A character cut short at
  // their end stays gathered, unless the text ends.
  bool Flush(bool end, std::error_code& ec) {
    if (!Mapping()) {
      if (!Write(outBlock_.get(), pending_, ec)) return false;
      pending_ = 0;
      return true;
    }
    if (mapper_->OneForOne()) {
      std::size_t taken = 0;
      mapper_->Convert(outBlock_.get(), pending_, outBlock_.get(), end, taken);
      if (!Write(outBlock_.get(), pending_, ec)) return false;
      pending_ = 0;
      return true;
    }
    std::size_t done = 0;
    while (done < pending_) {
      const std::size_t slice = std::min(slice_, pending_ - done);
      const bool last = done + slice == pending_;
      std::size_t taken = 0;
      const std::size_t made =
          mapper_->Convert(outBlock_.get() + done, slice, converted_.get(), end && last, taken);
      if (!Write(converted_.get(), made, ec)) return false;
      done += taken;
      if (last && taken < slice) break;
    }
    std::memmove(outBlock_.get(), outBlock_.get() + done, pending_ - done);
    pending_ -= done;
    return true;
  }

  bool WritePending(bool end) {
    if (!Flush(end, error_)) return false;
    if (sinks_.written) sinks_.written(result_.bytesWritten, end);
    return true;
  }

  // After a failed read or a stop: what was made still reaches the output where the caller
  // keeps it, and the index ends there.
  void KeepPartial() {
    if (keepPartial_ && pending_ > 0) {
      const std::uint64_t made = Made();
      std::error_code ignored;
      Flush(false, ignored);  // a character cut short is not made
      result_.bytesMade = made;
    }
    EndIndex();
  }

  // A text cut short ends where its bytes end (a finished one already has its end).
  void EndIndex() {
    if (lines_ != nullptr && !finished_) lines_->SetTextEnd(Made());
  }

  PassResult LostOne() {
    result_.loss = check_->Found();
    return Failed(PassStep::Lost, std::make_error_code(std::errc::illegal_byte_sequence));
  }
  PassResult Stopped() {
    KeepPartial();
    return Failed(PassStep::Stopped, Canceled());
  }
  PassResult ReadFailed(std::error_code ec) {
    KeepPartial();
    return Failed(PassStep::Read, ec);
  }
  PassResult WriteFailed() {
    if (lines_ != nullptr) lines_->SetTextEnd(Made());
    return Failed(PassStep::Write, error_);
  }
  PassResult Failed(PassStep step, std::error_code ec) {
    if (result_.bytesMade < Made()) result_.bytesMade = Made();
    result_.replaced = Replaced();
    result_.step = step;
    result_.error = ec;
    return result_;
  }

  InputFile& in_;
  OutputFile& out_;
  const PassSinks& sinks_;
  LineIndex* const lines_;
  const bool keepPartial_;
  const std::size_t blockSize_;
  std::span<const PassPart> parts_;
  std::size_t part_ = 0;     // being read
  std::uint64_t feeds_ = 0;  // line feeds of the source counted, while a seam is ahead
  std::uint64_t seen_ = 0;   // source bytes cleaned
  std::optional<TargetMapper> mapper_;
  std::optional<SourceCleaner> cleaner_;
  std::optional<LossCheck> check_;
  std::unique_ptr<char[]> inBlock_;
  std::unique_ptr<char[]> outBlock_;
  std::unique_ptr<char[]> converted_;  // the target's bytes of a slice of cleaned text
  std::size_t slice_ = 0;              // cleaned bytes converted at a time
  std::size_t pending_ = 0;            // cleaned bytes not yet written
  bool finished_ = false;              // the cleaner has ended the text
  std::error_code error_;              // of the last write
  PassResult result_;
};

namespace {

PassResult NoMemory() {
  PassResult result;
  result.step = PassStep::Memory;
  result.error = std::make_error_code(std::errc::not_enough_memory);
  return result;
}

}  // namespace

PassResult RunPass(const PassPlan& plan, InputFile& in, OutputFile& out, const PassSinks& sinks,
                   const std::stop_token& stop, std::optional<std::size_t> blockSize) {
  const PassPart whole{1, &plan};
  return RunPass(std::span(&whole, 1), in, out, sinks, stop, blockSize);
}

PassResult RunPass(std::span<const PassPart> parts, InputFile& in, OutputFile& out,
                   const PassSinks& sinks, const std::stop_token& stop,
                   std::optional<std::size_t> blockSize) {
  const PassPlan& plan = *parts.front().plan;
  std::optional<Utf16Input> utf16;
  std::optional<PassRun> pass;
  try {
    // (A source in parts has none in UTF-16, which has no line feed byte of its own.)
    const EncodingForm form = InfoOf(plan.PlanSettings().SrcCode).form;
    if (plan.Kind() == PassKind::Recode &&
        (form == EncodingForm::Utf16Le || form == EncodingForm::Utf16Be)) {
      utf16.emplace(in, form == EncodingForm::Utf16Be);
    }
    pass.emplace(parts, utf16 ? *utf16 : in, out, sinks,
                 blockSize.value_or(plan.Options().blockSize));
  } catch (const std::bad_alloc&) {
    return NoMemory();
  }
  try {
    return pass->Run(stop);
  } catch (const std::bad_alloc&) {
    return pass->OutOfMemory();
  } catch (const std::length_error&) {  // past the most lines a line index holds
    return pass->OutOfMemory();
  }
}

PassResult RunPass(PassKind kind, const Settings& settings, InputFile& in, OutputFile& out,
                   const PassSinks& sinks, const std::stop_token& stop,
                   const PassOptions& options) {
  std::optional<PassPlan> plan;
  try {
    plan.emplace(kind, settings, options, sinks.lines);
  } catch (const std::bad_alloc&) {
    return NoMemory();
  }
  return RunPass(*plan, in, out, sinks, stop);
}

}  // namespace vemor
