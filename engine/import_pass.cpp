/*
 * Brings a source file into the work file: blocks are read, cleaned, shown in the preview list and
 * written out, with the handles, positions and flags of the pass held in AppState. The open dialog
 * and a dropped file both set SourceName and then call ImportPass, which does the whole job in one
 * call. The new work file takes effect only at the final Commit; a failure before that goes
 * through ReportImportFailure, which also withdraws SourceReady.
 */
#include <algorithm>
#include <array>
#include <memory>
#include <string>
#include <system_error>

#include "app_state.h"
#include "commands.h"
#include "messages.h"
#include "passes.h"
#include "paths.h"
#include "preview.h"
#include "source_cleaner.h"

namespace vemor {
namespace {

// Ends the pass on a failure: the lines so far stay, the error lines follow, the export
// is refused until a good import. The uncommitted work file is dropped, so the work file
// from before stays as it was.
void ReportImportFailure(WindowPort& window, std::string_view what, const std::string& name,
                         const std::string& reason) {
  AppState.InHandle.reset();
  AppState.OutHandle.reset();
  AppState.SourceReady = false;
  window.SetProgressPosition(0);
  AddTexts(window, ListId::ViewText, {"", " !!! Ошибка !!!", what});
  window.AddLine(ListId::ViewText, Utf8ToCp1251(name));
  window.AddLine(ListId::ViewText, Utf8ToCp1251(reason));
}

constexpr std::string_view kSourceFailed = " Исходный файл не удалось прочитать:";
constexpr std::string_view kWorkFailed = " Рабочий файл не удалось записать:";

}  // namespace

// Bytes short of a full step carry over to the next call. With StepBytes 10, StepCount 7 and n 25
// the total is 32, so the bar moves three steps and StepCount becomes 2.
void AdvanceProgress(WindowPort& window, std::int64_t n) {
  if (AppState.StepBytes <= 0) return;  // inputs under 100 bytes never move the bar
  std::int64_t total = AppState.StepCount + n;
  for (std::int64_t i = total / AppState.StepBytes; i > 0; --i) window.StepProgress();
  AppState.StepCount = total % AppState.StepBytes;
}

// ReadPos must be below InSize on entry, since a request for zero bytes returns 0 and looks like
// an early end. Advancing ReadPos is left to the caller.
std::size_t ReadNextBlock(char* buffer, std::error_code& ec) {
  const auto want = static_cast<std::size_t>(
      std::min<std::int64_t>(AppState.InSize - AppState.ReadPos, kBlockSize));
  return AppState.InHandle->Read({buffer, want}, ec);
}

void KeyOpenFClick(WindowPort& window) {
  window.ClearList(ListId::ViewText);
  std::string chosen;
  // Cancelling keeps the earlier SourceName but clears SourceReady, and no pass is started.
  if (!window.RunOpenDialog(chosen)) {
    AppState.SourceReady = false;
    if (AppState.SourceName.empty()) AppState.SourceName = DefaultSourceName();
    AddTexts(window, ListId::ViewText,
             {"", " !!! Осторожно !!!", "Исходный файл выбран не был! Предыдущее значение:", ""});
    AddText(window, ListId::ViewText, AppState.SourceName);
    return;
  }
  AppState.SourceName = chosen;
  ImportPass(window);
}

void OpenDroppedFile(WindowPort& window, const std::string& fileName) {
  window.ClearList(ListId::ViewText);
  AppState.SourceName = fileName;
  ImportPass(window);
}

void ImportPass(WindowPort& window) {
  AppState.ReadPos = 0;
  AppState.WritePos = 0;
  AppState.SourceReady = true;
  window.SetProgressPosition(0);
  window.SetProgressMax(100);
  AppState.BreakPending = false;
  AddText(window, ListId::ViewText, "Исходный файл: - ");
  AddText(window, ListId::ViewText, AppState.SourceName);
  AddText(window, ListId::ViewText, "---------Начало текста------------");

  std::error_code ec;
  AppState.InHandle = Files().OpenRead(AppState.SourceName, ec);
  if (!AppState.InHandle) {
    ReportImportFailure(window, kSourceFailed, AppState.SourceName, ec.message());
    return;
  }
  AppState.InSize = AppState.InHandle->Size();
  AppState.StepBytes = AppState.InSize / 100;
  AppState.StepCount = 0;

  const std::string workFile = WorkFileName();
  // The folder has to exist before the output is created; if making it fails, the second call is
  // skipped and ec still tells why.
  if (!Files().EnsurePrivateDir(AppState.WorkDir, ec) ||
      !(AppState.OutHandle = Files().CreateReplacing(
            workFile, OutputOptions{.newFileMode = 0600, .durable = false, .keepMode = false},
            ec))) {
    ReportImportFailure(window, kWorkFailed, workFile, ec.message());
    return;
  }

  const SourceCleaner cleaner;
  PreviewBuilder preview(window, ListId::ViewText);
  std::unique_ptr<char[]> in(new char[kBlockSize]);
  // Cleaned bytes wait here until they fill a block; a block of source adds at most
  // MaxOutput(kBlockSize), and the closing line end two more.
  std::unique_ptr<char[]> out(new char[kBlockSize + cleaner.MaxOutput(kBlockSize) + 2]);
  std::size_t outSize = 0;

  auto writeOut = [&]() {
    if (!AppState.OutHandle->Write({out.get(), outSize}, ec)) return false;
    AppState.WritePos += static_cast<std::int64_t>(outSize);
    outSize = 0;
    return true;
  };

  while (AppState.ReadPos < AppState.InSize) {
    const std::size_t got = ReadNextBlock(in.get(), ec);
    // Bytes are still due here, so 0 is a failure either way; ec tells a read error from a file
    // that shrank. Finish runs first so that the held preview lines come before the error lines.
    if (got == 0) {
      preview.Finish();
      ReportImportFailure(window, kSourceFailed, AppState.SourceName,
                          ec ? ec.message() : "файл стал короче во время чтения");
      return;
    }
    const std::size_t written = cleaner.Clean(in.get(), got, out.get() + outSize, preview);
    // A block of nothing but line breaks writes no bytes, and LastChar then keeps its earlier
    // value.
    if (written != 0) AppState.LastChar = static_cast<std::uint8_t>(out[outSize + written - 1]);
    outSize += written;
    AppState.InByte = static_cast<std::uint8_t>(in[got - 1]);
    AppState.ReadPos += static_cast<std::int64_t>(got);
    AdvanceProgress(window, static_cast<std::int64_t>(got));
    if (outSize >= kBlockSize && !writeOut()) {
      preview.Finish();
      ReportImportFailure(window, kWorkFailed, workFile, ec.message());
      return;
    }
  }

  preview.Finish();
  AppState.OutByte = AppState.LastChar;
  // The cleaner leaves a break at the end of the source unwritten, so this closes the last line
  // exactly once: abc followed by two LF bytes ends as abc and one CR LF, and an empty source
  // gives just these two bytes.
  out[outSize++] = '\r';
  out[outSize++] = '\n';
  AppState.InHandle.reset();
  if (!writeOut() || !AppState.OutHandle->Commit(ec)) {
    ReportImportFailure(window, kWorkFailed, workFile, ec.message());
    return;
  }
  AppState.OutHandle.reset();
  window.SetProgressPosition(0);
}

}  // namespace vemor
