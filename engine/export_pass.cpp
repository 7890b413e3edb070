#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>

#include "app_state.h"
#include "byte_scan.h"
#include "commands.h"
#include "messages.h"
#include "passes.h"
#include "preview.h"

namespace vemor {
namespace {

// True when both names lead to the same file, or would once created.
bool SameFile(const std::string& a, const std::string& b) {
  namespace fs = std::filesystem;
  std::error_code ec;
  if (fs::equivalent(a, b, ec) && !ec) return true;
  fs::path pa = fs::weakly_canonical(fs::absolute(a, ec), ec);
  fs::path pb = fs::weakly_canonical(fs::absolute(b, ec), ec);
  return pa == pb;
}

// The export failed: nothing was written under the target name. The import stays in
// force, so the user can pick another name and export again.
void ReportExportFailure(WindowPort& window, const std::string& reason) {
  AppState.InHandle.reset();
  AppState.OutHandle.reset();  // drops the temporary file
  window.SetProgressPosition(0);
  window.ClearList(ListId::ViewText);
  AddTexts(window, ListId::ViewText, {"", " !!! Ошибка !!!", "", " Ваш файл :", ""});
  AddText(window, ListId::ViewText, AppState.TargetName);
  AddText(window, ListId::ViewText, "");
  window.AddLine(ListId::ViewText, Utf8ToCp1251(" Записать не удалось: ") + Utf8ToCp1251(reason));
}

}  // namespace

void KeyCorrClick(WindowPort& window) { ExportPass(window); }

void ExportPass(WindowPort& window) {
  if (!AppState.SourceReady) {
    window.ClearList(ListId::TextNew);
    AddTexts(window, ListId::TextNew,
             {"", " Я не понял??? Вам что, всё равно что корректировать?", "",
              "  ДНК корректируют в соседнем кабинете!!!", ""});
    return;
  }

  window.SetProgressPosition(0);
  window.SetProgressMax(100);
  AppState.BreakPending = false;

  const std::string workFile = WorkFileName();
  if (AppState.TargetName.empty()) return ReportExportFailure(window, "имя файла не выбрано");
  if (SameFile(AppState.TargetName, workFile)) {
    return ReportExportFailure(window, "это рабочий файл программы");
  }

  std::error_code ec;
  AppState.InHandle = Files().OpenRead(workFile, ec);
  if (!AppState.InHandle) return ReportExportFailure(window, ec.message());
  AppState.OutHandle = Files().CreateReplacing(AppState.TargetName, OutputOptions{}, ec);
  if (!AppState.OutHandle) return ReportExportFailure(window, ec.message());

  AppState.InSize = AppState.InHandle->Size();
  AppState.StepBytes = AppState.InSize / 100;
  AppState.StepCount = 0;
  AppState.ReadPos = 0;
  AppState.WritePos = 0;

  window.ClearList(ListId::TextNew);
  PreviewBuilder preview(window, ListId::TextNew);
  const ByteMap map(AppState.DstTable[AppState.DstCode]);
  // With the 1251 target the table is the identity: the block is written as it was read.
  const bool copy = map.IsIdentity();
  std::unique_ptr<char[]> in(new char[kBlockSize]);
  std::unique_ptr<char[]> mapped(copy ? nullptr : new char[kBlockSize]);
  char* const out = copy ? in.get() : mapped.get();

  while (AppState.ReadPos < AppState.InSize) {
    const std::size_t got = ReadNextBlock(in.get(), ec);
    if (got == 0) {
      preview.Finish();
      return ReportExportFailure(window,
                                 ec ? ec.message() : "рабочий файл стал короче во время чтения");
    }
    if (!copy) map.Map(in.get(), out, got);
    // The preview takes the mapped bytes between runs of CR/LF; the break test looks at the
    // bytes read, which the tables keep as they are.
    const char* const begin = in.get();
    const char* const end = begin + got;
    for (const char* p = begin; p != end;) {
      const char* stop = FindBreak(p, end);
      if (stop != p) preview.Append(std::string_view(out + (p - begin), stop - p));
      if (stop == end) break;
      p = SkipBreaks(stop, end);
      preview.Break();
    }
    if (!AppState.OutHandle->Write({out, got}, ec)) {
      preview.Finish();
      return ReportExportFailure(window, ec.message());
    }
    AppState.InByte = static_cast<std::uint8_t>(in[got - 1]);
    AppState.OutByte = AppState.LastChar = static_cast<std::uint8_t>(out[got - 1]);
    AppState.ReadPos += static_cast<std::int64_t>(got);
    AppState.WritePos += static_cast<std::int64_t>(got);
    AdvanceProgress(window, static_cast<std::int64_t>(got));
  }
  preview.Finish();

  AppState.InHandle.reset();
  if (!AppState.OutHandle->Commit(ec)) return ReportExportFailure(window, ec.message());
  AppState.OutHandle.reset();
  window.SetProgressPosition(0);

  window.ClearList(ListId::ViewText);
  AddTexts(window, ListId::ViewText, {"", " !!! Поздравляю !!!", "", " Ваш файл :", ""});
  AddText(window, ListId::ViewText, AppState.TargetName);
  AddTexts(window, ListId::ViewText, {"", " Был успешно записан :-) :"});
}

}  // namespace vemor
