// Runs the real window (any Qt platform; offscreen for timing) through the open and the
// correction commands on one file, the dialogs answered with the given names, and prints
// the time of each command, the time for both lists to jump to their end and repaint, and
// the peak memory of the whole program.
//
//   QT_QPA_PLATFORM=offscreen window_bench FILE [--src 866|1251] [--out TARGET]
#include <sys/resource.h>

#include <QApplication>
#include <QListView>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>

#include "app_state.h"
#include "commands.h"
#include "vemor_window.h"

namespace {

using namespace vemor;
using Clock = std::chrono::steady_clock;

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// The window's own port, with the two dialogs answered at once.
class AnsweringPort final : public WindowPort {
 public:
  AnsweringPort(WindowPort& real, std::string openName, std::string saveName)
      : real_(real), openName_(std::move(openName)), saveName_(std::move(saveName)) {}
  void ClearList(ListId list) override { real_.ClearList(list); }
  void AddLine(ListId list, std::string_view line) override { real_.AddLine(list, line); }
  void AddLines(ListId list, std::string_view bytes, std::span<const std::size_t> ends) override {
    real_.AddLines(list, bytes, ends);
  }
  void SetProgressPosition(int position) override { real_.SetProgressPosition(position); }
  void SetProgressMax(int maximum) override { real_.SetProgressMax(maximum); }
  void StepProgress() override { real_.StepProgress(); }
  bool RunOpenDialog(std::string& fileName) override {
    fileName = openName_;
    return true;
  }
  bool RunSaveDialog(std::string& fileName) override {
    fileName = saveName_;
    return true;
  }

 private:
  WindowPort& real_;
  std::string openName_;
  std::string saveName_;
};

double JumpToEnd(QListView& list) {
  auto start = Clock::now();
  list.scrollToBottom();
  list.repaint();
  return Seconds(Clock::now() - start);
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  if (argc < 2) {
    std::fprintf(stderr, "usage: window_bench FILE [--src 866|1251] [--out TARGET]\n");
    return 2;
  }
  const std::string source = argv[1];
  std::string target = source + ".lit";
  int src = encAscii866;
  for (int i = 2; i + 1 < argc; i += 2) {
    const std::string_view arg = argv[i];
    if (arg == "--src") src = std::string_view(argv[i + 1]) == "1251" ? encAnsi1251 : encAscii866;
    if (arg == "--out") target = argv[i + 1];
  }

  TVemor window;
  window.show();
  QApplication::processEvents();  // the first activation: defaults and code tables
  if (AppState.WorkDir.empty()) window.FormActivate(&window);  // a platform that activates none
  StoreSrcCode(src);
  StoreDstCode(encAnsi1251);
  AnsweringPort port(window.Port(), source, target);
  AppState.TargetName = target;

  auto start = Clock::now();
  KeyOpenFClick(port);
  const double importSeconds = Seconds(Clock::now() - start);
  const double viewJump = JumpToEnd(*window.ViewText);
  const std::size_t sourceLines = window.Lines(ListId::ViewText).Store().LineCount();

  start = Clock::now();
  KeyCorrClick(port);
  const double exportSeconds = Seconds(Clock::now() - start);
  const double newJump = JumpToEnd(*window.TextNew);
  QApplication::processEvents();

  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  const bool ok = window.Lines(ListId::ViewText).Store().LineCount() == 8;
  std::printf("import  %.3f s  (%zu lines in the upper list)\n", importSeconds, sourceLines);
  std::printf("export  %.3f s  (with the flush; %zu lines in the lower list)\n", exportSeconds,
              window.Lines(ListId::TextNew).Store().LineCount());
  std::printf("jump    %.3f s upper list, %.3f s lower list (scroll to the end and repaint)\n",
              viewJump, newJump);
  std::printf("peak    %.1f MiB  (resident, whole program)\n",
              static_cast<double>(usage.ru_maxrss) / 1024);
  std::error_code ec;
  std::filesystem::remove(target, ec);
  return ok ? 0 : 1;
}
