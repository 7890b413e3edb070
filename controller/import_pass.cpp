#include <algorithm>
#include <array>
#include <cerrno>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <system_error>

#include "controller/app_state.h"
#include "controller/commands.h"
#include "controller/messages.h"
#include "controller/passes.h"
#include "core/files/paths.h"
#include "core/text/source_cleaner.h"
#include "core/text/text_file.h"

namespace vemor {
namespace {

constexpr std::string_view kSourceFailed = " Исходный файл не удалось прочитать:";
constexpr std::string_view kWorkFailed = " Рабочий файл не удалось записать:";

// Ends the pass on a failure or a stop: the export is refused until a good import, and the
// uncommitted work file is dropped, so the work file from before stays as it was.
void DropImport() {
  AppState.InHandle.reset();
  AppState.OutHandle.reset();
  AppState.SourceReady = false;
}

void ReportImportFailure(WindowPort& window, std::string_view what, const std::string& name,
                         const std::string& reason) {
  DropImport();
  window.SetProgressPosition(0);
  AddTexts(window, ListId::ViewText, {"", " !!! Ошибка !!!", what});
  AddName(window, ListId::ViewText, name);
  window.AddLine(ListId::ViewText, Utf8ToCp1251(reason));
}

void ReportImportStopped(WindowPort& window) {
  DropImport();
  window.SetProgressPosition(0);
  AddTexts(window, ListId::ViewText,
           {"", " !!! Остановлено !!!", " Рабочий файл остался прежним."});
}

// The import proper, from the opened source to the committed work file. Throws
// std::bad_alloc when memory runs out.
void RunImport(WindowPort& window, const std::stop_token& stop) {
  std::error_code ec;
  AppState.InHandle = Files().OpenRead(AppState.SourceName, ec);
  if (!AppState.InHandle) {
    return ReportImportFailure(window, kSourceFailed, AppState.SourceName, ec.message());
  }
  // The size only sets the progress steps: the pass reads to the real end of the file.
  AppState.InSize = AppState.InHandle->Size();
  AppState.StepBytes = AppState.InSize / 100;
  AppState.StepCount = 0;

  // This window's own work file, in the checked work folder held open.
  if (!AppState.Slot.Take(AppState.WorkDir, ec)) {
    return ReportImportFailure(window, kWorkFailed, WorkFileName(), ec.message());
  }
  const std::string workFile = WorkFileName();
  if (!(AppState.OutHandle =
            Files().CreateReplacing(workFile,
                                    OutputOptions{.newFileMode = 0600,
                                                  .durable = false,
                                                  .keepMode = false,
                                                  .folder = AppState.Slot.FolderFd()},
                                    ec))) {
    return ReportImportFailure(window, kWorkFailed, workFile, ec.message());
  }

  // The list reads its lines back from the work file being written.
  auto lines = std::make_shared<LineIndex>();
  const int fd = AppState.OutHandle->ReadDescriptor();
  if (fd < 0) {
    return ReportImportFailure(window, kWorkFailed, workFile,
                               std::generic_category().message(errno));
  }
  const auto text = std::make_shared<TextFile>(fd, lines);
  window.ShowText(ListId::ViewText, text);

  SourceCleaner cleaner(CleanSettingsFromAppState(), lines.get());
  std::unique_ptr<char[]> in(new char[kBlockSize]);
  // Cleaned bytes wait here until they fill a block; a block of source adds at most
  // MaxOutput(kBlockSize), and the closing line end two more.
  const std::size_t outRoom = kBlockSize + cleaner.MaxOutput(kBlockSize) + 2;
  std::unique_ptr<char[]> out(new char[outRoom]);
  std::size_t outSize = 0;

  // Lines whose bytes are in the work file go to the list: all finished lines, and with
  // last set the line in hand too.
  auto showLines = [&](bool last) {
    const std::size_t count = lines->Count();
    window.TextReady(ListId::ViewText, last || count == 0 ? count : count - 1);
  };
  auto writeOut = [&]() {
    if (!AppState.OutHandle->Write({out.get(), outSize}, ec)) return false;
    AppState.WritePos += static_cast<std::int64_t>(outSize);
    outSize = 0;
    return true;
  };
  // After a failed read or a stop the text made so far stays in view; after a failed
  // write, what reached the file.
  auto showTextSoFar = [&](bool flush) {
    const std::uint64_t made = static_cast<std::uint64_t>(AppState.WritePos) + outSize;
    std::error_code ignored;
    if (flush && outSize > 0 && AppState.OutHandle->Write({out.get(), outSize}, ignored)) {
      AppState.WritePos += static_cast<std::int64_t>(outSize);
    }
    lines->SetTextEnd(made);
    // A line that did not reach the file is left out; one cut short shows its start.
    const std::uint64_t inFile = text->FileSize();
    std::size_t shown = lines->Count();
    if (inFile < made) {
      while (shown > 0 && lines->Start(shown - 1) >= inFile) --shown;
    }
    window.TextReady(ListId::ViewText, shown);
  };

  for (;;) {
    if (stop.stop_requested()) {
      showTextSoFar(true);
      return ReportImportStopped(window);
    }
    const std::size_t got = AppState.InHandle->Read({in.get(), kBlockSize}, ec);
    if (got == 0) {
      if (!ec && AppState.ReadPos >= AppState.InSize) break;  // the real end of the file
      showTextSoFar(true);
      return ReportImportFailure(window, kSourceFailed, AppState.SourceName,
                                 ec ? ec.message() : "файл стал короче во время чтения");
    }
    const std::size_t written =
        cleaner.Clean(in.get(), got, out.get() + outSize,
                      static_cast<std::uint64_t>(AppState.WritePos) + outSize);
    if (written != 0) AppState.LastChar = static_cast<std::uint8_t>(out[outSize + written - 1]);
    outSize += written;
    AppState.InByte = static_cast<std::uint8_t>(in[got - 1]);
    AdvanceProgress(window, ProgressBytes(got));
    AppState.ReadPos += static_cast<std::int64_t>(got);
    if (outSize >= kBlockSize) {
      if (!writeOut()) {
        showTextSoFar(false);
        return ReportImportFailure(window, kWorkFailed, workFile, ec.message());
      }
      showLines(false);
    }
  }

  AppState.OutByte = AppState.LastChar;
  AppState.BreakPending = cleaner.BreakPending();
  outSize +=
      cleaner.Finish(out.get() + outSize, static_cast<std::uint64_t>(AppState.WritePos) + outSize);
  AppState.InHandle.reset();
  if (!writeOut()) {
    showTextSoFar(false);
    return ReportImportFailure(window, kWorkFailed, workFile, ec.message());
  }
  showLines(true);
  if (stop.stop_requested()) return ReportImportStopped(window);
  if (!AppState.OutHandle->Commit(ec)) {
    return ReportImportFailure(window, kWorkFailed, workFile, ec.message());
  }
  AppState.WorkFileId = AppState.OutHandle->Id();  // the export reads this file or none
  AppState.OutHandle.reset();
  AppState.Lines = lines;
  window.SetProgressPosition(0);
}

}  // namespace

void AdvanceProgress(WindowPort& window, std::int64_t n) {
  if (AppState.StepBytes <= 0) return;  // inputs under 100 bytes never move the bar
  std::int64_t total = AppState.StepCount + n;
  for (std::int64_t i = total / AppState.StepBytes; i > 0; --i) window.StepProgress();
  AppState.StepCount = total % AppState.StepBytes;
}

std::int64_t ProgressBytes(std::size_t got) {
  return std::min(static_cast<std::int64_t>(got),
                  std::max<std::int64_t>(AppState.InSize - AppState.ReadPos, 0));
}

bool ChooseSource(WindowPort& window) {
  window.ClearList(ListId::ViewText);
  std::string chosen;
  if (!window.RunOpenDialog(chosen)) {
    AppState.SourceReady = false;
    if (AppState.SourceName.empty()) AppState.SourceName = DefaultSourceName();
    AddTexts(window, ListId::ViewText,
             {"", " !!! Осторожно !!!", "Исходный файл выбран не был! Предыдущее значение:", ""});
    AddName(window, ListId::ViewText, AppState.SourceName);
    return false;
  }
  AppState.SourceName = chosen;
  return true;
}

void TakeSource(WindowPort& window, const std::string& fileName) {
  window.ClearList(ListId::ViewText);
  AppState.SourceName = fileName;
}

void KeyOpenFClick(WindowPort& window) {
  if (ChooseSource(window)) ImportPass(window);
}

void OpenDroppedFile(WindowPort& window, const std::string& fileName) {
  TakeSource(window, fileName);
  ImportPass(window);
}

void ImportPass(WindowPort& window, const std::stop_token& stop) {
  AppState.ReadPos = 0;
  AppState.WritePos = 0;
  AppState.SourceReady = true;
  window.SetProgressPosition(0);
  window.SetProgressMax(100);
  AppState.BreakPending = false;
  AddText(window, ListId::ViewText, "Исходный файл: - ");
  AddName(window, ListId::ViewText, AppState.SourceName);
  AddText(window, ListId::ViewText, "---------Начало текста------------");
  try {
    RunImport(window, stop);
  } catch (const std::bad_alloc&) {
    ReportImportFailure(window, kWorkFailed, WorkFileName(), "не хватило памяти");
  } catch (const std::length_error&) {
    ReportImportFailure(window, kWorkFailed, WorkFileName(), "не хватило памяти");
  }
}

}  // namespace vemor
