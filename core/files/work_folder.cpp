#include "core/files/work_folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>
#include <utility>
#include <vector>

#include "core/files/file_io.h"

namespace vemor {
namespace {

// More windows than anyone opens; past it the import is refused.
constexpr int kMaxWorkFiles = 10000;

// Locks (F_WRLCK) or unlocks (F_UNLCK) byte n of the lock file for this open file
// description; -1 with errno EAGAIN or EACCES when another one holds it.
int LockByte(int fd, int n, short type) {
  struct flock lock {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = n;
  lock.l_len = 1;
  return ::fcntl(fd, F_OFD_SETLK, &lock);
}

bool IsAlnum(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

// The work file a temporary name in the folder was made for: N for ".temp<N>.tmp.XXXXXX"
// (the file layer's temporary names), 0 for any other name.
int TemporaryOf(std::string_view name) {
  constexpr std::string_view kHead = ".temp";
  constexpr std::string_view kTail = ".tmp.";
  if (!name.starts_with(kHead)) return 0;
  name.remove_prefix(kHead.size());
  int number = 0;
  std::size_t digits = 0;
  while (digits < name.size() && digits < 6 && name[digits] >= '0' && name[digits] <= '9') {
    number = number * 10 + (name[digits] - '0');
    ++digits;
  }
  if (digits == 0 || name[0] == '0') return 0;
  name.remove_prefix(digits);
  if (!name.starts_with(kTail) || name.size() != kTail.size() + 6) return 0;
  for (char c : name.substr(kTail.size())) {
    if (!IsAlnum(c)) return 0;
  }
  return number;
}

}  // namespace

WorkSlot::WorkSlot(WorkSlot&& other) noexcept { *this = std::move(other); }

WorkSlot& WorkSlot::operator=(WorkSlot&& other) noexcept {
  if (this != &other) {
    Release();
    folder_ = std::exchange(other.folder_, {});
    folderFd_ = std::exchange(other.folderFd_, -1);
    lockFd_ = std::exchange(other.lockFd_, -1);
    number_ = std::exchange(other.number_, 0);
    locked_ = std::exchange(other.locked_, false);
  }
  return *this;
}

void WorkSlot::Release() {
  if (lockFd_ >= 0) ::close(lockFd_);  // ends the lock
  if (folderFd_ >= 0) ::close(folderFd_);
  folder_.clear();
  folderFd_ = -1;
  lockFd_ = -1;
  number_ = 0;
  locked_ = false;
}

std::string WorkSlot::FileName() const {
  return "temp" + std::to_string(Held() ? number_ : 1) + ".tmp";
}

bool WorkSlot::Take(const std::string& folder, std::error_code& ec) {
  // The folder is checked at every import: it may have been removed, or replaced, since.
  const int dir = Files().OpenPrivateDir(folder, ec);
  if (dir < 0) return false;
  if (Held() && folder == folder_) {
    struct stat now {};
    struct stat held {};
    if (::fstat(dir, &now) == 0 && ::fstat(folderFd_, &held) == 0 && now.st_dev == held.st_dev &&
        now.st_ino == held.st_ino) {
      ::close(dir);
      return true;
    }
  }
  Release();
  const int lock = ::openat(dir, kWorkLockName, O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (lock < 0) {
    ec = {errno, std::generic_category()};
    ::close(dir);
    return false;
  }
  int n = 1;
  bool locked = false;
  for (; n <= kMaxWorkFiles; ++n) {
    if (LockByte(lock, n, F_WRLCK) == 0) {
      locked = true;
      break;
    }
    if (errno != EAGAIN && errno != EACCES) break;  // a file system without these locks
  }
  if (n > kMaxWorkFiles) {
    ::close(lock);
    ::close(dir);
    ec = FileError::NoFreeWorkFile;
    return false;
  }
  folder_ = folder;
  folderFd_ = dir;
  lockFd_ = lock;
  number_ = n;
  // Without the locks the work file goes unguarded, as before them; the export still
  // refuses a work file that another window has replaced. Whose temporary files are stale
  // is then unknown, so none is removed.
  locked_ = locked;
  if (locked_) RemoveStaleTemporaries();
  return true;
}

void WorkSlot::RemoveStaleTemporaries() const {
  for (const std::string& name : NamesIn(folderFd_)) {
    const int owner = TemporaryOf(name);
    if (owner == 0) continue;
    if (owner == number_) {
      ::unlinkat(folderFd_, name.c_str(), 0);  // ours, from a window that ran before
    } else if (LockByte(lockFd_, owner, F_WRLCK) == 0) {
      // Held for the moment, so that no window takes that work file meanwhile.
      ::unlinkat(folderFd_, name.c_str(), 0);
      LockByte(lockFd_, owner, F_UNLCK);
    }
  }
}

}  // namespace vemor
