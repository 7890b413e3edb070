// The import as the window runs it: the source, cleaned, into this window's work file in
// Windows-1251, shown in ViewText as it is written.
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

constexpr std::string_view kSourceFailed = " Исходный файл не удалось прочитать:";
constexpr std::string_view kWorkFailed = " Рабочий файл не удалось записать:";

// What the import needs, copied when it starts.
struct ImportJob {
  Settings settings;
  std::string sourceName;
  std::string workFile;
  int workFolder = -1;  // the checked work folder, held open by the session's slot
  std::error_code slotError;
};

struct ImportResult {
  enum class Outcome : std::uint8_t { Done, Failed, Stopped } outcome = Outcome::Done;
  std::string_view what;  // which file failed: kSourceFailed or kWorkFailed
  std::string name;       // its name
  std::string reason;     // why (UTF-8)
  FileId workFileId;
  std::shared_ptr<const LineIndex> lines;
};

ImportResult Failure(std::string_view what, std::string name, std::string reason) {
  return {ImportResult::Outcome::Failed, what, std::move(name), std::move(reason), {}, {}};
}

// Lines whose bytes reached the file: after a failure or a stop, the text made so far stays
// in view, less a line that did not reach the file (one cut short shows its start).
std::size_t LinesInFile(const LineIndex& lines, const TextFile& text, std::uint64_t made) {
  const std::uint64_t inFile = text.FileSize();
  std::size_t shown = lines.Count();
  if (inFile < made) {
    while (shown > 0 && lines.Start(shown - 1) >= inFile) --shown;
  }
  return shown;
}

ImportResult RunImport(const ImportJob& job, WindowPort& port, const std::stop_token& stop) {
  std::error_code ec;
  std::unique_ptr<InputFile> in = Files().OpenRead(job.sourceName, ec);
  if (!in) return Failure(kSourceFailed, job.sourceName, WindowReason(ec));
  if (job.slotError) return Failure(kWorkFailed, job.workFile, WindowReason(job.slotError));
  std::unique_ptr<OutputFile> out =
      Files().CreateReplacing(job.workFile, WorkFileOptions(job.workFolder), ec);
  if (!out) return Failure(kWorkFailed, job.workFile, WindowReason(ec));

  // The list reads its lines back from the work file being written.
  auto lines = std::make_shared<LineIndex>();
  const int fd = out->ReadDescriptor();
  if (fd < 0) {
    return Failure(kWorkFailed, job.workFile, std::generic_category().message(errno));
  }
  const auto text = std::make_shared<TextFile>(fd, lines);
  port.ShowText(ListId::ViewText, text);

  ProgressSteps progress(in->Size());
  PassSinks sinks;
  sinks.lines = lines.get();
  sinks.read = [&](std::uint64_t bytesRead) {
    for (std::int64_t i = progress.Advance(bytesRead); i > 0; --i) port.StepProgress();
  };
  // Lines whose bytes are in the work file go to the list: all finished lines, and at the
  // end the last one too.
  sinks.written = [&](std::uint64_t, bool end) {
    const std::size_t count = lines->Count();
    port.TextReady(ListId::ViewText, end || count == 0 ? count : count - 1);
  };
  const PassResult result =
      RunPass(PassKind::Import, job.settings, *in, *out, sinks, stop, {.keepPartial = true});
  if (result.step == PassStep::Read || result.step == PassStep::Write ||
      result.step == PassStep::Stopped) {
    port.TextReady(ListId::ViewText, LinesInFile(*lines, *text, result.bytesMade));
  }
  switch (result.step) {
    case PassStep::Done:
      // The export reads this very file or none.
      return {ImportResult::Outcome::Done, {}, {}, {}, out->Id(), lines};
    case PassStep::Stopped:
      return {ImportResult::Outcome::Stopped, {}, {}, {}, {}, {}};
    case PassStep::Read:
      return Failure(kSourceFailed, job.sourceName, WindowReason(result.error));
    case PassStep::Write:
    case PassStep::Commit:
    case PassStep::Memory:
    case PassStep::Lost:  // only a strict recoding looks for losses
      break;
  }
  return Failure(kWorkFailed, job.workFile, WindowReason(result.error));
}

}  // namespace

Pass Controller::ImportPass() {
  Session& s = session_;
  window_.SetProgressPosition(0);
  window_.SetProgressMax(100);
  AddText(window_, ListId::ViewText, "Исходный файл: - ");
  AddName(window_, ListId::ViewText, s.SourceName);
  AddText(window_, ListId::ViewText, "---------Начало текста------------");

  // This window's own work file, in the checked work folder held open.
  std::error_code slotError;
  s.Slot.Take(s.WorkDir, slotError);
  ImportJob job{.settings = s.settings,
                .sourceName = s.SourceName,
                .workFile = s.WorkFileName(),
                .workFolder = s.Slot.FolderFd(),
                .slotError = slotError};

  return [this, job = std::move(job)](WindowPort& port, const std::stop_token& stop) -> PassEnd {
    ImportResult result;
    try {
      result = RunImport(job, port, stop);
    } catch (const std::bad_alloc&) {
      result = Failure(kWorkFailed, job.workFile, "не хватило памяти");
    } catch (const std::length_error&) {
      result = Failure(kWorkFailed, job.workFile, "не хватило памяти");
    }
    return [this, result = std::move(result)] {
      Session& s = session_;
      window_.SetProgressPosition(0);
      s.SourceReady = result.outcome == ImportResult::Outcome::Done;
      switch (result.outcome) {
        case ImportResult::Outcome::Done:
          s.WorkFileId = result.workFileId;
          s.Lines = result.lines;
          break;
        case ImportResult::Outcome::Stopped:
          AddTexts(window_, ListId::ViewText,
                   {"", " !!! Остановлено !!!", " Рабочий файл остался прежним."});
          break;
        case ImportResult::Outcome::Failed:
          AddTexts(window_, ListId::ViewText, {"", " !!! Ошибка !!!", result.what});
          AddName(window_, ListId::ViewText, result.name);
          AddText(window_, ListId::ViewText, result.reason);
          break;
      }
    };
  };
}

}  // namespace vemor
