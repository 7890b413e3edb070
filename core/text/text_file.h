// A text that a list shows: the file its pass wrote, held open by descriptor, and the
// index of its lines. Holding the descriptor keeps the list in step with its index when
// the name is later replaced (a new import, another program).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "core/text/line_index.h"

namespace vemor {

class TextFile {
 public:
  // Takes ownership of fd, which must be open for reading.
  TextFile(int fd, std::shared_ptr<const LineIndex> index);
  ~TextFile();
  TextFile(const TextFile&) = delete;
  TextFile& operator=(const TextFile&) = delete;

  const LineIndex& Index() const { return *index_; }
  const std::shared_ptr<const LineIndex>& SharedIndex() const { return index_; }

  // The bytes of line (its first maxBytes at most). A file cut or changed underneath
  // gives what it now holds there, or nothing: a read never fails loudly.
  std::string Line(std::size_t line, std::size_t maxBytes = SIZE_MAX) const;
  // The file's size now.
  std::uint64_t FileSize() const;

  // The first line in [first, end) that begins with prefix, bytes compared after mapping
  // both through fold (a case folding), or end when none does. Reads the file in large
  // blocks, so that a search through millions of lines takes a moment, not minutes.
  std::size_t FindPrefix(std::size_t first, std::size_t end, std::string_view prefix,
                         const std::array<std::uint8_t, 256>& fold) const;

 private:
  int fd_;
  std::shared_ptr<const LineIndex> index_;
};

}  // namespace vemor
