#include <QApplication>
#include <cstdio>
#include <span>
#include <string>

#include "app/application_setup.h"
#include "app/vemor_window.h"
#include "cli/command_line.h"
#include "cli/translation.h"

// The face is chosen from the arguments before Qt starts: the command line needs no
// display, and the window's file name keeps its bytes as given (old archives hold names
// in Windows-1251, which are no UTF-8).
int main(int argc, char* argv[]) {
  // The command line speaks the user's language; the window takes its own from Qt.
  vemor::cli::UseUsersLanguage();
  const std::span<char* const> args(argv + 1, static_cast<std::size_t>(argc > 0 ? argc - 1 : 0));
  const vemor::cli::Start start = vemor::cli::ChooseStart(args);
  if (!start.window) return vemor::cli::RunCommandLine(args);
  if (const std::string why = vemor::cli::WindowUnavailable(); !why.empty()) {
    (void)std::fputs(why.c_str(), stderr);
    return 1;
  }

  int qtArgc = 1;  // the file argument is not Qt's to read
  QApplication app(qtArgc, argv);
  vemor::SetUpApplication();
  TVemor window;  // shows itself
  if (start.source) window.SelectSourceAtStart(*start.source);
  if (start.file) window.OpenAtStart(*start.file);
  return QApplication::exec();
}
