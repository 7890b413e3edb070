// Runs the import and the export pass on one file, as the window's open and correction
// commands do, through a window stand-in that keeps the lists as the window does (its own
// lines, and the text as a file with its line index), and prints the time of each pass. The
// export's flush to disk (its commit) is timed on its own and left out of the export figure.
//
//   vemor_driver FILE [--src 866|koi8|1251|iskra|gost|koi7] [--ctrl keep|enter] [--tab N]
//                [--repl 0..3] [--dst 866|koi8|1251] [--out TARGET] [--work DIR] [--repeat N]
//                [--keep]
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "controller/controller.h"
#include "controller/window_port.h"
#include "core/encoding/cp1251.h"
#include "core/encoding/encodings.h"
#include "core/files/file_io.h"
#include "core/text/text_file.h"

namespace {

using namespace vemor;
using Clock = std::chrono::steady_clock;

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// The controller drives this through WindowPort, and main reads the fields back once a pass
// returns. Both dialogs are answered at once from preset names and progress calls do nothing, so
// neither drawing nor waiting for a user enters the timings.
class StoreWindow final : public WindowPort {
 public:
  struct List {
    std::vector<std::string> lines;  // the list's own lines, before and after the text
    std::shared_ptr<const TextFile> text;
    // Filled by TextReady apart from the text pointer, which ShowText sets; it stays 0 until a
    // count is reported.
    std::size_t textLines = 0;
    std::size_t LineCount() const { return lines.size() + textLines; }
  };
  List viewText;
  List textNew;
  std::string openName;
  std::string saveName;

  List& Of(ListId list) { return list == ListId::ViewText ? viewText : textNew; }

  // Assigning a fresh List drops the lines, the share in the text and its count together, so no
  // count outlives the text it belongs to.
  void ClearList(ListId list) override { Of(list) = {}; }
  // The view is copied into a string of the list's own, so the caller's buffer may go after the
  // call.
  void AddLine(ListId list, std::string_view line) override { Of(list).lines.emplace_back(line); }
  void ShowText(ListId list, std::shared_ptr<const TextFile> text) override {
    Of(list).text = std::move(text);
  }
  void TextReady(ListId list, std::size_t lines) override { Of(list).textLines = lines; }
  void SetProgressPosition(int) override {}
  void SetProgressMax(int) override {}
  void StepProgress() override {}
  bool RunOpenDialog(std::string& fileName) override {
    fileName = openName;
    return true;
  }
  bool RunSaveDialog(std::string& fileName) override {
    fileName = saveName;
    return true;
  }
};

// The real file layer, with the time spent in commits added up.
class TimedCommits final : public FileLayer {
 public:
  // A running total to which each Output adds through a reference, so this object must outlive the
  // files it creates. main sets it to zero before each export.
  Clock::duration commitTime{};

  std::unique_ptr<InputFile> OpenRead(const std::string& path, std::error_code& ec) override {
    return PosixFiles().OpenRead(path, ec);
  }
  std::unique_ptr<OutputFile> CreateReplacing(const std::string& path, const OutputOptions& options,
                                              std::error_code& ec) override {
    auto file = PosixFiles().CreateReplacing(path, options, ec);
    // A failed creation is passed on as null with ec as the real layer left it; a wrapper around
    // null would look like an open file and crash on its first use.
    if (!file) return nullptr;
    return std::make_unique<Output>(std::move(file), commitTime);
  }
  std::unique_ptr<InputFile> OpenReadIn(int folder, const std::string& path,
                                        std::error_code& ec) override {
    return PosixFiles().OpenReadIn(folder, path, ec);
  }
  int OpenPrivateDir(const std::string& dir, std::error_code& ec) override {
    return PosixFiles().OpenPrivateDir(dir, ec);
  }

