/*
 * Gathers what several threads tell about the files of a run and writes it to standard error in
 * the files' order, whichever finishes first. FileEnded and Placed append to the text kept under a
 * file's index and mark it ended, and PrintMessages then moves printed_ over the unbroken run of
 * ended files. The same calls feed the counters behind the summary and failed_, which alone
 * decides the exit status. Start must come first, because it sizes the vectors that those calls
 * index unchecked.
 */
#include "reporter.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "core/files/streams.h"
#include "quoting.h"
#include "translation.h"

namespace vemor::cli {
namespace {

// A file's message as a line of standard error: "vemor: a.txt: stopped".
std::string Line(const std::string& file, const std::string& text) {
  return Fill(Tr("vemor: {1}: {2}"), {QuoteName(file), text}) + "\n";
}

}  // namespace

// The file layer's own errors in the user's language; the system's come in it from the C
// library.
const char* FileErrorText(FileError error) {
  switch (error) {
    case FileError::NotRegularFile:
      return Tr("not a regular file");
    case FileError::WorkFileChanged:
      return Tr("the work file was changed by another program");
    case FileError::WorkFolderIsLink:
      return Tr("the work folder is a symbolic link");
    case FileError::WorkFolderForeign:
      return Tr("the work folder belongs to another user");
    case FileError::NoFreeWorkFile:
      return Tr("every work file is taken by another window");
    case FileError::ShrankWhileRead:
      return Tr("the file became shorter while it was read");
    case FileError::BackupNameTaken:
      return Tr("another file stands under the backup's name");
    case FileError::LinkOnTheWay:
      return Tr("a folder on the way is a symbolic link, which is not followed");
    case FileError::FolderRemoved:
      return Tr("its folder was removed");
    case FileError::FolderNotSynced:
      return Tr("the file is in place, but its folder could not be synced to disk");
    case FileError::ChangedMeanwhile:
      return Tr("the file was changed by another program while it was recoded");
  }
  // Reached by a value outside the cases; Reason then falls back on the error code's own message.
  return nullptr;
}

std::string Reason(const std::error_code& ec) {
  // Error numbers mean something only within their category, so the cast to FileError is made only
  // once the categories match.
  if (ec.category() == make_error_code(FileError::NotRegularFile).category()) {
    if (const char* text = FileErrorText(static_cast<FileError>(ec.value()))) return text;
  }
  return ec.message();
}

bool WriteAll(int fd, std::string_view s) {
  while (!s.empty()) {
    const ssize_t n = ::write(fd, s.data(), s.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    // write may take fewer bytes than asked: if 4 of 10 go out, the next turn offers the other 6.
    s.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

int Report(std::string_view text) {
  if (WriteAll(STDOUT_FILENO, text)) return 0;
  (void)WriteAll(STDERR_FILENO, Fill(Tr("vemor: write error: {1}"), {Reason(LastError())}) + "\n");
  return 1;
}

Reporter::Reporter(bool verbose) : bar_(STDERR_FILENO), verbose_(verbose) {}

void Reporter::Start(std::size_t files) {
  const std::lock_guard lock(mutex_);
  messages_.assign(files, {});
  ended_.assign(files, false);
  many_ = files > 1;
  // An empty name with a count above 1 is what switches the bar to counting files done.
  if (many_) bar_.Start({}, 0, 0, files);
}

void Reporter::Fail(const std::string& file, const std::string& reason) {
  const std::string line = Line(file, reason);
  const std::lock_guard lock(mutex_);
  failed_ = true;
  ++failedCount_;
  Print(line);
}

// Unlike Fail, this leaves failedCount_ alone, and the line must bring its own line end, as Print
// adds none.
void Reporter::FailLine(const std::string& line) {
  const std::lock_guard lock(mutex_);
  failed_ = true;
  Print(line);
}

void Reporter::Failed() {
  const std::lock_guard lock(mutex_);
  failed_ = true;
}

void Reporter::FileEnded(std::size_t index, const std::string& file, FileEnd end,
                         const std::vector<std::string>& messages, std::uint64_t bytesRead,
                         std::uint64_t replaced, bool lostCharacters) {
  std::string told;
  for (const std::string& message : messages) told += Line(file, message);
  const std::lock_guard lock(mutex_);
  messages_[index] += told;
  switch (end) {
    case FileEnd::Written:
    case FileEnd::Held:  // counted once in place
      if (end == FileEnd::Written) Count(bytesRead, replaced);
      break;
    case FileEnd::Skipped:
      ++skippedCount_;
      break;
    case FileEnd::Failed:
      failed_ = true;
      ++failedCount_;
      break;
    case FileEnd::Interrupted:
      break;
  }
  if (lostCharacters) failed_ = true;
  if (many_) bar_.FileDone();
  // A held file stays unended and so holds back the messages of later files: with file 0 held and
  // file 1 written, both wait until Placed is called for 0. The bar has already counted it, so
  // Placed does not call FileDone.
  if (end != FileEnd::Held) EndFile(index);
}

void Reporter::Placed(std::size_t index, const std::string& file,
                      const std::optional<std::string>& failure, std::uint64_t bytesRead,
                      std::uint64_t replaced) {
  const std::lock_guard lock(mutex_);
  if (failure) {
    failed_ = true;
    ++failedCount_;
    // Building the text may run out of memory. The failure is counted before that, and EndFile
    // must still run, or this file would block the messages of those after it.
    try {
      messages_[index] += Line(file, *failure);
    } catch (const std::bad_alloc&) {  // the failure is counted, if not told
    }
  } else {
    Count(bytesRead, replaced);
  }
  EndFile(index);
}

void Reporter::Flush() {
  const std::lock_guard lock(mutex_);
  PrintMessages(/*all=*/true);
}

int Reporter::End(bool summary) {
  const std::lock_guard lock(mutex_);
  bar_.End();
  if (summary && ShowsSummary()) (void)WriteAll(STDERR_FILENO, Summary());
  // failed_ and failedCount_ can differ: a written file that lost characters gives status 1 with 0
  // failed in the summary.
  return failed_ ? 1 : 0;
}

void Reporter::StartBar(const std::string& name, std::int64_t size) {
  bar_.Start(name, size, 0, 1);
}

void Reporter::AddRead(const std::string& name, std::uint64_t bytes) {
  const std::lock_guard lock(mutex_);
  bar_.Add(name, bytes);
}

// Takes no lock itself: End calls it with mutex_ held, and locking a std::mutex twice in one
// thread is undefined.
std::string Reporter::Summary() const {
  char megabytes[32];
  (void)std::snprintf(megabytes, sizeof megabytes, "%.1f", static_cast<double>(bytesRead_) / 1e6);
  const std::string written = std::to_string(writtenCount_);
  const std::string skipped = std::to_string(skippedCount_);
  const std::string failed = std::to_string(failedCount_);
  const std::string replaced = std::to_string(replacedCount_);
  // One sentence for each of the singular and plural forms it has.
  const char* pattern = nullptr;
  if (writtenCount_ == 1) {
    pattern = replacedCount_ == 1 ? Tr("vemor: {1} file written, {2} skipped, {3} failed; {4} MB "
                                       "read; {5} character replaced")
                                  : Tr("vemor: {1} file written, {2} skipped, {3} failed; {4} MB "
                                       "read; {5} characters replaced");
  } else {
    pattern = replacedCount_ == 1 ? Tr("vemor: {1} files written, {2} skipped, {3} failed; {4} MB "
                                       "read; {5} character replaced")
                                  : Tr("vemor: {1} files written, {2} skipped, {3} failed; {4} MB "
                                       "read; {5} characters replaced");
  }
  return Fill(pattern, {written, skipped, failed, megabytes, replaced}) + "\n";
}

void Reporter::Count(std::uint64_t bytesRead, std::uint64_t replaced) {
  ++writtenCount_;
  bytesRead_ += bytesRead;
  replacedCount_ += replaced;
}

void Reporter::EndFile(std::size_t index) {
  ended_[index] = true;
  PrintMessages(/*all=*/false);
}

void Reporter::PrintMessages(bool all) {
  // If files 0 and 2 have ended, the loop stops at 1; once 1 ends, 1 and 2 go out together.
  // printed_ never moves back, so Flush repeats nothing.
  for (; printed_ < messages_.size() && (all || ended_[printed_]); ++printed_) {
    if (messages_[printed_].empty()) continue;
    Print(messages_[printed_]);
  }
}

void Reporter::Print(const std::string& text) {
  // The text would otherwise land on the bar's line. A later update draws the bar again when its
  // redraw time has come.
  bar_.End();
  (void)WriteAll(STDERR_FILENO, text);
}

}  // namespace vemor::cli
