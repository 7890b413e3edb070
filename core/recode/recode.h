// Recoding in one streaming pass, for the command line: each block read from the source is
// cleaned as the import cleans it and mapped through the target table as the export maps
// the work file, then written. The bytes are those of the window's import and export with
// the same settings; there is no work file and no program state is touched.
#pragma once

#include <cstdint>
#include <functional>
#include <stop_token>
#include <system_error>

#include "core/text/byte_scan.h"
#include "core/files/file_io.h"
#include "core/text/source_cleaner.h"

namespace vemor {

struct RecodeSettings {
  CleanSettings clean;  // the source table and the cleaning, as the import takes them
  ByteTable target{};   // Windows-1251 to the target, as the export maps the work file

  // The settings the window would use with these choices: the items of the source, target,
  // replacement and control-code groups, and the slider's value.
  static RecodeSettings Make(int sourceEncoding, int targetEncoding, std::uint8_t ctrlMode,
                             std::uint8_t tabWidth, int replMode);
};

// Where a recoding stopped short.
enum class RecodeStep : std::uint8_t {
  Done,     // the target was written and committed
  Read,     // reading the source failed
  Write,    // writing the target failed
  Commit,   // the target could not be put in place
  Stopped,  // a stop was requested
};

struct RecodeResult {
  std::uint64_t bytesRead = 0;
  std::uint64_t bytesWritten = 0;
  RecodeStep step = RecodeStep::Done;
  std::error_code error;  // why, unless Done (Stopped: operation_canceled)

  bool ok() const { return step == RecodeStep::Done; }
};

// Told of the source bytes read so far, after each block.
using RecodeProgress = std::function<void(std::uint64_t bytesRead)>;

// Reads in to its real end (whatever size it had when opened), writes the recoded text to
// out and commits it. On failure or a stop out is left uncommitted: the caller drops it, and
// with it everything written. Memory stays within a few blocks whatever the size.
RecodeResult Recode(InputFile& in, OutputFile& out, const RecodeSettings& settings,
                    const RecodeProgress& progress = {}, const std::stop_token& stop = {});

}  // namespace vemor
