#include "core/recode/recode.h"

#include <algorithm>
#include <array>
#include <memory>
#include <new>
#include <stdexcept>

#include "core/encoding/code_tables.h"
#include "core/encoding/source_tables.h"

namespace vemor {
namespace {

RecodeResult Failed(RecodeResult result, RecodeStep step, std::error_code ec) {
  result.step = step;
  result.error = ec;
  return result;
}

}  // namespace

RecodeSettings RecodeSettings::Make(int sourceEncoding, int targetEncoding, std::uint8_t ctrlMode,
                                    std::uint8_t tabWidth, int replMode) {
  RecodeSettings s;
  s.clean.srcTable = SourceTables().at(static_cast<std::size_t>(sourceEncoding));
  s.clean.ctrlMode = ctrlMode;
  s.clean.tabWidth = tabWidth;
  s.clean.replChar = kReplChars.at(static_cast<std::size_t>(replMode));
  s.target = TargetTables().at(static_cast<std::size_t>(targetEncoding));
  return s;
}

RecodeResult Recode(InputFile& in, OutputFile& out, const RecodeSettings& settings,
                    const RecodeProgress& progress, const std::stop_token& stop) {
  RecodeResult result;
  SourceCleaner cleaner(settings.clean);
  const ByteMap target(settings.target);
  const bool copy = target.IsIdentity();

  std::unique_ptr<char[]> inBlock;
  std::unique_ptr<char[]> outBlock;
  // Cleaned bytes gather until they fill a block: a block of source adds at most
  // MaxOutput(kBlockSize), and the closing line end two more.
  const std::size_t outRoom = kBlockSize + cleaner.MaxOutput(kBlockSize) + 2;
  try {
    inBlock.reset(new char[kBlockSize]);
    outBlock.reset(new char[outRoom]);
  } catch (const std::bad_alloc&) {
    return Failed(result, RecodeStep::Read, std::make_error_code(std::errc::not_enough_memory));
  }
  std::size_t outSize = 0;
  std::error_code ec;

  // Maps the gathered bytes to the target and writes them.
  auto flush = [&] {
    if (!copy) target.Map(outBlock.get(), outBlock.get(), outSize);
    if (!out.Write({outBlock.get(), outSize}, ec)) return false;
    result.bytesWritten += outSize;
    outSize = 0;
    return true;
  };

  for (;;) {
    if (stop.stop_requested()) {
      return Failed(result, RecodeStep::Stopped,
                    std::make_error_code(std::errc::operation_canceled));
    }
    const std::size_t got = in.Read({inBlock.get(), kBlockSize}, ec);
    if (ec) return Failed(result, RecodeStep::Read, ec);
    if (got == 0) break;
    outSize +=
        cleaner.Clean(inBlock.get(), got, outBlock.get() + outSize, result.bytesWritten + outSize);
    result.bytesRead += got;
    if (outSize >= kBlockSize && !flush()) return Failed(result, RecodeStep::Write, ec);
    if (progress) progress(result.bytesRead);
  }
  outSize += cleaner.Finish(outBlock.get() + outSize, result.bytesWritten + outSize);
  if (!flush()) return Failed(result, RecodeStep::Write, ec);
  if (stop.stop_requested()) {
    return Failed(result, RecodeStep::Stopped, std::make_error_code(std::errc::operation_canceled));
  }
  if (!out.Commit(ec)) return Failed(result, RecodeStep::Commit, ec);
  return result;
}

}  // namespace vemor
