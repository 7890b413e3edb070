/*
 * Fetches single lines of a file from disk on request, using a shared index of line offsets to
 * know where to read. The object owns the descriptor and closes it when destroyed.
 */
#include "text_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <new>

namespace vemor {

TextFile::TextFile(int fd, std::shared_ptr<const LineIndex> index)
    : fd_(fd), index_(std::move(index)) {}

TextFile::~TextFile() {
  if (fd_ >= 0) ::close(fd_);
}

// A result of 0 means an empty file, no descriptor or a failed fstat.
std::uint64_t TextFile::FileSize() const {
  struct stat st {};
  if (fd_ < 0 || ::fstat(fd_, &st) != 0) return 0;
  return static_cast<std::uint64_t>(st.st_size);
}

std::string TextFile::Line(std::size_t line, std::size_t maxBytes) const {
  const std::uint64_t begin = index_->Start(line);
  const std::uint64_t limit = index_->Limit(line);
  if (limit <= begin || fd_ < 0) return {};
  const auto length = static_cast<std::size_t>(std::min<std::uint64_t>(limit - begin, maxBytes));
  std::string text;
  try {
    text.resize(length);
  } catch (const std::bad_alloc&) {
    return {};
  }
  std::size_t done = 0;
  while (done < length) {
    const ssize_t n =
        ::pread(fd_, text.data() + done, length - done, static_cast<off_t>(begin + done));
    if (n < 0 && errno == EINTR) continue;
    // On an error or an early end of file, the bytes read so far still form the result.
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  // The line ends at its line break, which the read takes in up to the next line.
  text.resize(std::min(done, text.find_first_of("\r\n")));
  return text;
}

}  // namespace vemor
