// The progress bar of the command line: one line on standard error, redrawn a few times a
// second while a file is recoded, and erased when it ends. Only on a terminal.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace vemor::cli {

// Threads: one at a time. The reporter (reporter.h) holds it and guards it with its lock
// where several workers share it; the one file of a run draws its own bar unguarded.
class ProgressBar {
 public:
  // fd: where the bar goes (standard error); it is drawn only if fd is a terminal.
  explicit ProgressBar(int fd);
  ~ProgressBar() { End(); }
  ProgressBar(const ProgressBar&) = delete;
  ProgressBar& operator=(const ProgressBar&) = delete;

  // A new file: its name as shown, its size (0 when unknown: a pipe), and which of how
  // many files it is.
  void Start(const std::string& name, std::int64_t size, std::size_t index, std::size_t count);
  // The bytes of the file read so far; redraws at most a few times a second.
  void Update(std::uint64_t done);
  // Many files recoded at once (started with no name): bytes more read of one of them,
  // which the bar names, and a file done. The bar shows the files done of all, the bytes
  // read of them all and the speed.
  void Add(const std::string& name, std::uint64_t bytes);
  void FileDone();
  // Erases the bar, if drawn.
  void End();

  bool Enabled() const { return enabled_; }

  // The bar's line for a terminal `width` columns wide: the file (with its number when
  // there are several), the bar and per cent when the size is known, else the megabytes
  // read, and the speed.
  // With filesDone, index is the number of files done, not the file's number.
  static std::string Line(const std::string& name, std::int64_t size, std::uint64_t done,
                          double seconds, std::size_t index, std::size_t count, int width,
                          bool filesDone = false);

 private:
  using Clock = std::chrono::steady_clock;
  void Draw(std::uint64_t done);
  void SetName(const std::string& name);

  int fd_;
  bool enabled_;
  bool drawn_ = false;
  bool many_ = false;            // many files at once: index_ counts the files done
  std::uint64_t manyBytes_ = 0;  // read of them all
  std::string name_;
  std::int64_t size_ = 0;
  std::size_t index_ = 0;
  std::size_t count_ = 0;
  Clock::time_point start_;
  Clock::time_point next_;
};

}  // namespace vemor::cli
