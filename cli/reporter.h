// What the command line tells on standard error, and in what order: each file's messages
// (why it failed, what was done with it), the bar, and the run's summary and exit status.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "progress.h"

namespace vemor::cli {

// The reason as the command line words it: the system's text, or the file layer's own.
std::string Reason(const std::error_code& ec);

// False, errno set, when the bytes could not all be written.
bool WriteAll(int fd, std::string_view s);

// Writes a report to standard output; a failure (a full disk, a closed pipe) is named on
// standard error and gives the exit status 1 (else 0).
int Report(std::string_view text);

// How a file of the run ended, as the reporter counts it.
enum class FileEnd {
  Written,      // its target is in place
  Held,         // its target waits for its batch, whose end Placed tells
  Skipped,      // passed over, told or not
  Failed,       // failed, told
  Interrupted,  // a signal ended it before its end: nothing is told or counted
};

// Threads: Fail, FailLine, Failed, FileEnded, Placed and the bar of many files (AddRead)
// may be called from any thread (the workers, the committers, the main thread); each takes
// the reporter's own lock. Start, Flush and End belong to the main thread: Start before the
// workers start, Flush and End once they and the committers are joined. The bar of a run's
// one file (StartBar, UpdateBar, EndBar) is drawn by the one worker that recodes it.
class Reporter {
 public:
  explicit Reporter(bool verbose);

  // The files of the run, before any is recoded: their messages are told in their order,
  // each once it and every file before it are done. Several files share one bar, which
  // counts the files done.
  void Start(std::size_t files);

  // Tells at once why a file failed where it is no file being recoded (a folder that
  // cannot be walked, the output folder, a file guessed by --detect): counted as failed.
  void Fail(const std::string& file, const std::string& reason);
  // Tells a line of its own at once, and makes the exit status 1.
  void FailLine(const std::string& line);
  // The exit status is 1 though nothing more is told.
  void Failed();

  // A file of the run (index, named file) is done with: its target in place or held for
  // its batch, or it failed, or was passed over. Its messages are kept, and those of the
  // files done in order go out. bytesRead and replaced are counted where it is written;
  // lostCharacters makes the exit status 1 though the file is written.
  void FileEnded(std::size_t index, const std::string& file, FileEnd end,
                 const std::vector<std::string>& messages, std::uint64_t bytesRead,
                 std::uint64_t replaced, bool lostCharacters);
  // A target held for its batch is in place (no failure), or could not be put there.
  void Placed(std::size_t index, const std::string& file, const std::optional<std::string>& failure,
              std::uint64_t bytesRead, std::uint64_t replaced);
  // Every file's messages, done or not (once the workers have stopped).
  void Flush();
  // Erases the bar and, with summary, tells the summary where the bar is shown or
  // --verbose asks for it; gives the exit status: 1 when a file failed, else 0.
  int End(bool summary);

  bool BarShown() const { return bar_.Enabled(); }
  bool ShowsSummary() const { return bar_.Enabled() || verbose_; }
  // The one file of the run, on its own bar.
  void StartBar(const std::string& name, std::int64_t size);
  void UpdateBar(std::uint64_t done) { bar_.Update(done); }
  void EndBar() { bar_.End(); }
  // Many files: bytes more read of one of them.
  void AddRead(const std::string& name, std::uint64_t bytes);

  // The run in one line: "vemor: 3 files written, 1 skipped, 0 failed; 12.5 MB read;
  // 4 characters replaced".
  std::string Summary() const;

 private:
  // Called with mutex_ held: a target in place; a file done with, whose messages and those
  // of the files done after it go out; the messages of the files done in order, or with
  // all every file's; a text told with the bar erased.
  void Count(std::uint64_t bytesRead, std::uint64_t replaced);
  void EndFile(std::size_t index);
  void PrintMessages(bool all);
  void Print(const std::string& text);

  ProgressBar bar_;
  const bool verbose_;
  mutable std::mutex mutex_;
  std::vector<std::string> messages_;  // each file's messages, in order
  std::vector<bool> ended_;            // each file is done with
  std::size_t printed_ = 0;            // files whose messages are out
  bool many_ = false;                  // several files share the bar
  bool failed_ = false;
  std::size_t writtenCount_ = 0;
  std::size_t skippedCount_ = 0;
  std::size_t failedCount_ = 0;
  std::uint64_t bytesRead_ = 0;
  std::uint64_t replacedCount_ = 0;
};

}  // namespace vemor::cli