 private:
  class Output final : public OutputFile {
   public:
    Output(std::unique_ptr<OutputFile> file, Clock::duration& time)
        : file_(std::move(file)), time_(time) {}
    bool Write(std::span<const char> bytes, std::error_code& ec) override {
      return file_->Write(bytes, ec);
    }
    int ReadDescriptor() const override { return file_->ReadDescriptor(); }
    FileId Id() const override { return file_->Id(); }
    bool Commit(std::error_code& ec) override {
      auto start = Clock::now();
      bool ok = file_->Commit(ec);
      // Added rather than assigned, so several commits in one export sum up. A failed commit's
      // time counts too.
      time_ += Clock::now() - start;
      return ok;
    }

   private:
    std::unique_ptr<OutputFile> file_;
    Clock::duration& time_;
  };
};

// With target set, an encoding that can be read but not written is refused like an unknown name.
// Either way the program ends with status 2, so callers need no error path.
Encoding ParseEncoding(std::string_view name, bool target) {
  const std::optional<Encoding> encoding = EncodingNamed(name);
  if (!encoding || (target && !IsTarget(*encoding))) {
    std::fprintf(stderr, "unknown encoding %.*s\n", static_cast<int>(name.size()), name.data());
    std::exit(2);
  }
  return *encoding;
}

[[noreturn]] void Usage() {
  std::fprintf(stderr,
               "usage: vemor_driver FILE [--src 866|koi8|1251|iskra|gost|koi7] "
               "[--ctrl keep|enter] [--tab N] [--repl 0..3] [--dst 866|koi8|1251] "
               "[--out TARGET] [--work DIR] [--repeat N] [--keep]\n");
  std::exit(2);
}

// The line number counts from 0, and the size is tested first so that a short list gives false.
// The expected text is converted because the list's lines are compared as CP1251 bytes.
bool Shows(const StoreWindow::List& list, std::size_t line, std::string_view utf8) {
  return list.lines.size() > line && list.lines[line] == Utf8ToCp1251(utf8);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) Usage();
  const std::string source = argv[1];
  Settings settings{.SrcCode = encAscii866, .DstCode = encAnsi1251};
  std::string target = source + ".lit";
  // Taken from the default target, before the options are read, so --out does not move the work
  // folder: it stays beside the source. For "a/b.txt" the parent is "a"; a bare "b.txt" has none
  // and gets ".".
  std::string work = std::filesystem::path(target).parent_path().string();
  if (work.empty()) work = ".";
  // The process id keeps runs at the same time apart. The closing slash matters, since file names
  // are appended to this string directly.
  work += "/vemor-work-" + std::to_string(::getpid()) + "/";
  bool keep = false;
  int repeat = 1;
  bool ownWork = true;  // a folder the driver made up is removed afterwards
  for (int i = 2; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (arg == "--keep") {
      keep = true;
      continue;
    }
    // Every option but --keep takes a value, so one standing last has nothing to read.
    if (i + 1 == argc) Usage();
    std::string_view value = argv[++i];
    if (arg == "--src") {
      settings.SrcCode = ParseEncoding(value, false);
    } else if (arg == "--dst") {
      settings.DstCode = ParseEncoding(value, true);
    } else if (arg == "--ctrl") {
      settings.CtrlMode = value == "keep" ? ControlCodes::Keep : ControlCodes::OnlyEnter;
    } else if (arg == "--tab") {
      ApplyControlValue(settings, SettingControl::TabSlider, std::atoi(value.data()));
    } else if (arg == "--repl") {
      ApplyControlValue(settings, SettingControl::ReplacementGroup, std::atoi(value.data()));
    } else if (arg == "--repeat") {
      // Zero, a negative number or a word that atoi reads as 0 becomes 1, so at least one round
      // runs.
      repeat = std::max(1, std::atoi(value.data()));
    } else if (arg == "--out") {
      target = value;
    } else if (arg == "--work") {
      work = std::string(value) + "/";
      ownWork = false;
    } else {
      Usage();
    }
  }

