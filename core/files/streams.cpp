/*
 * Adapts open descriptors to the InputFile and OutputFile interfaces. The factories wrap a
 * descriptor in a reader or writer that closes it on destruction if owned, and a third class
 * replays bytes already taken from an input before going on with it. System call failures reach
 * the caller through LastError, while a set interrupt flag turns into operation_canceled.
 */
#include "core/files/streams.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace vemor {
namespace {

bool Interrupted(InterruptFlag interrupt) { return interrupt != nullptr && *interrupt != 0; }

std::error_code Canceled() { return std::make_error_code(std::errc::operation_canceled); }

// Not copyable, since two owners would close the same number twice, and the second close could hit
// a file opened under it meanwhile.
class Descriptor {
 public:
  Descriptor(int fd, bool owned) : fd_(fd), owned_(owned) {}
  ~Descriptor() {
    if (owned_) ::close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int fd() const { return fd_; }

 private:
  int fd_;
  bool owned_;
};

class DescriptorReader final : public InputFile {
 public:
  DescriptorReader(int fd, bool owned, std::int64_t size, InterruptFlag interrupt)
      : fd_(fd, owned), size_(size), interrupt_(interrupt) {}

  std::int64_t Size() const override { return size_; }
  FileId Id() const override { return FileIdOf(fd_.fd()); }
  std::size_t Read(std::span<char> buffer, std::error_code& ec) override {
    for (;;) {
      // Checked before every read, so a set flag also ends an input whose reads are never cut
      // short, and a retry after EINTR passes here again.
      if (Interrupted(interrupt_)) {
        ec = Canceled();
        return 0;
      }
      const ssize_t n = ::read(fd_.fd(), buffer.data(), buffer.size());
      if (n >= 0) return static_cast<std::size_t>(n);
      if (errno == EINTR) continue;
      ec = LastError();
      return 0;
    }
  }

 private:
  Descriptor fd_;
  std::int64_t size_;
  InterruptFlag interrupt_;
};

// Holds rest by reference, so rest must outlive it. Size and Id are those of rest, whose size is
// not reduced by the head.
class Prefixed final : public InputFile {
 public:
  Prefixed(std::string head, InputFile& rest) : head_(std::move(head)), rest_(rest) {}
  std::int64_t Size() const override { return rest_.Size(); }
  FileId Id() const override { return rest_.Id(); }
  std::size_t Read(std::span<char> buffer, std::error_code& ec) override {
    if (pos_ < head_.size()) {
      // A read never spans head and rest: with a 10-byte head and a 4-byte buffer, reads give 4, 4
      // and 2 bytes, then rest is asked. A short count is therefore not the end.
      const std::size_t n = std::min(buffer.size(), head_.size() - pos_);
      std::copy_n(head_.data() + pos_, n, buffer.data());
      pos_ += n;
      return n;
    }
    return rest_.Read(buffer, ec);
  }

 private:
  std::string head_;
  InputFile& rest_;
  std::size_t pos_ = 0;
};

class StreamWriter final : public OutputFile {
 public:
  StreamWriter(int fd, bool owned, InterruptFlag interrupt)
      : fd_(fd, owned), interrupt_(interrupt) {}

  bool Write(std::span<const char> bytes, std::error_code& ec) override {
    const char* p = bytes.data();
    std::size_t left = bytes.size();
    // A pipe or socket may take only part of the bytes, so the loop goes on from the first one not
    // yet written. On failure, the earlier part has already gone out.
    while (left > 0) {
      const ssize_t n = ::write(fd_.fd(), p, left);
      if (n < 0) {
        if (errno == EINTR && !Interrupted(interrupt_)) continue;
        ec = errno == EINTR ? Canceled() : LastError();
        return false;
      }
      p += n;
      left -= static_cast<std::size_t>(n);
    }
    return true;
  }
  int ReadDescriptor() const override {
    // Bytes sent to a stream cannot be read back, so this always fails, with errno set as the
    // interface asks.
    errno = EBADF;
    return -1;
  }
  bool Commit(std::error_code&) override { return true; }
  FileId Id() const override { return FileIdOf(fd_.fd()); }

 private:
  Descriptor fd_;
  InterruptFlag interrupt_;
};

}  // namespace

std::unique_ptr<InputFile> DescriptorInput(int fd, bool owned, std::int64_t size,
                                           InterruptFlag interrupt) {
  return std::make_unique<DescriptorReader>(fd, owned, size, interrupt);
}

std::unique_ptr<InputFile> PrefixedInput(std::string head, InputFile& rest) {
  return std::make_unique<Prefixed>(std::move(head), rest);
}

std::unique_ptr<OutputFile> StreamOutput(int fd, bool owned, InterruptFlag interrupt) {
  return std::make_unique<StreamWriter>(fd, owned, interrupt);
}

FileId FileIdOf(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return {};
  return FileIdOf(st);
}

FileId FileIdOf(const struct stat& st) {
  return {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino),
          static_cast<std::int64_t>(st.st_size),
          static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec};
}

// Call it straight after the failed call, before another one can overwrite errno.
std::error_code LastError() { return {errno, std::generic_category()}; }

}  // namespace vemor
