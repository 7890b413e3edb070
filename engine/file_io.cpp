#include "file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>
#include <vector>

namespace vemor {
namespace {

std::error_code LastError() { return {errno, std::generic_category()}; }

class PosixInput final : public InputFile {
 public:
  PosixInput(int fd, std::int64_t size) : fd_(fd), size_(size) {}
  ~PosixInput() override { ::close(fd_); }
  PosixInput(const PosixInput&) = delete;
  PosixInput& operator=(const PosixInput&) = delete;

  std::int64_t Size() const override { return size_; }

  std::size_t Read(std::span<char> buffer, std::error_code& ec) override {
    for (;;) {
      ssize_t n = ::read(fd_, buffer.data(), buffer.size());
      if (n >= 0) return static_cast<std::size_t>(n);
      if (errno == EINTR) continue;
      ec = LastError();
      return 0;
    }
  }

 private:
  int fd_;
  std::int64_t size_;
};

std::string FolderOf(const std::string& path) {
  auto slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

class PosixOutput final : public OutputFile {
 public:
  PosixOutput(int fd, std::string tempPath, std::string finalPath, bool durable)
      : fd_(fd),
        tempPath_(std::move(tempPath)),
        finalPath_(std::move(finalPath)),
        durable_(durable) {}

  ~PosixOutput() override {
    if (fd_ >= 0) ::close(fd_);
    if (!committed_) ::unlink(tempPath_.c_str());
  }
  PosixOutput(const PosixOutput&) = delete;
  PosixOutput& operator=(const PosixOutput&) = delete;

  bool Write(std::span<const char> bytes, std::error_code& ec) override {
    const char* p = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
      ssize_t n = ::write(fd_, p, left);
      if (n < 0) {
        if (errno == EINTR) continue;
        ec = LastError();
        return false;
      }
      p += n;
      left -= static_cast<std::size_t>(n);
    }
    return true;
  }

  int ReadDescriptor() const override { return ::fcntl(fd_, F_DUPFD_CLOEXEC, 0); }

  bool Commit(std::error_code& ec) override {
    if (durable_ && ::fsync(fd_) != 0) {
      ec = LastError();
      return false;
    }
    int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) {
      ec = LastError();
      return false;
    }
    if (::rename(tempPath_.c_str(), finalPath_.c_str()) != 0) {
      ec = LastError();
      return false;
    }
    committed_ = true;
    if (durable_) {
      // Make the rename itself durable; a failure here no longer endangers any data.
      int dir = ::open(FolderOf(finalPath_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
      }
    }
    return true;
  }

 private:
  int fd_;
  std::string tempPath_;
  std::string finalPath_;
  bool durable_;
  bool committed_ = false;
};

// The start of the final name, for a temporary name that stays short enough for any
// final name the folder accepts; a multi-byte character is not cut in two.
std::string TempNameStem(const std::string& base) {
  constexpr std::size_t kMaxStem = 64;
  if (base.size() <= kMaxStem) return base;
  std::size_t cut = kMaxStem;
  while (cut > 0 && (static_cast<unsigned char>(base[cut]) & 0xC0) == 0x80) --cut;
  return base.substr(0, cut);
}

mode_t CurrentUmask() {
  mode_t mask = ::umask(0);
  ::umask(mask);
  return mask;
}

class PosixFileLayer final : public FileLayer {
 public:
  std::unique_ptr<InputFile> OpenRead(const std::string& path, std::error_code& ec) override {
    if (path.empty()) {
      ec = std::make_error_code(std::errc::no_such_file_or_directory);
      return nullptr;
    }
    // Without O_NONBLOCK, opening a pipe would wait for a writer; regular files are
    // not affected by the flag, and it is cleared again once the file is known to be one.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
      ec = LastError();
      return nullptr;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
      ec = LastError();
      ::close(fd);
      return nullptr;
    }
    if (S_ISDIR(st.st_mode)) {
      ::close(fd);
      ec = std::make_error_code(std::errc::is_a_directory);
      return nullptr;
    }
    if (!S_ISREG(st.st_mode)) {
      // Pipes and devices have no size to read to; the passes take regular files only.
      ::close(fd);
      ec = FileError::NotRegularFile;
      return nullptr;
    }
    if (int flags = ::fcntl(fd, F_GETFL);
        flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
      ec = LastError();
      ::close(fd);
      return nullptr;
    }
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    return std::make_unique<PosixInput>(fd, static_cast<std::int64_t>(st.st_size));
  }

  std::unique_ptr<OutputFile> CreateReplacing(const std::string& path, const OutputOptions& options,
                                              std::error_code& ec) override {
    if (path.empty()) {
      ec = std::make_error_code(std::errc::no_such_file_or_directory);
      return nullptr;
    }
    mode_t mode = static_cast<mode_t>(options.newFileMode) & ~CurrentUmask();
    struct stat existing {};
    if (::stat(path.c_str(), &existing) == 0) {
      if (S_ISDIR(existing.st_mode)) {
        ec = std::make_error_code(std::errc::is_a_directory);
        return nullptr;
      }
      // A file the user may not write stays as it is, although the folder would let us
      // rename over it.
      if (::access(path.c_str(), W_OK) != 0) {
        ec = LastError();
        return nullptr;
      }
      if (options.keepMode) mode = existing.st_mode & 07777;
    }
    // The temporary file sits beside the final one so that the rename stays on one disk.
    std::string folder = FolderOf(path);
    std::string temp = (folder == "/" ? "" : folder) + "/." +
                       TempNameStem(path.substr(path.find_last_of('/') + 1)) + ".XXXXXX";
    std::vector<char> templ(temp.begin(), temp.end());
    templ.push_back('\0');
    int fd = ::mkostemp(templ.data(), O_CLOEXEC);
    if (fd < 0) {
      ec = LastError();
      return nullptr;
    }
    std::string tempPath(templ.data());
    if (::fchmod(fd, mode) != 0) {
      ec = LastError();
      ::close(fd);
      ::unlink(tempPath.c_str());
      return nullptr;
    }
    return std::make_unique<PosixOutput>(fd, std::move(tempPath), path, options.durable);
  }

  bool EnsurePrivateDir(const std::string& dir, std::error_code& ec) override {
    // Create each missing level; the last one is owner-only.
    std::string path = dir;
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    for (std::size_t pos = 1; pos <= path.size(); ++pos) {
      if (pos != path.size() && path[pos] != '/') continue;
      std::string level = path.substr(0, pos);
      bool last = pos == path.size();
      if (::mkdir(level.c_str(), last ? 0700 : 0755) != 0 && errno != EEXIST) {
        ec = LastError();
        return false;
      }
    }
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
      ec = LastError();
      return false;
    }
    if (!S_ISDIR(st.st_mode)) {
      ec = std::make_error_code(std::errc::not_a_directory);
      return false;
    }
    return true;
  }
};

FileLayer* current = nullptr;

}  // namespace

namespace {

class FileErrorCategory final : public std::error_category {
 public:
  const char* name() const noexcept override { return "vemor-file"; }
  // Shown to the user in the lists, after "could not read/write".
  std::string message(int) const override { return "это не обычный файл"; }
};

}  // namespace

std::error_code make_error_code(FileError e) {
  static const FileErrorCategory category;
  return {static_cast<int>(e), category};
}

FileLayer& PosixFiles() {
  static PosixFileLayer layer;
  return layer;
}

FileLayer& Files() { return current != nullptr ? *current : PosixFiles(); }

void SetFileLayer(FileLayer* layer) { current = layer; }

}  // namespace vemor
