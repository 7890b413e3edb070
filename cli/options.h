// The command line's options: what the arguments ask for, read without touching any file,
// and the texts of --help and --version.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/settings.h"

namespace vemor::cli {

enum class Action : std::uint8_t { Recode, Detect, Help, Version };

struct Options {
  Action action = Action::Recode;
  Settings settings;                        // the window's defaults unless options say otherwise
  bool guessSource = false;                 // --from auto: settings.SrcCode is guessed per file
  std::optional<std::string> output;        // -o; "-" is standard output
  std::optional<std::string> outputDir;     // --output-dir
  bool recursive = false;                   // -r: folders among the files are walked
  bool verbose = false;                     // -v: a summary line even off a terminal
  bool inPlace = false;                     // --in-place: each file is its own target
  bool strict = false;                      // --strict: a character lost fails the file
  bool windowTables = false;                // --window: the window's six codes by its tables
  bool repair = false;                      // --repair: undo wrong readings line by line
  unsigned jobs = 0;                        // -j: files recoded at once; 0: one a core
  std::optional<std::string> backupSuffix;  // --backup: the old file kept as name + suffix
  std::vector<std::string> files;           // "-" is standard input; none means "-"
};

// The options, or the one-line reason why the command line is wrong (without the program
// name): a usage error.
struct Parsed {
  Options options;
  std::string error;
};
Parsed ParseArguments(std::span<char* const> args);

std::string HelpText();
std::string VersionText();

}  // namespace vemor::cli
