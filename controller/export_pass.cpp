#include <algorithm>
#include <cerrno>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <system_error>

#include "controller/app_state.h"
#include "core/text/byte_scan.h"
#include "controller/commands.h"
#include "controller/messages.h"
#include "controller/passes.h"
#include "core/text/text_file.h"

namespace vemor {
namespace {

// Failures to open the work file that say another program removed or replaced it.
bool WorkFileGone(const std::error_code& ec) {
  return ec == std::errc::no_such_file_or_directory || ec == std::errc::is_a_directory ||
         ec == std::errc::too_many_symbolic_link_levels || ec == FileError::NotRegularFile;
}

void DropExport() {
  AppState.InHandle.reset();
  AppState.OutHandle.reset();  // drops the temporary file
}

// The export failed: nothing was written under the target name. The import stays in
// force, so the user can pick another name and export again.
void ReportExportFailure(WindowPort& window, const std::string& reason) {
  DropExport();
  window.SetProgressPosition(0);
  window.ClearList(ListId::ViewText);
  AddTexts(window, ListId::ViewText, {"", " !!! Ошибка !!!", "", " Ваш файл :", ""});
  AddName(window, ListId::ViewText, AppState.TargetName);
  AddText(window, ListId::ViewText, "");
  window.AddLine(ListId::ViewText, Utf8ToCp1251(" Записать не удалось: ") + Utf8ToCp1251(reason));
}

// Stopped by the user: as a failure, nothing was written; the source preview stays.
void ReportExportStopped(WindowPort& window) {
  DropExport();
  window.SetProgressPosition(0);
  AddTexts(window, ListId::ViewText, {"", " !!! Остановлено !!!", " Файл не изменён:"});
  AddName(window, ListId::ViewText, AppState.TargetName);
}

void RunExport(WindowPort& window, const std::stop_token& stop) {
  const std::string workFile = WorkFileName();
  if (AppState.TargetName.empty()) return ReportExportFailure(window, "имя файла не выбрано");
  if (SameFile(AppState.TargetName, workFile)) {
    return ReportExportFailure(window, "это рабочий файл программы");
  }

  std::error_code ec;
  // The very file this window's import wrote: gone, replaced or written to since, it is
  // refused.
  AppState.InHandle = Files().OpenReadIn(AppState.Slot.FolderFd(), workFile, ec);
  if (!AppState.InHandle && WorkFileGone(ec)) ec = FileError::WorkFileChanged;
  if (!AppState.InHandle) return ReportExportFailure(window, ec.message());
  if (AppState.InHandle->Id() != AppState.WorkFileId) {
    return ReportExportFailure(window, make_error_code(FileError::WorkFileChanged).message());
  }
  AppState.OutHandle = Files().CreateReplacing(AppState.TargetName, OutputOptions{}, ec);
  if (!AppState.OutHandle) return ReportExportFailure(window, ec.message());

  AppState.InSize = AppState.InHandle->Size();
  AppState.StepBytes = AppState.InSize / 100;
  AppState.StepCount = 0;
  AppState.ReadPos = 0;
  AppState.WritePos = 0;

  window.ClearList(ListId::TextNew);
  // The target's lines start where the work file's do: the list reads the target being
  // written through the import's index, line by line as the bytes reach the file.
  std::shared_ptr<const TextFile> text;
  if (AppState.Lines) {
    const int fd = AppState.OutHandle->ReadDescriptor();
    if (fd < 0) return ReportExportFailure(window, std::generic_category().message(errno));
    text = std::make_shared<TextFile>(fd, AppState.Lines);
    window.ShowText(ListId::TextNew, text);
  }
  std::size_t shown = 0;
  auto showLines = [&](std::uint64_t written) {
    if (!text) return;
    const LineIndex& lines = *AppState.Lines;
    const std::size_t before = shown;
    while (shown < lines.Count() && lines.Limit(shown) <= written) ++shown;
    if (shown != before) window.TextReady(ListId::TextNew, shown);
  };

  const ByteMap map(AppState.DstTable[AppState.DstCode]);
  // With the 1251 target the table is the identity: the block is written as it was read.
  const bool copy = map.IsIdentity();
  std::unique_ptr<char[]> in(new char[kBlockSize]);
  std::unique_ptr<char[]> mapped(copy ? nullptr : new char[kBlockSize]);
  char* const out = copy ? in.get() : mapped.get();

  for (;;) {
    if (stop.stop_requested()) return ReportExportStopped(window);
    const std::size_t got = AppState.InHandle->Read({in.get(), kBlockSize}, ec);
    if (got == 0) {
      if (!ec && AppState.ReadPos >= AppState.InSize) break;
      return ReportExportFailure(window,
                                 ec ? ec.message() : "рабочий файл стал короче во время чтения");
    }
    if (!copy) map.Map(in.get(), out, got);
    if (!AppState.OutHandle->Write({out, got}, ec))
      return ReportExportFailure(window, ec.message());
    AppState.InByte = static_cast<std::uint8_t>(in[got - 1]);
    AppState.OutByte = AppState.LastChar = static_cast<std::uint8_t>(out[got - 1]);
    AdvanceProgress(window, ProgressBytes(got));
    AppState.ReadPos += static_cast<std::int64_t>(got);
    AppState.WritePos += static_cast<std::int64_t>(got);
    showLines(static_cast<std::uint64_t>(AppState.WritePos));
  }

  AppState.InHandle.reset();
  if (stop.stop_requested()) return ReportExportStopped(window);
  if (!AppState.OutHandle->Commit(ec)) return ReportExportFailure(window, ec.message());
  AppState.OutHandle.reset();
  window.SetProgressPosition(0);

  window.ClearList(ListId::ViewText);
  AddTexts(window, ListId::ViewText, {"", " !!! Поздравляю !!!", "", " Ваш файл :", ""});
  AddName(window, ListId::ViewText, AppState.TargetName);
  AddTexts(window, ListId::ViewText, {"", " Был успешно записан :-) :"});
}

}  // namespace

void KeyCorrClick(WindowPort& window) { ExportPass(window); }

void ExportPass(WindowPort& window, const std::stop_token& stop) {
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
  try {
    RunExport(window, stop);
  } catch (const std::bad_alloc&) {
    ReportExportFailure(window, "не хватило памяти");
  } catch (const std::length_error&) {
    ReportExportFailure(window, "не хватило памяти");
  }
}

}  // namespace vemor
