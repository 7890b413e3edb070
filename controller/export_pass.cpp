// The export as the window runs it: this window's work file, mapped to the target
// encoding, under the target name; shown in TextNew as it is written.
#include <cerrno>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <system_error>

#include "controller/controller.h"
#include "controller/messages.h"
#include "controller/progress_steps.h"
#include "core/recode/block_driver.h"
#include "core/text/text_file.h"

namespace vemor {
namespace {

// What the export needs, copied when it starts.
struct ExportJob {
  Settings settings;
  std::string targetName;
  std::string workFile;
  int workFolder = -1;  // the checked work folder, held open by the session's slot
  FileId workFileId;    // the work file as the last good import left it
  std::shared_ptr<const LineIndex> lines;
};

struct ExportResult {
  enum class Outcome : std::uint8_t { Done, Failed, Stopped } outcome = Outcome::Done;
  std::string reason;  // why it failed (UTF-8)
};

ExportResult Failure(std::string reason) {
  return {ExportResult::Outcome::Failed, std::move(reason)};
}

// Failures to open the work file that say another program removed or replaced it.
bool WorkFileGone(const std::error_code& ec) {
  return ec == std::errc::no_such_file_or_directory || ec == std::errc::is_a_directory ||
         ec == std::errc::too_many_symbolic_link_levels || ec == FileError::NotRegularFile;
}

std::string ExportReason(const std::error_code& ec) {
  if (ec == FileError::ShrankWhileRead) return "рабочий файл стал короче во время чтения";
  return WindowReason(ec);
}

ExportResult RunExport(const ExportJob& job, WindowPort& port, const std::stop_token& stop) {
  if (job.targetName.empty()) return Failure("имя файла не выбрано");
  if (SameFile(job.targetName, job.workFile)) return Failure("это рабочий файл программы");

  std::error_code ec;
  // The very file this window's import wrote: gone, replaced or written to since, it is
  // refused.
  std::unique_ptr<InputFile> in = Files().OpenReadIn(job.workFolder, job.workFile, ec);
  if (!in && WorkFileGone(ec)) ec = FileError::WorkFileChanged;
  if (!in) return Failure(WindowReason(ec));
  if (in->Id() != job.workFileId) return Failure(WindowReason(FileError::WorkFileChanged));
  std::unique_ptr<OutputFile> out = Files().CreateReplacing(job.targetName, OutputOptions{}, ec);
  if (!out) return Failure(WindowReason(ec));

  port.ClearList(ListId::TextNew);
  // The target's lines start where the work file's do: the list reads the target being
  // written through the import's index, line by line as the bytes reach the file.
  if (job.lines) {
    const int fd = out->ReadDescriptor();
    if (fd < 0) return Failure(std::generic_category().message(errno));
    port.ShowText(ListId::TextNew, std::make_shared<TextFile>(fd, job.lines));
  }
  std::size_t shown = 0;
  ProgressSteps progress(in->Size());
  PassSinks sinks;
  sinks.read = [&](std::uint64_t bytesRead) {
    for (std::int64_t i = progress.Advance(bytesRead); i > 0; --i) port.StepProgress();
  };
  sinks.written = [&](std::uint64_t written, bool) {
    if (!job.lines) return;
    const LineIndex& lines = *job.lines;
    const std::size_t before = shown;
    while (shown < lines.Count() && lines.Limit(shown) <= written) ++shown;
    if (shown != before) port.TextReady(ListId::TextNew, shown);
  };
  const PassResult result = RunPass(PassKind::Export, job.settings, *in, *out, sinks, stop);
  if (result.step == PassStep::Done) return {};
  if (result.step == PassStep::Stopped) return {ExportResult::Outcome::Stopped, {}};
  return Failure(ExportReason(result.error));
}

}  // namespace

Pass Controller::ExportPass() {
  const Session& s = session_;
  window_.SetProgressPosition(0);
  window_.SetProgressMax(100);
  ExportJob job{.settings = s.settings,
                .targetName = s.TargetName,
                .workFile = s.WorkFileName(),
                .workFolder = s.Slot.FolderFd(),
                .workFileId = s.WorkFileId,
                .lines = s.Lines};

  return [this, job = std::move(job)](WindowPort& port, const std::stop_token& stop) -> PassEnd {
    ExportResult result;
    try {
      result = RunExport(job, port, stop);
    } catch (const std::bad_alloc&) {
      result = Failure("не хватило памяти");
    } catch (const std::length_error&) {
      result = Failure("не хватило памяти");
    }
    return [this, result = std::move(result), target = job.targetName] {
      window_.SetProgressPosition(0);
      switch (result.outcome) {
        case ExportResult::Outcome::Done:
          window_.ClearList(ListId::ViewText);
          AddTexts(window_, ListId::ViewText, {"", " !!! Поздравляю !!!", "", " Ваш файл :", ""});
          AddName(window_, ListId::ViewText, target);
          AddTexts(window_, ListId::ViewText, {"", " Был успешно записан :-) :"});
          break;
        case ExportResult::Outcome::Stopped:
          // Nothing was written; the source preview stays.
          AddTexts(window_, ListId::ViewText, {"", " !!! Остановлено !!!", " Файл не изменён:"});
          AddName(window_, ListId::ViewText, target);
          break;
        case ExportResult::Outcome::Failed:
          // Nothing was written under the target name. The import stays in force, so the
          // user can pick another name and export again.
          window_.ClearList(ListId::ViewText);
          AddTexts(window_, ListId::ViewText, {"", " !!! Ошибка !!!", "", " Ваш файл :", ""});
          AddName(window_, ListId::ViewText, target);
          AddText(window_, ListId::ViewText, "");
          AddText(window_, ListId::ViewText, " Записать не удалось: " + result.reason);
          break;
      }
    };
  };
}

}  // namespace vemor
