/*
 * Puts a layer over the POSIX files that makes chosen calls fail. While a FaultyFiles lives it is
 * the installed file layer; a matching open is either refused at once or passed to PosixFiles and
 * its file wrapped in FaultyInput or FaultyOutput. The wrappers take copies of the limits when the
 * file is opened and count their bytes in done_, so a limit changed later holds only for files
 * opened after that.
 */
#include "faulty_files.h"

#include <algorithm>
#include <fstream>

namespace vemor::test {
namespace {

class FaultyInput : public InputFile {
 public:
  FaultyInput(std::unique_ptr<InputFile> real, std::optional<std::int64_t> failAfter,
              std::optional<std::int64_t> size, std::string path, std::string append)
      : real_(std::move(real)),
        failAfter_(failAfter),
        size_(size),
        path_(std::move(path)),
        append_(std::move(append)) {}
  std::int64_t Size() const override { return size_ ? *size_ : real_->Size(); }
  FileId Id() const override { return real_->Id(); }
  std::size_t Read(std::span<char> buffer, std::error_code& ec) override {
    // The counter is 1 on the second call, so the file grows after the first read has returned and
    // before the second one reaches the real file.
    if (reads_++ == 1 && !append_.empty()) {
      std::ofstream(path_, std::ios::binary | std::ios::app) << append_;
    }
    if (failAfter_) {
      std::int64_t left = *failAfter_ - done_;
      if (left <= 0) {
        ec = std::make_error_code(std::errc::io_error);
        return 0;
      }
      // The read is shortened to end exactly at the limit: with a limit of 10 and 8 bytes done, a
      // buffer of 4 becomes 2, and the next call reports the error.
      buffer = buffer.first(std::min<std::size_t>(buffer.size(), static_cast<std::size_t>(left)));
    }
    std::size_t n = real_->Read(buffer, ec);
    done_ += static_cast<std::int64_t>(n);
    return n;
  }

 private:
  std::unique_ptr<InputFile> real_;
  std::optional<std::int64_t> failAfter_;
  std::optional<std::int64_t> size_;
  std::string path_;
  std::string append_;
  std::int64_t done_ = 0;
  int reads_ = 0;
};

class FaultyOutput : public OutputFile {
 public:
  FaultyOutput(std::unique_ptr<OutputFile> real, std::optional<std::int64_t> failAfter,
               bool commitFails)
      : real_(std::move(real)), failAfter_(failAfter), commitFails_(commitFails) {}
  bool Write(std::span<const char> bytes, std::error_code& ec) override {
    if (failAfter_) {
      std::int64_t left = *failAfter_ - done_;
      // A block that just fills the limit still passes. With a limit of 10 and 8 bytes done, a
      // block of 5 writes 2 bytes and fails.
      if (static_cast<std::int64_t>(bytes.size()) > left) {
        // Part of the block reaches the disk, as with a disk that fills up.
        if (left > 0) real_->Write(bytes.first(static_cast<std::size_t>(left)), ec);
        // Setting the count to the limit makes later writes of one byte or more fail too, as on a
        // disk that stays full.
        done_ = *failAfter_;
        // Set after the partial write, so that this error stands whatever the real write left in
        // ec.
        ec = std::make_error_code(std::errc::no_space_on_device);
        return false;
      }
    }
    done_ += static_cast<std::int64_t>(bytes.size());
    return real_->Write(bytes, ec);
  }
  int ReadDescriptor() const override { return real_->ReadDescriptor(); }
  FileId Id() const override { return real_->Id(); }
  bool Commit(std::error_code& ec) override {
    // The real Commit is not called, so the real file stays uncommitted.
    if (commitFails_) {
      ec = std::make_error_code(std::errc::io_error);
      return false;
    }
    return real_->Commit(ec);
  }

 private:
  std::unique_ptr<OutputFile> real_;
  std::optional<std::int64_t> failAfter_;
  bool commitFails_;
  std::int64_t done_ = 0;
};

}  // namespace

// The layer is shared by the whole program, so one such object should live at a time, and it must
// outlast the work it is meant to disturb.
FaultyFiles::FaultyFiles() { SetFileLayer(this); }
FaultyFiles::~FaultyFiles() { SetFileLayer(nullptr); }

bool FaultyFiles::Matches(const std::string& path) const {
  return match.empty() || path.find(match) != std::string::npos;
}

std::unique_ptr<InputFile> FaultyFiles::Wrap(std::unique_ptr<InputFile> real,
                                             const std::string& path) {
  // A real failure to open passes through as null, with the ec that the real layer set.
  if (!real) return nullptr;
  return std::make_unique<FaultyInput>(std::move(real), readFailsAfter, reportedSize, path,
                                       appendAfterFirstRead);
}

std::unique_ptr<InputFile> FaultyFiles::OpenRead(const std::string& path, std::error_code& ec) {
  if (!Matches(path)) return PosixFiles().OpenRead(path, ec);
  if (openReadError) {
    ec = std::make_error_code(*openReadError);
    return nullptr;
  }
  return Wrap(PosixFiles().OpenRead(path, ec), path);
}

std::unique_ptr<InputFile> FaultyFiles::OpenReadIn(int folder, const std::string& path,
                                                   std::error_code& ec) {
  if (!Matches(path)) return PosixFiles().OpenReadIn(folder, path, ec);
  if (openReadError) {
    ec = std::make_error_code(*openReadError);
    return nullptr;
  }
  return Wrap(PosixFiles().OpenReadIn(folder, path, ec), path);
}

std::unique_ptr<OutputFile> FaultyFiles::CreateReplacing(const std::string& path,
                                                         const OutputOptions& options,
                                                         std::error_code& ec) {
  if (!Matches(path)) return PosixFiles().CreateReplacing(path, options, ec);
  // Refused before the real layer is asked, so nothing is created on the disk.
  if (createError) {
    ec = std::make_error_code(*createError);
    return nullptr;
  }
  auto real = PosixFiles().CreateReplacing(path, options, ec);
  if (!real) return nullptr;
  return std::make_unique<FaultyOutput>(std::move(real), writeFailsAfter, commitFails);
}

int FaultyFiles::OpenPrivateDir(const std::string& dir, std::error_code& ec) {
  if (Matches(dir) && dirError) {
    ec = std::make_error_code(*dirError);
    return -1;
  }
  return PosixFiles().OpenPrivateDir(dir, ec);
}

}  // namespace vemor::test
