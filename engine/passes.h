// The two passes: source file to work file (import) and work file to target (export).
#pragma once

#include <cstddef>
#include <cstdint>
#include <system_error>

#include "window_port.h"

namespace vemor {

// Reads AppState.SourceName in the chosen source encoding, cleans it and writes the work
// file in Windows-1251, previewing the text in ViewText.
void ImportPass(WindowPort& window);

// Maps the work file through the target table into AppState.TargetName, previewing the
// result in TextNew and reporting the outcome in ViewText.
void ExportPass(WindowPort& window);

// Steps the progress bar for n more input bytes: one step each time StepCount reaches
// StepBytes, exactly as a byte-by-byte count would.
void AdvanceProgress(WindowPort& window, std::int64_t n);

// Reads the next block of the open input (InHandle), up to InSize in all: the number of
// bytes read, or 0 when the read failed (ec set) or the input ended early (ec clear).
std::size_t ReadNextBlock(char* buffer, std::error_code& ec);

}  // namespace vemor
