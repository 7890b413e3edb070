// A source read through the repair: the bytes of a file, in its stored code, with every
// line that went through wrong readings given back as it was written. A pass reads it as
// it reads any source (in the stored code), so every cleaning option and every target
// apply to the repaired text as they do to a sound one.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "core/files/file_io.h"
#include "core/repair/repair.h"

namespace vemor::repair {

// Threads that read lines ahead for the repair of one source: one fewer than the processors
// this program may run on, at most kMostReadingThreads; none on one processor.
inline constexpr unsigned kMostReadingThreads = 6;
unsigned ReadingThreads();

class RepairingInput : public InputFile {
 public:
  // Reads source (which must outlive it) as text stored in `stored`: a one-byte encoding
  // or UTF-8, with `workers` threads reading lines ahead (the bytes given are the same).
  RepairingInput(InputFile& source, Encoding stored, unsigned workers = ReadingThreads());
  // The same, owning the source.
  RepairingInput(std::unique_ptr<InputFile> source, Encoding stored,
                 unsigned workers = ReadingThreads());

  // Unknown: the repaired text is shorter or longer than the file. The source's own size
  // is checked against what it gave.
  std::int64_t Size() const override { return 0; }
  FileId Id() const override { return source_.Id(); }
  std::size_t Read(std::span<char> buffer, std::error_code& ec) override;

  // What the repair did, up to the bytes given so far.
  const RepairStats& Stats() const { return stats_; }
  // The bytes read from the source when the bytes given so far were decided.
  std::optional<std::uint64_t> SourceBytes() const override { return handedRead_; }

 private:
  std::unique_ptr<InputFile> owned_;
  InputFile& source_;
  Repairer repairer_;
  std::vector<char> block_;
  // The repaired bytes of a call of Feed, held in the repairer until handed out.
  std::string_view piece_;
  bool holding_ = false;
  std::size_t handed_ = 0;
  std::uint64_t read_ = 0;
  std::deque<std::uint64_t> fedRead_;  // bytes read by each call of Feed not yet taken
  std::uint64_t handedRead_ = 0;
  RepairStats stats_;
  bool finished_ = false;    // the source ended, and the repair was finished
  std::error_code failure_;  // the source failed: told once the bytes before are given
};

}  // namespace vemor::repair
