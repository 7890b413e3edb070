// The command line's options: what the arguments ask for, read without touching any file,
// and the texts of --help and --version.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vemor::cli {

enum class Action : std::uint8_t { Recode, Detect, Help, Version };

struct Options {
  Action action = Action::Recode;
  std::optional<int> from = 2;           // the source encoding; nullopt guesses it (--from auto)
  int to = 2;                            // the target encoding
  std::uint8_t tab = 5;                  // the slider's value: a tab becomes tab + 1 blanks
  std::uint8_t ctrlMode = 1;             // 0 keep the control codes, 1 only line ends
  int replMode = 0;                      // space, star, hash, plus
  std::optional<std::string> output;     // -o; "-" is standard output
  std::optional<std::string> outputDir;  // --output-dir
  std::vector<std::string> files;        // "-" is standard input; none means "-"
};

// The options, or the one-line reason why the command line is wrong (without the program
// name): a usage error.
struct Parsed {
  Options options;
  std::string error;
};
Parsed ParseArguments(std::span<char* const> args);

// Encoding names as the command line takes them: the short names, and iconv's names in
// any case. Targets are only 866, KOI8-R and Windows-1251.
std::optional<int> SourceEncodingFromName(std::string_view name);
std::optional<int> TargetEncodingFromName(std::string_view name);

std::string HelpText();
std::string VersionText();

}  // namespace vemor::cli
