// The window's commands, as the window's thread carries them out: the settings, opening
// and importing a source, naming the target, the export, About. The window calls them
// from its handlers; a pass is handed back to run where the window likes (on a thread
// of its own), and finishes on the window's thread.
#pragma once

#include <functional>
#include <optional>
#include <stop_token>
#include <string>

#include "controller/session.h"
#include "controller/window_port.h"

namespace vemor {

// What a pass leaves to do on the window's thread once it has ended: applying its result
// to the session and adding its message lines.
using PassEnd = std::function<void()>;
// A pass: works on copies of what it needs, tells the window what it does through the port
// it is given (which may queue to the window's thread), and returns its end.
using Pass = std::function<PassEnd(WindowPort& port, const std::stop_token& stop)>;

class Controller {
 public:
  // window: the port on the window's own thread, for everything but a running pass.
  explicit Controller(WindowPort& window) : window_(window) {}

  const Session& session() const { return session_; }
  Session& session() { return session_; }

  // The window's first activation: the defaults, the code tables, the lists and the bar.
  void FormActivate();
  // A settings control has a new value (RadioGroup0Click .. TrackBar1Change).
  void SetControlValue(SettingControl control, int value);

  // "Открыть файл": clears ViewText and runs the open dialog. The import to run when a file
  // was chosen; a cancel is reported here.
  std::optional<Pass> ChooseSource();
  // A file given to the window (dropped on it, or named when the program starts), taken as
  // if chosen in the open dialog: the import to run.
  Pass TakeSource(const std::string& fileName);
  // "Переименовать файл": proposes the target name and asks for it.
  void KeyReNameClick();
  // "Процесс коррекции": the export to run, or none when there is nothing imported to
  // export (which is reported here).
  std::optional<Pass> KeyCorrClick();
  // "О проекте": the About text in both lists.
  void KeyAboutClick();

  // The same commands run to their end on this thread, for tests and benchmarks.
  void KeyOpenFClick(const std::stop_token& stop = {});
  void OpenFile(const std::string& fileName, const std::stop_token& stop = {});
  void Export(const std::stop_token& stop = {});

 private:
  Pass ImportPass();
  Pass ExportPass();
  void RunHere(const Pass& pass, const std::stop_token& stop) { pass(window_, stop)(); }

  WindowPort& window_;
  Session session_;
};

}  // namespace vemor
