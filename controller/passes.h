// The two passes: source file to work file (import) and work file to target (export).
// Either may run on a thread of its own; a stop requested through the token ends it at
// the next block, every file left as it was before the pass.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stop_token>

#include "controller/window_port.h"

namespace vemor {

// Reads AppState.SourceName in the chosen source encoding, cleans it and writes the work
// file in Windows-1251, showing the text in ViewText as it is written.
void ImportPass(WindowPort& window, const std::stop_token& stop = {});

// Maps the work file through the target table into AppState.TargetName, showing the
// result in TextNew and reporting the outcome in ViewText.
void ExportPass(WindowPort& window, const std::stop_token& stop = {});

// Steps the progress bar for n more input bytes: one step each time StepCount reaches
// StepBytes, exactly as a byte-by-byte count would.
void AdvanceProgress(WindowPort& window, std::int64_t n);

// Of a block of got bytes just read, those that count for progress: bytes past the size
// the input had when opened leave the bar where it is, full.
std::int64_t ProgressBytes(std::size_t got);

}  // namespace vemor
