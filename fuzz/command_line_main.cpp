// The command line alone, without the window and so without Qt: the program that the fuzz
// build runs over random trees of files (tree_check), sanitized as the fuzzers are.
#include <cstddef>
#include <cstdio>
#include <span>

#include "cli/command_line.h"

int main(int argc, char* argv[]) {
  const std::span<char* const> args(argv + 1, static_cast<std::size_t>(argc > 0 ? argc - 1 : 0));
  if (vemor::cli::ChooseStart(args).window) {
    (void)std::fputs("vemor_command_line: this build has no window; give --to ENC\n", stderr);
    return 1;
  }
  return vemor::cli::RunCommandLine(args);
}
