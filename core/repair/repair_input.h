// A source read through the repair: the bytes of a file, in its stored code, with every
// line that went through wrong readings given back as it was written. A pass reads it as
// it reads any source (in the stored code), so every cleaning option and every target
// apply to the repaired text as they do to a sound one.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "core/files/file_io.h"
#include "core/repair/repair.h"

namespace vemor::repair {

class RepairingInput : public InputFile {
 public:
  // Reads source (which must outlive it) as text stored in `stored`: a one-byte encoding
  // or UTF-8.
  RepairingInput(InputFile& source, Encoding stored);
  // The same, owning the source.
  RepairingInput(std::unique_ptr<InputFile> source, Encoding stored);

  // Unknown: the repaired text is shorter or longer than the file. The source's own size
  // is checked against what it gave.
  std::int64_t Size() const override { return 0; }
  FileId Id() const override { return source_.Id(); }
  std::size_t Read(std::span<char> buffer, std::error_code& ec) override;

  const RepairStats& Stats() const { return repairer_.Stats(); }
  std::optional<std::uint64_t> SourceBytes() const override { return read_; }

 private:
  std::unique_ptr<InputFile> owned_;
  InputFile& source_;
  Repairer repairer_;
  std::vector<char> block_;
  std::string ready_;  // repaired bytes not yet handed out
  std::size_t handed_ = 0;
  std::uint64_t read_ = 0;
  bool ended_ = false;
};

}  // namespace vemor::repair