  StoreWindow window;
  TimedCommits files;
  // Installed before the controller exists, so that its file work goes through the timed layer
  // from the start.
  SetFileLayer(&files);
  Controller controller(window);
  // Activation comes before the session is filled in, so that its defaults cannot replace the
  // folder, settings and target given here.
  controller.FormActivate();
  Session& session = controller.session();
  session.WorkDir = work;
  session.settings = settings;
  window.openName = source;
  session.TargetName = target;

  // Later rounds show the passes with the program's memory already in use, as when the
  // user opens a second file.
  for (int round = 1; round <= repeat; ++round) {
    auto start = Clock::now();
    controller.KeyOpenFClick();
    const double importSeconds = Seconds(Clock::now() - start);
    std::error_code sizeError;
    const auto sourceSize = std::filesystem::file_size(source, sizeError);
    // Taken before the export, which puts its own messages into this same list.
    const std::size_t sourceLines = window.viewText.textLines;
    const std::size_t indexBytes = session.Lines ? session.Lines->MemoryUse() : 0;
    if (!session.SourceReady) {
      std::fprintf(stderr, "import failed: %s\n", window.viewText.lines.back().c_str());
      return 1;
    }

    // Clears what earlier rounds and this import added, leaving only the export's commits to
    // subtract.
    files.commitTime = {};
    start = Clock::now();
    controller.Export();
    const Clock::duration exportTime = Clock::now() - start;
    // Success is read from the closing message, expected as the list's second line; otherwise the
    // last line is printed as the reason.
    if (!Shows(window.viewText, 1, " !!! Поздравляю !!!")) {
      std::fprintf(stderr, "export failed: %s\n", window.viewText.lines.back().c_str());
      return 1;
    }
    const double flushSeconds = Seconds(files.commitTime);
    // An export of 1.5 s with 0.4 s in commits counts as 1.1 s.
    const double exportSeconds = Seconds(exportTime) - flushSeconds;

    // Decimal megabytes, so 50,000,000 bytes in 0.5 s show as 100 MB/s; the memory figures below
    // use binary MiB.
    const double mb = static_cast<double>(sourceSize) / 1e6;
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    if (repeat > 1) std::printf("round   %d\n", round);
    std::printf("source  %lld bytes, %zu preview lines, %zu result lines\n",
                static_cast<long long>(sourceSize), sourceLines, window.textNew.textLines);
    std::printf("import  %.3f s  %.0f MB/s\n", importSeconds, mb / importSeconds);
    std::printf("export  %.3f s  %.0f MB/s  (without the flush)\n", exportSeconds,
                mb / exportSeconds);
    std::printf("flush   %.3f s  (the export's sync to disk)\n", flushSeconds);
    std::printf("passes  %.3f s  %.0f MB/s  (import + export, without the flush)\n",
                importSeconds + exportSeconds, mb / (importSeconds + exportSeconds));
    std::printf("index   %.1f MiB  (the line starts both lists read through)\n",
                static_cast<double>(indexBytes) / (1 << 20));
    // Linux gives ru_maxrss in KiB, so 204800 prints as 200.0. It is the highest value so far and
    // cannot fall in later rounds.
    std::printf("peak    %.1f MiB  (resident)\n", static_cast<double>(usage.ru_maxrss) / 1024);
  }
  // The layer is a local of main, so its address is withdrawn before it goes out of scope.
  SetFileLayer(nullptr);

  if (!keep) {
    std::error_code ec;
    std::filesystem::remove(target, ec);
    std::filesystem::remove(session.WorkFileName(), ec);
    if (ownWork) {
      std::filesystem::remove(work + kWorkLockName, ec);
      // This removes a folder only when it is empty, so the work file and the lock must go first.
      // Errors land in ec and are ignored, as a file may not be there.
      std::filesystem::remove(work, ec);
    }
  }
  return 0;
}
