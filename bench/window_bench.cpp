// Runs the real window (any Qt platform; offscreen for timing) through an import of one
// file and an export of it, as the user would with the dialogs answered, and prints the
// time of each pass until the window has taken in every line, the longest time the
// window's event loop went unanswered meanwhile, the time for both lists to jump to their
// end and repaint, and the peak memory of the whole program.
//
//   QT_QPA_PLATFORM=offscreen window_bench FILE [--src 866|1251] [--out TARGET]
#include <sys/resource.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QListView>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>

#include "vemor_window.h"

namespace {

using namespace vemor;
using Clock = std::chrono::steady_clock;

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// Waits for the running pass to end, noting the longest gap between two turns of the
// event loop.
double WaitForPass(TVemor& window, qint64& longestGapMs) {
  const auto start = Clock::now();
  QElapsedTimer sinceTick;
  sinceTick.start();
  QTimer tick;
  tick.setInterval(5);
  QObject::connect(&tick, &QTimer::timeout,
                   [&] { longestGapMs = std::max(longestGapMs, sinceTick.restart()); });
  tick.start();
  QEventLoop loop;
  QObject::connect(&window, &QObject::destroyed, &loop, &QEventLoop::quit);
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    if (!window.PassRunning()) loop.quit();
  });
  poll.start(1);
  loop.exec();
  return Seconds(Clock::now() - start);
}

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
  Encoding src = encAscii866;
  for (int i = 2; i + 1 < argc; i += 2) {
    const std::string_view arg = argv[i];
    if (arg == "--src") src = std::string_view(argv[i + 1]) == "1251" ? encAnsi1251 : encAscii866;
    if (arg == "--out") target = argv[i + 1];
  }

  TVemor window;
  window.show();
  QApplication::processEvents();  // the first activation: defaults and code tables
  Session& session = window.Session();
  if (session.WorkDir.empty()) window.FormActivate(&window);  // a platform that activates none
  window.RadioGroup0->SetItemIndex(src);
  session.settings.SrcCode = src;
  session.settings.DstCode = encAnsi1251;
  session.TargetName = target;

  qint64 importGap = 0;
  qint64 exportGap = 0;
  window.OpenFile(source);
  const double importSeconds = WaitForPass(window, importGap);
  const int sourceRows = window.Lines(ListId::ViewText).rowCount();
  const double viewJump = JumpToEnd(*window.ViewText);

  window.KeyCorrClick(&window);
  const double exportSeconds = WaitForPass(window, exportGap);
  const int resultRows = window.Lines(ListId::TextNew).rowCount();
  const double newJump = JumpToEnd(*window.TextNew);
  QApplication::processEvents();

  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  const bool ok =
      window.Lines(ListId::ViewText).rowCount() == 8 && window.Lines(ListId::ViewText).Line(1) ==
                                                            "\x20!!! \xCF\xEE\xE7\xE4\xF0\xE0"
                                                            "\xE2\xEB\xFF\xFE !!!";
  std::printf("import  %.3f s  (%d rows in the upper list; the loop waited at most %lld ms)\n",
              importSeconds, sourceRows, static_cast<long long>(importGap));
  std::printf("export  %.3f s  (with the flush; %d rows in the lower list; at most %lld ms)\n",
              exportSeconds, resultRows, static_cast<long long>(exportGap));
  std::printf("both    %.3f s\n", importSeconds + exportSeconds);
  std::printf("jump    %.3f s upper list, %.3f s lower list (scroll to the end and repaint)\n",
              viewJump, newJump);
  std::printf("peak    %.1f MiB  (resident, whole program)\n",
              static_cast<double>(usage.ru_maxrss) / 1024);
  std::error_code ec;
  std::filesystem::remove(target, ec);
  if (!ok) std::fprintf(stderr, "window_bench: the export did not succeed\n");
  return ok ? 0 : 1;
}
