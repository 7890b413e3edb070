// The one loop that carries a text from an input to an output a block at a time, for the
// window's import (clean the source into Windows-1251), its export (map Windows-1251 to
// the target) and the command line's recoding (both at once). Every face gets the same
// outcome for the same fault, and the sound one: a source that ends before its size when
// opened, or before what was already read from it, is a read error and nothing is put in
// place. Memory stays within a few blocks, whatever the size.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <stop_token>
#include <system_error>

#include "core/files/file_io.h"
#include "core/recode/loss_check.h"
#include "core/recode/target_mapper.h"
#include "core/settings.h"
#include "core/text/line_index.h"
#include "core/text/source_cleaner.h"

namespace vemor {

enum class PassKind : std::uint8_t {
  Import,  // clean the source into Windows-1251
  Export,  // map clean Windows-1251 to the target
  Recode,  // clean the source and map it to the target
};

// Where a pass tells what it has done, as it goes. Each may be left out.
struct PassSinks {
  // Receives the start of every line of the cleaned text (the import, the recoding).
  LineIndex* lines = nullptr;
  // After each block read: the bytes read from the input so far.
  std::function<void(std::uint64_t bytesRead)> read;
  // After each write: the bytes in the output so far; end once the whole text is there.
  std::function<void(std::uint64_t bytesWritten, bool end)> written;
};

// Where a pass stopped short.
enum class PassStep : std::uint8_t {
  Done,     // the output was written and committed
  Read,     // reading the input failed, or it ended too soon (FileError::ShrankWhileRead)
  Write,    // writing the output failed
  Commit,   // the output could not be put in place
  Stopped,  // a stop was requested
  Memory,   // memory ran out
  Lost,     // a strict recoding met a character that would not come through (loss)
};

struct PassResult {
  std::uint64_t bytesRead = 0;
  std::uint64_t bytesWritten = 0;  // reached the output
  std::uint64_t bytesMade = 0;     // made, whether or not they reached the output
  // Characters without an equivalent, when counted: source bytes that became the
  // replacement character (control codes among them in "Только Enter" mode), and bytes the
  // target has none for.
  std::uint64_t replaced = 0;
  PassStep step = PassStep::Done;
  std::error_code error;  // why, unless Done (Stopped: operation_canceled)
  Loss loss;              // Lost: what and where

  bool ok() const { return step == PassStep::Done; }
};

struct PassOptions {
  // After a failed read or a stop, the bytes made so far are still written to the output
  // (the window shows them), and a line index is ended where they end.
  bool keepPartial = false;
  // Bytes read at a time. The passes use kBlockSize; smaller blocks put many block
  // boundaries into a short text, for checking the loop at its seams.
  std::size_t blockSize = kBlockSize;
  // Count the characters without an equivalent (PassResult::replaced); it costs a little
  // time.
  bool countReplaced = false;
  // A recoding fails at the first character that would not come through as itself,
  // before the block that holds it is written.
  bool strict = false;
  // A recoding reads and writes the window's six codes through the window's tables, byte for
  // byte as its import and export do; else by their whole character sets. (The import and
  // the export are the window's, and always go through its tables.)
  bool windowTables = false;
  // How a recoding lays out its lines: the window's cleaning unless the command line asks
  // for another. (The import is the window's, and always cleans as the window does.)
  TextLayout layout = {};
  // A recoding keeps DEL (0x7F), which the cleaning otherwise replaces, where its source is
  // not read through a window's table.
  bool keepDel = false;
  // A recoding from UTF-8 into UTF-8 keeps a byte order mark at the start, which is
  // otherwise dropped.
  bool keepByteOrderMark = false;
};

// A pass's tables for a kind, settings and options, made once for the passes over many
// files (each pass starts from a copy, which costs far less than making them).
class PassPlan {
 public:
  // lines: the line index that the passes report to, one pass at a time (or none).
  PassPlan(PassKind kind, const Settings& settings, const PassOptions& options = {},
           LineIndex* lines = nullptr);

  PassKind Kind() const { return kind_; }
  const Settings& PlanSettings() const { return settings_; }
  const PassOptions& Options() const { return options_; }

 private:
  friend class PassRun;

  PassKind kind_;
  Settings settings_;
  PassOptions options_;
  LineIndex* lines_;
  std::optional<TargetMapper> mapper_;
  std::optional<SourceCleaner> cleaner_;
  std::optional<LossCheck> check_;
};

// Reads in to its real end (whatever size it had when opened), writes the text to out and
// commits it; the stop is looked at before each block and before the commit. On failure
// or a stop out is left uncommitted (the caller drops it, and with it everything written).
PassResult RunPass(PassKind kind, const Settings& settings, InputFile& in, OutputFile& out,
                   const PassSinks& sinks = {}, const std::stop_token& stop = {},
                   const PassOptions& options = {});

// The same pass made from a plan; blockSize, when given, in place of the plan's. The line
// index is the plan's, whatever sinks.lines says.
PassResult RunPass(const PassPlan& plan, InputFile& in, OutputFile& out,
                   const PassSinks& sinks = {}, const std::stop_token& stop = {},
                   std::optional<std::size_t> blockSize = std::nullopt);

// A part of a source that changes its code at the start of a line: the line it starts on
// (from 1; line n starts after the source's (n - 1)th line feed), and the plan of a
// recoding that reads it.
struct PassPart {
  std::uint64_t firstLine = 1;
  const PassPlan* plan = nullptr;
};

// A recoding of a source in parts, each read in its own code, in order of their lines (the
// first from line 1). The plans differ in the source code alone, and are recodings. The
// cleaning goes on across each seam as through one text, and a strict recoding counts its
// lines through the whole source.
PassResult RunPass(std::span<const PassPart> parts, InputFile& in, OutputFile& out,
                   const PassSinks& sinks = {}, const std::stop_token& stop = {},
                   std::optional<std::size_t> blockSize = std::nullopt);

}  // namespace vemor
