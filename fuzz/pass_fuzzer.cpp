// Fuzzes the open command and the export on real files in a scratch folder. The first
// three input bytes choose the settings and the target, the rest is the source. Every
// run checks the form of the work file, both previews, the target's bytes, agreement
// with the byte-at-a-time model, and that no temporary file is left behind; one target
// choice in four makes the target's write fail midway and checks that nothing is lost.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "check.h"
#include "controller/controller.h"
#include "core/encoding/encodings.h"
#include "core/files/paths.h"
#include "fake_window.h"
#include "faulty_files.h"
#include "reference_model.h"
#include "temp_dir.h"

namespace {

using namespace vemor;
using vemor::test::FakeWindow;
using Lines = std::vector<std::string>;

// A folder of its own for the whole run, on a memory disk where there is one: the export
// syncs every target it writes.
const std::string& Scratch() {
  // Kept for the whole process, so that the exit handler can still remove the folder.
  static const std::string* const dir = [] {
    std::string base = std::filesystem::is_directory("/dev/shm") ? "/dev/shm" : "/tmp";
    std::string templ = base + "/vemor-fuzz-XXXXXX";
    if (::mkdtemp(templ.data()) == nullptr) ::vemor::fuzz::Fail("mkdtemp", __FILE__, __LINE__);
    std::filesystem::create_directory(templ + "/home");
    return new std::string(templ);
  }();
  static const bool cleanUp = std::atexit([] {
                                std::error_code ec;
                                std::filesystem::remove_all(*dir, ec);
                              }) == 0;
  (void)cleanUp;
  return *dir;
}

std::optional<std::string> ReadIfThere(const std::string& path) {
  if (!std::filesystem::exists(path)) return std::nullopt;
  return test::ReadFile(path);
}

// The lines of a text made of lines each ending with CR LF; a text of one bare CR LF
// shows no line at all.
Lines LinesOf(const std::string& text) {
  Lines lines;
  if (text == "\r\n") return lines;
  std::size_t begin = 0;
  for (std::size_t end; (end = text.find("\r\n", begin)) != std::string::npos; begin = end + 2) {
    lines.push_back(text.substr(begin, end - begin));
  }
  return lines;
}

void CheckWorkFileForm(const std::string& work, bool onlyEnter) {
  CHECK(work.size() >= 2);
  CHECK(work.compare(work.size() - 2, 2, "\r\n") == 0);
  CHECK(work.find("\r\n\r\n") == std::string::npos);  // runs of breaks give one CR LF
  for (std::size_t i = 0; i < work.size(); ++i) {
    const auto b = static_cast<unsigned char>(work[i]);
    if (b == 0x0D) CHECK(i + 1 < work.size() && work[i + 1] == '\n');
    if (b == 0x0A) CHECK(i > 0 && work[i - 1] == '\r');
    CHECK(b != 0x7F);
    if (onlyEnter) CHECK(b >= 0x20 || b == 0x0D || b == 0x0A);
  }
}

// Nothing but the files the passes own: no temporary file anywhere.
void CheckNoStrayFiles(const std::string& dir) {
  std::set<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    names.insert(e.path().filename().string());
  }
  for (const auto& n : names)
    CHECK(n == "home" || n == "work" || n == "source.txt" || n == "out.lit");
  CHECK(test::ListFolder(dir + "/work") == "temp1.tmp ");
  CHECK(test::ListFolder(dir + "/home").empty());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string& dir = Scratch();
  std::uint8_t head[3] = {0, 0, 0};
  for (std::size_t i = 0; i < 3 && i < size; ++i) head[i] = data[i];
  const std::string source =
      size > 3 ? std::string(reinterpret_cast<const char*>(data) + 3, size - 3) : std::string();

  test::ImportSettings s;
  s.srcCode = head[0] % 6;
  s.ctrlMode = (head[0] / 6) % 2;
  s.replMode = (head[0] / 12) % 4;
  s.tabWidth = head[1] % 8 + 1;
  const int dstCode = (head[1] / 8) % 3;
  const int targetChoice = (head[1] / 24) % 4;  // 0, 1: out.lit; 2: the source; 3: failing

  // A fresh window for every input: nothing carries over from one input to the next.
  SetPathsForTest(dir + "/work/", dir + "/home");
  FakeWindow window;
  Controller controller(window);
  controller.FormActivate();
  controller.SetControlValue(SettingControl::SourceGroup, s.srcCode);
  controller.SetControlValue(SettingControl::ControlGroup, s.ctrlMode);
  controller.SetControlValue(SettingControl::ReplacementGroup, s.replMode);
  controller.SetControlValue(SettingControl::TabSlider, s.tabWidth);
  controller.SetControlValue(SettingControl::TargetGroup, dstCode);
  const Session& session = controller.session();
  window.steps = 0;

  // Import.
  const std::string sourceName = dir + "/source.txt";
  test::WriteFile(sourceName, source);
  controller.OpenFile(sourceName);
  CHECK(session.SourceReady);
  CHECK(session.WorkFileName() == dir + "/work/temp1.tmp");
  CHECK(window.progressPosition == 0);
  CHECK(window.viewText.size() >= 3);
  const std::string work = test::ReadFile(dir + "/work/temp1.tmp");
  CheckWorkFileForm(work, s.ctrlMode == static_cast<int>(ControlCodes::OnlyEnter));
  const Lines preview(window.viewText.begin() + 3, window.viewText.end());
  CHECK(preview == LinesOf(work));
  const test::PassResult model = test::ReferenceImport(source, s);
  CHECK(work == model.bytes);
  CHECK(preview == model.lines);
  CHECK(window.steps == model.steps);
  CHECK(test::ReadFile(sourceName) == source);
  CheckNoStrayFiles(dir);

  // Export.
  const std::string target = targetChoice == 2 ? sourceName : dir + "/out.lit";
  const std::optional<std::string> before = ReadIfThere(target);
  std::optional<test::FaultyFiles> faults;
  if (targetChoice == 3) {
    faults.emplace();
    faults->match = "out.lit";
    faults->writeFailsAfter = static_cast<std::int64_t>(work.size() * head[2] / 256);
  }
  controller.session().TargetName = target;
  window.steps = 0;
  controller.Export();
  faults.reset();

  CHECK(session.SourceReady);
  CHECK(window.progressPosition == 0);
  CHECK(test::ReadFile(dir + "/work/temp1.tmp") == work);
  CheckNoStrayFiles(dir);
  CHECK(window.viewText.size() == 8);
  CHECK(window.viewText[5] == target);
  if (targetChoice == 3) {
    CHECK(window.viewText[1] == test::W(" !!! Ошибка !!!"));
    CHECK(ReadIfThere(target) == before);
    return 0;
  }
  CHECK(window.viewText[1] == test::W(" !!! Поздравляю !!!"));
  const std::string out = test::ReadFile(target);
  CHECK(out.size() == work.size());
  const TargetTable& table = TargetTableOf(static_cast<Encoding>(dstCode));
  for (std::size_t i = 0; i < work.size(); ++i) {
    CHECK(static_cast<std::uint8_t>(out[i]) == table[static_cast<std::uint8_t>(work[i])]);
  }
  CHECK(window.textNew == LinesOf(out));
  const test::PassResult exported = test::ReferenceExport(work, dstCode);
  CHECK(out == exported.bytes);
  CHECK(window.textNew == exported.lines);
  CHECK(window.steps == exported.steps);
  return 0;
}
