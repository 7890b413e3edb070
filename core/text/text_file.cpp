/*
 * Reads lines back through an open descriptor, with the LineIndex turning a line number into a
 * byte range. Line fetches one range, while FindPrefix walks many lines over a block it keeps
 * between them. Both use pread, which takes its own offset and leaves the descriptor's position
 * alone, so calls need no order among themselves.
 */
#include "core/text/text_file.h"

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

// A negative descriptor or a failed fstat gives 0, the same answer as an empty file.
std::uint64_t TextFile::FileSize() const {
  struct stat st {};
  if (fd_ < 0 || ::fstat(fd_, &st) != 0) return 0;
  return static_cast<std::uint64_t>(st.st_size);
}

std::string TextFile::Line(std::size_t line, std::size_t maxBytes) const {
  const std::uint64_t begin = index_->Start(line);
  const std::uint64_t limit = index_->Limit(line);
  if (limit <= begin || fd_ < 0) return {};
  // The range takes in the line break: for "abc" at 10 with the next line at 15, five bytes are
  // read and the last resize leaves three.
  const auto length = static_cast<std::size_t>(std::min<std::uint64_t>(limit - begin, maxBytes));
  std::string text;
  try {
    text.resize(length);
  } catch (const std::bad_alloc&) {
    return {};
  }
  std::size_t done = 0;
  while (done < length) {
    // pread may return less than asked, so the loop goes on from done; 0 means the file ends
    // early, and the bytes already read are kept.
    const ssize_t n =
        ::pread(fd_, text.data() + done, length - done, static_cast<off_t>(begin + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  // The line ends at its line break, which the read takes in up to the next line.
  text.resize(std::min(done, text.find_first_of("\r\n")));
  return text;
}

std::size_t TextFile::FindPrefix(std::size_t first, std::size_t end, std::string_view prefix,
                                 const std::array<std::uint8_t, 256>& fold) const {
  constexpr std::size_t kBlock = 1 << 20;
  std::string block;
  std::uint64_t blockStart = 0;  // file offset of block[0]
  auto matches = [&](std::uint64_t at, std::uint64_t limit) {
    if (limit - at < prefix.size()) return false;
    // The line's first bytes must lie in the block held; a block starts at a line.
    if (at < blockStart || at + prefix.size() > blockStart + block.size()) {
      // Restarting the block at this line lets the following lines within 1 MiB be compared
      // without another read.
      blockStart = at;
      block.resize(kBlock);
      std::size_t done = 0;
      while (done < block.size()) {
        const ssize_t n = ::pread(fd_, block.data() + done, block.size() - done,
                                  static_cast<off_t>(blockStart + done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
      }
      block.resize(done);
      if (prefix.size() > block.size()) return false;
    }
    const char* bytes = block.data() + (at - blockStart);
    for (std::size_t i = 0; i < prefix.size(); ++i) {
      const auto b = static_cast<unsigned char>(bytes[i]);
      if (b == '\r' || b == '\n') return false;  // the line ends first
      if (fold[b] != fold[static_cast<unsigned char>(prefix[i])]) return false;
    }
    return true;
  };
  // Only lines already announced are searched, and this clamped end is what an unsuccessful search
  // returns.
  end = std::min(end, index_->Count());
  for (std::size_t line = first; line < end; ++line) {
    if (matches(index_->Start(line), index_->Limit(line))) return line;
  }
  return end;
}

}  // namespace vemor
