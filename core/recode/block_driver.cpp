#include "core/recode/block_driver.h"

#include <algorithm>
#include <memory>
#include <new>
#include <optional>
#include <stdexcept>

#include "core/text/byte_scan.h"
#include "core/text/source_cleaner.h"

namespace vemor {
namespace {

ByteTable IdentityTable() {
  ByteTable table{};
  for (int b = 0; b < 256; ++b) table[b] = static_cast<std::uint8_t>(b);
  return table;
}

// Whether a source that gave its last byte ended too soon: before the size it had when
// opened, or before what was already read from it (cut while read). A file that reports
// no size (a pipe, a /proc file) has no size to fall short of.
bool EndedTooSoon(const InputFile& in, std::uint64_t bytesRead) {
  if (in.Size() > 0 && bytesRead < static_cast<std::uint64_t>(in.Size())) return true;
  const std::int64_t now = in.Id().size;
  return now > 0 && static_cast<std::uint64_t>(now) < bytesRead;
}

// The Windows-1251 bytes that a target has no equivalent for.
ByteSet WithoutEquivalent(Encoding target) {
  const TargetTable& table = TargetTableOf(target);
  ByteSet lost{};
  for (int b = 0; b < 256; ++b) lost[b] = table[b] == NoEquiv;
  return lost;
}

class Pass {
 public:
  Pass(PassKind kind, const Settings& settings, InputFile& in, OutputFile& out,
       const PassSinks& sinks, const PassOptions& options)
      : in_(in),
        out_(out),
        sinks_(sinks),
        keepPartial_(options.keepPartial),
        blockSize_(std::max<std::size_t>(options.blockSize, 1)),
        target_(kind == PassKind::Import ? IdentityTable() : TargetTableOf(settings.DstCode),
                kind == PassKind::Import || !options.countReplaced
                    ? ByteSet{}
                    : WithoutEquivalent(settings.DstCode)) {
    if (kind != PassKind::Export) cleaner_.emplace(settings, sinks.lines, options.countReplaced);
    inBlock_.reset(new char[blockSize_]);
    // Cleaned bytes gather until they fill a block: a block of source adds at most
    // MaxOutput(blockSize_), and the closing line end two more.
    if (cleaner_) {
      outBlock_.reset(new char[blockSize_ + cleaner_->MaxOutput(blockSize_) + 2]);
    } else if (!target_.IsIdentity()) {
      outBlock_.reset(new char[blockSize_]);
    }
  }

  PassResult Run(const std::stop_token& stop) {
    std::error_code ec;
    for (;;) {
      if (stop.stop_requested()) return Stopped();
      const std::size_t got = in_.Read({inBlock_.get(), blockSize_}, ec);
      if (ec) return ReadFailed(ec);
      if (got == 0) {
        if (EndedTooSoon(in_, result_.bytesRead)) return ReadFailed(FileError::ShrankWhileRead);
        break;
      }
      result_.bytesRead += got;
      if (cleaner_) {
        pending_ += cleaner_->Clean(inBlock_.get(), got, outBlock_.get() + pending_, Made());
        if (sinks_.read) sinks_.read(result_.bytesRead);
        if (pending_ >= blockSize_ && !WritePending(false)) return WriteFailed();
      } else {
        // A block of clean text: mapped as it is, or with the identity not even copied.
        const char* bytes = inBlock_.get();
        if (outBlock_) {
          lost_ += target_.Map(inBlock_.get(), outBlock_.get(), got);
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
  std::uint64_t Replaced() const { return (cleaner_ ? cleaner_->Replaced() : 0) + lost_; }

  // Maps the gathered bytes to the target, in place.
  void MapPending() {
    if (!target_.IsIdentity()) lost_ += target_.Map(outBlock_.get(), outBlock_.get(), pending_);
  }

  // Maps the gathered bytes to the target and writes them.
  bool WritePending(bool end) {
    MapPending();
    if (!out_.Write({outBlock_.get(), pending_}, error_)) return false;
    result_.bytesWritten += pending_;
    pending_ = 0;
    if (sinks_.written) sinks_.written(result_.bytesWritten, end);
    return true;
  }

  // After a failed read or a stop: what was made still reaches the output where the caller
  // keeps it, and the index ends there.
  void KeepPartial() {
    if (keepPartial_ && pending_ > 0) {
      const std::uint64_t made = Made();
      std::error_code ignored;
      MapPending();
      if (out_.Write({outBlock_.get(), pending_}, ignored)) {
        result_.bytesWritten += pending_;
        pending_ = 0;
      }
      result_.bytesMade = made;
    }
    EndIndex();
  }

  // A text cut short ends where its bytes end (a finished one already has its end).
  void EndIndex() {
    if (sinks_.lines != nullptr && !finished_) sinks_.lines->SetTextEnd(Made());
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
    if (sinks_.lines != nullptr) sinks_.lines->SetTextEnd(Made());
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
  const bool keepPartial_;
  const std::size_t blockSize_;
  const ByteMap target_;
  std::optional<SourceCleaner> cleaner_;
  std::unique_ptr<char[]> inBlock_;
  std::unique_ptr<char[]> outBlock_;
  std::size_t pending_ = 0;  // cleaned bytes not yet written
  std::uint64_t lost_ = 0;   // bytes the target has no equivalent for
  bool finished_ = false;    // the cleaner has ended the text
  std::error_code error_;    // of the last write
  PassResult result_;
};

}  // namespace

PassResult RunPass(PassKind kind, const Settings& settings, InputFile& in, OutputFile& out,
                   const PassSinks& sinks, const std::stop_token& stop,
                   const PassOptions& options) {
  std::optional<Pass> pass;
  try {
    pass.emplace(kind, settings, in, out, sinks, options);
  } catch (const std::bad_alloc&) {
    PassResult result;
    result.step = PassStep::Memory;
    result.error = std::make_error_code(std::errc::not_enough_memory);
    return result;
  }
  try {
    return pass->Run(stop);
  } catch (const std::bad_alloc&) {
    return pass->OutOfMemory();
  } catch (const std::length_error&) {  // past the most lines a line index holds
    return pass->OutOfMemory();
  }
}

}  // namespace vemor
