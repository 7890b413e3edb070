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

// What a pass maps its cleaned text with: nothing for the import (it keeps Windows-1251),
// the window's table for the export, and for a recoding whatever the codes ask.
std::optional<TargetMapper> MapperOf(PassKind kind, const Settings& settings, bool count) {
  if (kind == PassKind::Import) return std::nullopt;
  const Encoding cleaned = kind == PassKind::Export ? encAnsi1251 : CleanedCode(settings.SrcCode);
  return std::make_optional<TargetMapper>(cleaned, settings.DstCode, settings.ReplChar(), count);
}

}  // namespace

PassPlan::PassPlan(PassKind kind, const Settings& settings, const PassOptions& options,
                   LineIndex* lines)
    : kind_(kind),
      settings_(settings),
      options_(options),
      lines_(kind != PassKind::Export ? lines : nullptr),
      mapper_(MapperOf(kind, settings, options.countReplaced)) {
  if (kind != PassKind::Export) cleaner_.emplace(settings, lines, options.countReplaced);
  if (kind == PassKind::Recode && options.strict) check_.emplace(settings);
}

class PassRun {
 public:
  PassRun(const PassPlan& plan, InputFile& in, OutputFile& out, const PassSinks& sinks,
          std::size_t blockSize)
      : in_(in),
        out_(out),
        sinks_(sinks),
        lines_(plan.lines_),
        keepPartial_(plan.options_.keepPartial),
        blockSize_(std::max<std::size_t>(blockSize, 1)),
        mapper_(plan.mapper_),
        cleaner_(plan.cleaner_),
        check_(plan.check_) {
    inBlock_.reset(new char[blockSize_]);
    // Cleaned bytes gather until they fill a block: a block of source adds at most
    // MaxOutput(blockSize_), and the closing line end two more; a character cut short at
    // the end of the last block waits at the front (three bytes at most).
    const std::size_t gathered =
        cleaner_ ? blockSize_ + cleaner_->MaxOutput(blockSize_) + 2 + 3 : blockSize_;
    if (cleaner_ || Mapping()) outBlock_.reset(new char[gathered]);
    if (mapper_ && !mapper_->OneForOne()) {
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
      if (check_ && !check_->Scan(inBlock_.get(), got)) return LostOne();
      if (cleaner_) {
        pending_ += cleaner_->Clean(inBlock_.get(), got, outBlock_.get() + pending_, Made());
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
  std::optional<Utf16Input> utf16;
  std::optional<PassRun> pass;
  try {
    const EncodingForm form = InfoOf(plan.PlanSettings().SrcCode).form;
    if (plan.Kind() == PassKind::Recode &&
        (form == EncodingForm::Utf16Le || form == EncodingForm::Utf16Be)) {
      utf16.emplace(in, form == EncodingForm::Utf16Be);
    }
    pass.emplace(plan, utf16 ? *utf16 : in, out, sinks,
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
