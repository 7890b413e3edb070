// The command line's options: what the arguments ask for, read without touching any file,
// and the texts of --help and --version.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/settings.h"
#include "core/text/source_cleaner.h"

namespace vemor::cli {

enum class Action : std::uint8_t {
  Recode,
  Detect,
  List,    // -l: the encodings
  Window,  // no --to nor --detect: the window, with one FILE or none
  Help,
  Version,
};

struct Options {
  Action action = Action::Recode;
  Settings settings;                        // the window's defaults unless options say otherwise
  TextLayout layout;                        // --eol, --blank-lines, --tab=keep (and --exact)
  bool exact = false;                       // --exact: recode only (DEL, a UTF-8 mark kept too)
  bool guessSource = true;                  // --from auto (the default): guessed per file
  std::optional<std::string> output;        // -o; "-" is standard output
  std::optional<std::string> outputDir;     // --output-dir
  bool recursive = false;                   // -r: folders among the files are walked
  bool verbose = false;                     // -v: a summary line even off a terminal
  bool inPlace = false;                     // --in-place: each file is its own target
  bool strict = false;                      // --strict: a character lost fails the file
  bool windowTables = false;                // --window: the window's six codes by its tables
  bool repair = false;                      // --repair: undo wrong readings line by line
  bool iconvNames = false;                  // --iconv-names: --detect names them as iconv does
  unsigned jobs = 0;                        // -j: files recoded at once; 0: one a core
  std::optional<std::string> backupSuffix;  // --backup: the old file kept as name + suffix
  std::string targetExtension = "lit";      // --suffix: of a target beside its source, no dot
  std::vector<std::string> files;           // "-" is standard input; none means "-"
};

// Whether getopt_long tells the errors it finds itself, on standard error as
// "vemor: unrecognized option '--bogus'", or keeps quiet about them.
enum class GetoptErrors : std::uint8_t { Tell, Quiet };

struct Parsed {
  Options options;
  bool wrong = false;  // a usage error
  // Its one-line reason (without the program name), or empty where getopt_long has told it.
  std::string error;
};
// Options are read by glibc's getopt_long: short ones bundle (-rv, -j4, -o-), a long one
// may be cut to any unique start, and -- ends the options; options and files may come in
// any order (unless POSIXLY_CORRECT is set, as getopt_long has it).
Parsed ParseArguments(std::span<char* const> args, GetoptErrors errors = GetoptErrors::Tell);

// --help, in the user's language.
std::string HelpText();
// The OPTIONS section of the manual page, in roff and in the user's language, from the same
// table as --help (script/update-man puts it into docs/vemor.1 and docs/vemor.ru.1).
std::string ManualOptions();
std::string VersionText();

}  // namespace vemor::cli
