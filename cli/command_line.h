// The command-line face of the program: recoding or guessing the encoding of files without
// a window, on the same engine as the window and with the same bytes as its result.
#pragma once

#include <optional>
#include <span>
#include <string>

#include "core/encoding/encodings.h"

namespace vemor::cli {

// Which face the program shows: the window (with a file to open, or none) or the command
// line. Chosen from the arguments, before anything of Qt starts: no option but --from
// starts the window, with one FILE or none.
struct Start {
  bool window = false;
  std::optional<std::string> file;  // the window's file, its bytes as given
  // The source code the window starts with, one of its six: --from's, or the one the guess
  // over the whole FILE is sure of; none keeps the window's default.
  std::optional<Encoding> source;
};
Start ChooseStart(std::span<char* const> args);  // the arguments after the program name

// Why the window cannot start here, as a message for standard error, or empty: the
// environment names no graphical session (DISPLAY, WAYLAND_DISPLAY) and no Qt platform
// (QT_QPA_PLATFORM), where Qt would abort.
std::string WindowUnavailable();

// Runs the command line on the arguments after the program name and returns the exit
// status: 0 when every file was done, 1 when one failed, 2 on a usage error (then no file
// is touched). Writes to the standard streams only; needs no display.
int RunCommandLine(std::span<char* const> args);

}  // namespace vemor::cli
