#include "core/files/file_io.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <condition_variable>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <string_view>
#include <thread>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/encoding/utf8.h"
#include "core/files/streams.h"

namespace vemor {
namespace {

std::error_code Errc(std::errc e) { return std::make_error_code(e); }

// Bounds the links followed from a target name to the file it leads to, as the system
// bounds a path's links.
constexpr int kMaxLinks = 40;
// Tries at a fresh random name before giving up.
constexpr int kNameTries = 100;

std::atomic<bool> namelessTemporaries{true};

std::string FolderOf(const std::string& path) {
  auto slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string NameOf(const std::string& path) { return path.substr(path.find_last_of('/') + 1); }

// The start of the final name, for a temporary name that stays short enough for any
// final name the folder accepts; a multi-byte character is not cut in two.
std::string TempNameStem(const std::string& base) {
  constexpr std::size_t kMaxStem = 64;
  if (base.size() <= kMaxStem) return base;
  std::size_t cut = kMaxStem;
  while (cut > 0 && IsUtf8Continuation(base[cut])) --cut;
  return base.substr(0, cut);
}

// A fresh temporary name for the file base: ".base.XXXXXX", six random letters or digits
// (the form the work folder's clean-up looks for).
std::string TempName(const std::string& base) {
  static constexpr std::string_view kChars =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  thread_local std::mt19937_64 random{std::random_device{}()};
  std::string name(1, '.');
  name += TempNameStem(base);
  name += '.';
  for (int i = 0; i < 6; ++i) name += kChars[random() % kChars.size()];
  return name;
}

// The start of the temporary names TempName makes for base: ".stem.".
std::string TemporaryHead(const std::string& base) { return "." + TempNameStem(base) + "."; }

// Whether name is a temporary name of that head: the head and six letters or digits.
bool IsTemporaryWith(std::string_view name, std::string_view head) {
  if (name.size() != head.size() + 6 || !name.starts_with(head)) return false;
  return std::all_of(name.end() - 6, name.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
  });
}

// Locks the whole of a temporary file for as long as its descriptor is open, the mark that
// a live program is writing it. Where the file system has no locks the file goes unmarked.
void MarkTemporaryLive(int fd) {
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  (void)::fcntl(fd, F_OFD_SETLK, &lock);
}

// A temporary file younger than this is left alone even when unmarked: a live program
// marks its file just after making it.
constexpr int kStaleAfterSeconds = 60;

// What a name in a folder is to the sweep of stale temporaries.
enum class Temporary : std::uint8_t {
  None,    // not one of ours
  Target,  // a target being written
  Backup,  // a second name of a replaced file on its way to the backup's name
};

// Removes the temporaries in dir that kindOf says are of our naming and that are stale: the
// user's own regular files, a minute old, that no live program holds locked. A backup's
// temporary goes only while it is not the last name of its file.
template <class KindOf>
void RemoveStaleTemporaries(int dir, const KindOf& kindOf) {
  for (const std::string& name : NamesIn(dir)) {
    const Temporary kind = kindOf(name);
    if (kind == Temporary::None) continue;
    const int fd =
        ::openat(dir, name.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat st {};
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() &&
        st.st_mtim.tv_sec + kStaleAfterSeconds < ::time(nullptr) &&
        (kind == Temporary::Target || st.st_nlink > 1) && ::fcntl(fd, F_OFD_SETLK, &lock) == 0) {
      ::unlinkat(dir, name.c_str(), 0);
    }
    ::close(fd);  // and with it the lock
  }
}

// Why a call on a name in the folder dir failed: the system's error, or that the folder
// itself was removed meanwhile (the system then says ENOENT, or EPERM for a nameless
// file, which would name nothing that happened).
std::error_code Explained(int dir, int error) {
  struct stat st {};
  if (::fstat(dir, &st) == 0 && S_ISDIR(st.st_mode) && st.st_nlink == 0) {
    return FileError::FolderRemoved;
  }
  return {error, std::generic_category()};
}

// A replaced file at least this large is closed on a thread of its own (ReleaseLater);
// a smaller one frees its blocks at once.
constexpr off_t kReleaseLaterFrom = off_t{64} << 20;

// Closes the last descriptor of a file that a commit replaced on a thread of its own, at
// the lowest priority: the blocks of a large file take a while to free, and the passes
// come first.
void ReleaseLater(int fd) {
  try {
    std::thread([fd] {
      ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), 19);
      ::close(fd);
    }).detach();
  } catch (const std::system_error&) {
    ::close(fd);
  }
}

// Syncs a file being written to disk on a thread of its own, a stretch behind the writer:
// the disk's cache is flushed while the pass goes on, so the flush at the commit finds
// little left. The writer is held up only when the disk falls more than kAhead stretches
// behind. The first failure is kept for the commit: the system reports a failed write to
// one sync only. A file dropped does not wait for the sync under way: the thread ends it
// on a descriptor of its own.
class SyncBehind {
 public:
  explicit SyncBehind(int fd) : fd_(fd) {}
  ~SyncBehind() { Drop(); }
  SyncBehind(const SyncBehind&) = delete;
  SyncBehind& operator=(const SyncBehind&) = delete;

  // Asks for the file's first `end` bytes to be synced. Without a thread (none could be
  // started), syncs them here.
  void SyncUpTo(off_t end, off_t stretch) {
    if (!tried_) Start();
    if (!state_) {
      const int error = ::fdatasync(fd_) == 0 ? 0 : errno;
      if (error != 0 && failed_ == 0) failed_ = error;
      synced_ = end;
      return;
    }
    State& s = *state_;
    std::unique_lock lock(s.mutex);
    s.wanted = end;
    s.woken.notify_all();
    s.done.wait(lock, [&] { return s.wanted - s.synced <= kAhead * stretch || s.failed != 0; });
  }

  // Where the file is known to be on disk up to.
  off_t Synced() {
    if (!state_) return synced_;
    const std::lock_guard lock(state_->mutex);
    return state_->synced;
  }

  // Ends the thread once the sync under way is done; 0, or the first failure met.
  int Stop() {
    if (state_) {
      AskToStop();
      thread_.join();
      failed_ = state_->failed;
      state_.reset();
    }
    return failed_;
  }

 private:
  static constexpr off_t kAhead = 8;

  // What the thread and the writer share; the thread keeps it as long as it runs.
  struct State {
    explicit State(int fd) : fd(fd) {}
    ~State() { ::close(fd); }
    State(const State&) = delete;
    State& operator=(const State&) = delete;
    const int fd;  // the thread's own descriptor of the file
    std::mutex mutex;
    std::condition_variable woken;
    std::condition_variable done;
    bool stopping = false;
    off_t wanted = 0;
    off_t synced = 0;
    int failed = 0;
  };

  void Start() {
    tried_ = true;
    const int fd = ::fcntl(fd_, F_DUPFD_CLOEXEC, 0);
    if (fd < 0) return;
    try {
      auto state = std::make_shared<State>(fd);
      thread_ = std::thread(Run, state);
      state_ = std::move(state);
    } catch (const std::exception&) {  // no memory, or no thread: the writer syncs
    }
  }

  static void Run(const std::shared_ptr<State>& state) {
    State& s = *state;
    std::unique_lock lock(s.mutex);
    while (true) {
      s.woken.wait(lock, [&] { return s.stopping || s.wanted > s.synced; });
      if (s.stopping) return;
      const off_t end = s.wanted;
      lock.unlock();
      const int error = ::fdatasync(s.fd) == 0 ? 0 : errno;
      lock.lock();
      if (error != 0 && s.failed == 0) s.failed = error;
      s.synced = std::max(s.synced, end);
      s.done.notify_all();
    }
  }

  // Lets the thread go without waiting for it.
  void Drop() {
    if (!state_) return;
    AskToStop();
    thread_.detach();
    state_.reset();
  }

  void AskToStop() {
    const std::lock_guard lock(state_->mutex);
    state_->stopping = true;
    state_->woken.notify_all();
  }

  int fd_;
  bool tried_ = false;
  std::shared_ptr<State> state_;  // while a thread runs
  std::thread thread_;
  off_t synced_ = 0;  // without a thread
  int failed_ = 0;
};

class PosixOutput final : public OutputFile {
 public:
  // Takes fd and dir. An empty tempName: the file is nameless until Commit links it in.
  // replacing: the size of the file that stood under the final name when this one was
  // started, or none when nothing did.
  PosixOutput(int fd, int dir, std::string tempName, std::string finalName, bool durable,
              bool flushedTogether, std::string backupSuffix, std::optional<off_t> replacing)
      : fd_(fd),
        dir_(dir),
        tempName_(std::move(tempName)),
        finalName_(std::move(finalName)),
        durable_(durable),
        flushOnCommit_(durable && !flushedTogether),
        backupSuffix_(std::move(backupSuffix)),
        replacing_(replacing) {}

  ~PosixOutput() override {
    if (old_ >= 0) ::close(old_);
    if (fd_ >= 0) ::close(fd_);
    if (!committed_ && !tempName_.empty()) ::unlinkat(dir_, tempName_.c_str(), 0);
    ::close(dir_);
  }
  PosixOutput(const PosixOutput&) = delete;
  PosixOutput& operator=(const PosixOutput&) = delete;

  // Compares what is written with the file open as old, the one under the final name
  // (OutputOptions::leaveIfSame); takes old.
  void CompareWith(int old) {
    old_ = old;
    oldId_ = FileIdOf(old);
  }

  bool Write(std::span<const char> bytes, std::error_code& ec) override {
    if (old_ >= 0) {
      if (Matches(bytes)) {
        matched_ += static_cast<off_t>(bytes.size());
        return true;
      }
      if (!WriteMatched(ec)) return false;
    }
    return WriteOut(bytes, ec);
  }

  int ReadDescriptor() const override { return ::fcntl(fd_, F_DUPFD_CLOEXEC, 0); }

  FileId Id() const override { return fd_ >= 0 ? FileIdOf(fd_) : id_; }

  bool Commit(std::error_code& ec) override {
    if (old_ >= 0) {
      if (LeaveAsItWas()) return true;
      if (!WriteMatched(ec)) return false;
    }
    return Replace(ec);
  }

 private:
  bool WriteOut(std::span<const char> bytes, std::error_code& ec) {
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
    written_ += static_cast<off_t>(bytes.size());
    if (durable_) WriteBack();
    return true;
  }

  // Whether bytes are those of the old file where they would stand.
  bool Matches(std::span<const char> bytes) {
    constexpr std::size_t kPiece = std::size_t{64} * 1024;
    if (!piece_) piece_.reset(new char[kPiece]);
    for (std::size_t done = 0; done < bytes.size();) {
      const std::size_t want = std::min(kPiece, bytes.size() - done);
      const ssize_t got = ::pread(old_, piece_.get(), want, matched_ + static_cast<off_t>(done));
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0 ||
          std::memcmp(piece_.get(), bytes.data() + done, static_cast<std::size_t>(got)) != 0) {
        return false;
      }
      done += static_cast<std::size_t>(got);
    }
    return true;
  }

  // The new bytes are the old file's so far: they are written now, copied from it, which
  // must not have changed since it was opened.
  bool WriteMatched(std::error_code& ec) {
    const int old = std::exchange(old_, -1);
    const off_t length = std::exchange(matched_, 0);
    const bool copied = length == 0 || (FileIdOf(old) == oldId_ && CopyStart(old, length, ec));
    ::close(old);
    if (!copied && !ec) ec = FileError::ChangedMeanwhile;
    return copied;
  }

  // Copies the first length bytes of the file open as from to the file being written: by
  // the file system where it can, else through memory.
  bool CopyStart(int from, off_t length, std::error_code& ec) {
    std::unique_ptr<char[]> buffer;  // once the file system cannot copy
    for (off_t at = 0; at < length;) {
      const auto want = static_cast<std::size_t>(std::min<off_t>(length - at, kBlockSize));
      if (!buffer) {
        const ssize_t n = ::copy_file_range(from, &at, fd_, nullptr, want, 0);
        if (n > 0) {
          written_ += n;
          if (durable_) WriteBack();
          continue;
        }
        if (n == 0) return false;  // it ends sooner: changed
        if (errno == EINTR) continue;
        if (errno != EXDEV && errno != ENOSYS && errno != EINVAL && errno != EOPNOTSUPP) {
          ec = LastError();
          return false;
        }
        buffer.reset(new char[kBlockSize]);
      }
      const ssize_t got = ::pread(from, buffer.get(), want, at);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) {
        if (got < 0) ec = LastError();
        return false;
      }
      if (!WriteOut({buffer.get(), static_cast<std::size_t>(got)}, ec)) return false;
      at += got;
    }
    return true;
  }

  // At the commit, where every byte written matched the old file: if the new file is the
  // whole of it, and it is still under the name as it was, it stays, and the new one is
  // dropped.
  bool LeaveAsItWas() {
    struct stat there {};
    const FileId now = FileIdOf(old_);
    if (now != oldId_ || now.size != matched_ ||
        ::fstatat(dir_, finalName_.c_str(), &there, AT_SYMLINK_NOFOLLOW) != 0 ||
        there.st_dev != now.device || there.st_ino != now.inode) {
      return false;
    }
    ::close(std::exchange(old_, -1));
    (void)syncBehind_.Stop();
    ::close(std::exchange(fd_, -1));
    if (!tempName_.empty()) ::unlinkat(dir_, tempName_.c_str(), 0);
    tempName_.clear();
    id_ = now;
    return true;
  }

  bool Replace(std::error_code& ec) {
    if (const int failed = syncBehind_.Stop(); failed != 0) {
      ec = {failed, std::generic_category()};
      return false;
    }
    if (flushOnCommit_ && ::fsync(fd_) != 0) {
      ec = LastError();
      return false;
    }
    struct stat st {};
    if (::fstat(fd_, &st) != 0) {
      ec = LastError();
      return false;
    }
    id_ = FileIdOf(st);
    // A nameless file started where its name was free takes the name at once: no other
    // name is ever seen, and no rename is needed. Should the name have been taken since,
    // it is replaced as any other.
    if (tempName_.empty() && !replacing_ && backupSuffix_.empty()) {
      const int error = LinkAs(fd_, finalName_);
      if (error == 0) {
        ::close(fd_);
        fd_ = -1;
        committed_ = true;
        return SyncFolder(ec);
      }
      if (error != EEXIST) {
        ec = Explained(dir_, error);
        return false;
      }
    }
    // A nameless file gets a temporary name beside the final one only now; from here on a
    // failure removes that name again (the destructor does).
    if (tempName_.empty() && !LinkIn(ec)) return false;
    int fd = fd_;
    fd_ = -1;
    // A second descriptor keeps the file marked live until it has its final name.
    const int marked = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (::close(fd) != 0) {
      ec = LastError();
      if (marked >= 0) ::close(marked);
      return false;
    }
    // The file replaced is held open across the rename, so that freeing a large one's
    // blocks happens later, off the pass's way. A name that was free when the file was
    // started is not looked at again (many new files cost one look less each), unless a
    // backup is asked for: then the file under the name must be opened, or nothing is
    // replaced, as a file replaced without its backup would be lost.
    const bool backup = !backupSuffix_.empty();
    const int replaced = replacing_ || backup
                             ? ::openat(dir_, finalName_.c_str(),
                                        O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC)
                             : -1;
    if (replaced < 0 && backup && errno != ENOENT) {
      ec = LastError();
      if (marked >= 0) ::close(marked);
      return false;
    }
    if (replaced >= 0 && backup && !KeepBackup(replaced, ec)) {
      ::close(replaced);
      if (marked >= 0) ::close(marked);
      return false;
    }
    // A file that need not survive a crash (the work file) takes the name of one removed
    // first rather than replacing it: the file system would otherwise start writing all
    // its data at once (as it does to make a replacing rename safe), which costs a moment
    // per gigabyte and holds up the next flush of any other file.
    if (!durable_ && replaced >= 0) ::unlinkat(dir_, finalName_.c_str(), 0);
    const bool renamed = ::renameat(dir_, tempName_.c_str(), dir_, finalName_.c_str()) == 0;
    if (!renamed) ec = Explained(dir_, errno);
    if (marked >= 0) ::close(marked);
    if (!renamed) {
      if (replaced >= 0) ::close(replaced);
      return false;
    }
    if (replaced >= 0 && replacing_ && *replacing_ >= kReleaseLaterFrom) {
      ReleaseLater(replaced);
    } else if (replaced >= 0) {
      ::close(replaced);
    }
    committed_ = true;
    return SyncFolder(ec);
  }

  // Makes the new name durable, where the commit flushes: the file is in place already,
  // so a failure leaves it there and only says that its name may not survive a crash.
  bool SyncFolder(std::error_code& ec) const {
    if (!flushOnCommit_ || ::fsync(dir_) == 0) return true;
    ec = FileError::FolderNotSynced;
    return false;
  }

  // Gives the nameless file a fresh temporary name in its folder (see LinkAs).
  bool LinkIn(std::error_code& ec) {
    MarkTemporaryLive(fd_);  // before the name can be seen
    for (int tries = 0; tries < kNameTries; ++tries) {
      std::string name = TempName(finalName_);
      const int error = LinkAs(fd_, name);
      if (error == 0) {
        tempName_ = std::move(name);
        return true;
      }
      if (error != EEXIST) {
        ec = Explained(dir_, error);
        return false;
      }
    }
    ec = Errc(std::errc::file_exists);
    return false;
  }

  // Links the file open as fd in under name in the folder; 0, or why not (EEXIST: the name
  // is taken). By the descriptor itself where the system lets the user (older systems only
  // let privileged users, and say ENOENT to others), else through its /proc link, which
  // costs a lookup there.
  int LinkAs(int fd, const std::string& name) const {
    if (::linkat(fd, "", dir_, name.c_str(), AT_EMPTY_PATH) == 0) return 0;
    if (errno != ENOENT) return errno;
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    if (::linkat(AT_FDCWD, self.c_str(), dir_, name.c_str(), AT_SYMLINK_FOLLOW) == 0) return 0;
    return errno;
  }

  // Gives the file about to be replaced, open as replaced, its backup name too. The name
  // must be free, or be that file already (a run stopped between the two steps): an older
  // file under it is kept, and then nothing is replaced. The link is made to the file
  // itself, not to whatever its name leads to by now, and in one step, so that it leaves
  // no temporary name behind.
  bool KeepBackup(int replaced, std::error_code& ec) {
    const std::string backup = finalName_ + backupSuffix_;
    struct stat was {};
    if (::fstat(replaced, &was) != 0) {
      ec = LastError();
      return false;
    }
    const int error = LinkAs(replaced, backup);
    if (error == 0) return true;
    struct stat there {};
    if (error == EEXIST && ::fstatat(dir_, backup.c_str(), &there, AT_SYMLINK_NOFOLLOW) == 0 &&
        there.st_dev == was.st_dev && there.st_ino == was.st_ino) {
      return true;
    }
    ec = error == EEXIST ? make_error_code(FileError::BackupNameTaken) : Explained(dir_, error);
    return false;
  }

  // Hands the data of a file being synced to the disk while it is written, a stretch at a
  // time, for the thread behind to sync: the disk works during the pass, and the flush at
  // the commit finds little left. Stretches on disk leave the page cache.
  void WriteBack() {
    if (written_ - handed_ < kStretch) return;
    ::sync_file_range(fd_, handed_, written_ - handed_, SYNC_FILE_RANGE_WRITE);
    handed_ = written_;
    syncBehind_.SyncUpTo(handed_, kStretch);
    const off_t synced = syncBehind_.Synced();
    if (synced > dropped_) {
      ::posix_fadvise(fd_, dropped_, synced - dropped_, POSIX_FADV_DONTNEED);
      dropped_ = synced;
    }
  }

  static constexpr off_t kStretch = off_t{8} << 20;

  int fd_;
  int dir_;
  std::string tempName_;
  std::string finalName_;
  bool durable_;
  bool flushOnCommit_;
  std::string backupSuffix_;
  std::optional<off_t> replacing_;
  bool committed_ = false;
  FileId id_;
  off_t written_ = 0;
  off_t handed_ = 0;   // bytes handed to the disk
  off_t dropped_ = 0;  // bytes on disk and out of the page cache
  SyncBehind syncBehind_{fd_};
  // leaveIfSame: the file under the final name while every byte written matches it, as it
  // was when opened, and the bytes matched, not written.
  int old_ = -1;
  FileId oldId_;
  off_t matched_ = 0;
  std::unique_ptr<char[]> piece_;  // a piece of it, compared
};

// The umask as /proc tells it ("Umask:\t0022"), which leaves it as it is; none where
// /proc has no such line.
std::optional<mode_t> UmaskFromProc() {
  const int fd = ::open("/proc/self/status", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string status(4096, '\0');
  std::size_t have = 0;
  for (ssize_t n = 0; have < status.size(); have += static_cast<std::size_t>(n)) {
    n = ::read(fd, status.data() + have, status.size() - have);
    if (n <= 0) break;
  }
  ::close(fd);
  status.resize(have);
  const std::size_t at = status.find("\nUmask:");
  if (at == std::string::npos) return std::nullopt;
  mode_t mask = 0;
  std::size_t digits = 0;
  for (std::size_t i = at + 8; i < status.size() && status[i] != '\n'; ++i) {
    if (status[i] == ' ' || status[i] == '\t') continue;
    if (status[i] < '0' || status[i] > '7') return std::nullopt;
    mask = static_cast<mode_t>(mask * 8 + static_cast<mode_t>(status[i] - '0'));
    ++digits;
  }
  if (digits == 0) return std::nullopt;
  return mask & 0777;
}

// The umask, read once. Without /proc, reading it means setting it for a moment, which
// another thread making a file at that moment would see (ProcessUmask says when to read).
mode_t CurrentUmask() {
  static const mode_t mask = [] {
    if (const std::optional<mode_t> m = UmaskFromProc()) return *m;
    const mode_t m = ::umask(0);
    ::umask(m);
    return m;
  }();
  return mask;
}

// Whether a nameless file can be linked in through /proc (mounted on any usual system).
bool ProcLinksWork() {
  static const bool works = ::access("/proc/self/fd", X_OK) == 0;
  return works;
}

// Starts the file that will become base in the folder dir (taken over, closed with the
// file): nameless where the file system allows it, else under a fresh temporary name.
// replaced, when given, is the status of the file that stands under the name: with
// keepOwner, its owner and group are given to the new file where the system allows.
std::unique_ptr<OutputFile> CreateIn(int dir, const std::string& base, mode_t mode,
                                     const OutputOptions& options, const struct stat* replaced,
                                     std::error_code& ec) {
  const struct stat* owner = options.keepOwner ? replaced : nullptr;
  int fd = -1;
  std::string tempName;
  if (options.nameless && namelessTemporaries && ProcLinksWork()) {
    fd = ::openat(dir, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, mode);
    // These say the file system (or the kernel) has no nameless files; others are failures.
    if (fd < 0 && errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
      ec = Explained(dir, errno);
      ::close(dir);
      return nullptr;
    }
  }
  for (int tries = 0; fd < 0 && tries < kNameTries; ++tries) {
    tempName = TempName(base);
    fd = ::openat(dir, tempName.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd < 0 && errno != EEXIST) {
      ec = Explained(dir, errno);
      ::close(dir);
      return nullptr;
    }
  }
  if (fd < 0) {
    ec = Errc(std::errc::file_exists);
    ::close(dir);
    return nullptr;
  }
  if (!tempName.empty()) MarkTemporaryLive(fd);  // a nameless one, once it has a name
  // A named file was made with the mode, less the umask; a nameless one may not have been.
  const bool madeWithMode = !tempName.empty() && (mode & ~CurrentUmask()) == mode;
  auto file = std::make_unique<PosixOutput>(
      fd, dir, std::move(tempName), base, options.durable, options.flushedTogether,
      options.backupSuffix,
      replaced != nullptr ? std::optional<off_t>(replaced->st_size) : std::nullopt);
  // Giving a file away needs privileges; a group of one's own does not. Either failing
  // leaves the file the user's. The mode follows, as a change of owner clears setuid.
  if (owner != nullptr) {
    [[maybe_unused]] const bool given = ::fchown(fd, owner->st_uid, owner->st_gid) == 0 ||
                                        ::fchown(fd, static_cast<uid_t>(-1), owner->st_gid) == 0;
  }
  if ((owner != nullptr || !madeWithMode) && ::fchmod(fd, mode) != 0) {
    ec = LastError();
    return nullptr;  // the file drops its temporary name
  }
  if (options.leaveIfSame && replaced != nullptr) {
    // The file replaced, where it is still the one looked at (else it is simply replaced).
    const int old = ::openat(dir, base.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    struct stat st {};
    if (old >= 0 && ::fstat(old, &st) == 0 && S_ISREG(st.st_mode) &&
        st.st_dev == replaced->st_dev && st.st_ino == replaced->st_ino) {
      file->CompareWith(old);
    } else if (old >= 0) {
      ::close(old);
    }
  }
  return file;
}

// Opens name relative to dir (AT_FDCWD: the current folder) as a regular file to read.
std::unique_ptr<InputFile> OpenRegular(int dir, const std::string& name, int flags,
                                       std::error_code& ec) {
  // Without O_NONBLOCK, opening a pipe would wait for a writer; regular files are
  // not affected by the flag, and it is cleared again once the file is known to be one.
  int fd = ::openat(dir, name.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | flags);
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
    ec = Errc(std::errc::is_a_directory);
    return nullptr;
  }
  if (!S_ISREG(st.st_mode)) {
    // Pipes and devices have no size to read to; the passes take regular files only.
    ::close(fd);
    ec = FileError::NotRegularFile;
    return nullptr;
  }
  if (int fileFlags = ::fcntl(fd, F_GETFL);
      fileFlags < 0 || ::fcntl(fd, F_SETFL, fileFlags & ~O_NONBLOCK) != 0) {
    ec = LastError();
    ::close(fd);
    return nullptr;
  }
  ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  return DescriptorInput(fd, /*owned=*/true, static_cast<std::int64_t>(st.st_size));
}

class PosixFileLayer final : public FileLayer {
 public:
  std::unique_ptr<InputFile> OpenRead(const std::string& path, std::error_code& ec) override {
    if (path.empty()) {
      ec = Errc(std::errc::no_such_file_or_directory);
      return nullptr;
    }
    return OpenRegular(AT_FDCWD, path, 0, ec);
  }

  std::unique_ptr<InputFile> OpenReadIn(int folder, const std::string& path,
                                        std::error_code& ec) override {
    if (folder < 0 || NameOf(path).empty()) {
      ec = Errc(std::errc::no_such_file_or_directory);
      return nullptr;
    }
    return OpenRegular(folder, NameOf(path), O_NOFOLLOW, ec);
  }

  std::unique_ptr<OutputFile> CreateReplacing(const std::string& path, const OutputOptions& options,
                                              std::error_code& ec) override {
    if (path.empty()) {
      ec = Errc(std::errc::no_such_file_or_directory);
      return nullptr;
    }
    mode_t mode = static_cast<mode_t>(options.newFileMode) & ~CurrentUmask();
    std::string final = path;
    struct stat existing {};
    bool exists = false;
    int dir = -1;
    if (options.folder >= 0 && options.seenFree) {
      // Nothing stands under the name.
    } else if (options.folder >= 0) {
      // The work file: whatever stands under its name in the checked folder is replaced.
      if (::fstatat(options.folder, NameOf(path).c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0) {
        exists = S_ISREG(existing.st_mode) || S_ISDIR(existing.st_mode);
      } else if (errno != ENOENT) {
        ec = LastError();
        return nullptr;
      }
    } else {
      // A target that is a link: the file it leads to is replaced in its own folder.
      if (!FollowLinks(final, existing, exists, ec)) return nullptr;
      if (exists && !S_ISREG(existing.st_mode) && !S_ISDIR(existing.st_mode)) {
        ec = FileError::NotRegularFile;
        return nullptr;
      }
    }
    if (exists) {
      if (S_ISDIR(existing.st_mode)) {
        ec = Errc(std::errc::is_a_directory);
        return nullptr;
      }
      // A file the user may not write stays as it is, although the folder would let us
      // rename over it.
      const int access = options.folder >= 0
                             ? ::faccessat(options.folder, NameOf(path).c_str(), W_OK, 0)
                             : ::access(final.c_str(), W_OK);
      if (access != 0) {
        ec = LastError();
        return nullptr;
      }
      // Setuid and setgid are not carried over to the new contents.
      if (options.keepMode) mode = existing.st_mode & 07777 & ~mode_t{S_ISUID | S_ISGID};
    }
    // The new file is made beside the final one so that the rename stays on one disk.
    dir = options.folder >= 0 ? ::fcntl(options.folder, F_DUPFD_CLOEXEC, 0)
                              : ::open(FolderOf(final).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) {
      ec = LastError();
      return nullptr;
    }
    if (options.sweepStale) {
      const std::string head = TemporaryHead(NameOf(final));
      const std::string backupHead = options.backupSuffix.empty()
                                         ? std::string()
                                         : TemporaryHead(NameOf(final) + options.backupSuffix);
      RemoveStaleTemporaries(dir, [&](std::string_view name) {
        if (!backupHead.empty() && IsTemporaryWith(name, backupHead)) return Temporary::Backup;
        return IsTemporaryWith(name, head) ? Temporary::Target : Temporary::None;
      });
    }
    return CreateIn(dir, NameOf(final), mode, options, exists ? &existing : nullptr, ec);
  }

  int OpenPrivateDir(const std::string& dir, std::error_code& ec) override {
    // Create each missing level; the last one is owner-only.
    std::string path = dir;
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    for (std::size_t pos = 1; pos <= path.size(); ++pos) {
      if (pos != path.size() && path[pos] != '/') continue;
      std::string level = path.substr(0, pos);
      bool last = pos == path.size();
      if (::mkdir(level.c_str(), last ? 0700 : 0755) != 0 && errno != EEXIST) {
        ec = LastError();
        return -1;
      }
    }
    // As ssh treats ~/.ssh: a link could lead anywhere, and a folder others may write
    // lets them put their own text in place of the work file.
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) {
      ec = LastError();
      return -1;
    }
    if (S_ISLNK(st.st_mode)) {
      ec = FileError::WorkFolderIsLink;
      return -1;
    }
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
      ec = LastError();
      return -1;
    }
    // The checks hold for the folder now open, whatever has become of the name meanwhile.
    const bool checked = ::fstat(fd, &st) == 0;
    if (checked && st.st_uid != ::geteuid()) {
      ec = FileError::WorkFolderForeign;
    } else if (!checked || ((st.st_mode & 077) != 0 && ::fchmod(fd, 0700) != 0)) {
      ec = LastError();
    } else {
      return fd;
    }
    ::close(fd);
    return -1;
  }
};

FileLayer* current = nullptr;

class FileErrorCategory final : public std::error_category {
 public:
  const char* name() const noexcept override { return "vemor-file"; }
  std::string message(int code) const override {
    switch (static_cast<FileError>(code)) {
      case FileError::NotRegularFile:
        return "not a regular file";
      case FileError::WorkFileChanged:
        return "the work file was changed by another program";
      case FileError::WorkFolderIsLink:
        return "the work folder is a symbolic link";
      case FileError::WorkFolderForeign:
        return "the work folder belongs to another user";
      case FileError::NoFreeWorkFile:
        return "every work file is taken by another window";
      case FileError::ShrankWhileRead:
        return "the file became shorter while it was read";
      case FileError::BackupNameTaken:
        return "another file stands under the backup's name";
      case FileError::LinkOnTheWay:
        return "a folder on the way is a symbolic link, which is not followed";
      case FileError::FolderRemoved:
        return "its folder was removed";
      case FileError::FolderNotSynced:
        return "the file is in place, but its folder could not be synced to disk";
      case FileError::ChangedMeanwhile:
        return "the file was changed by another program while it was recoded";
    }
    return "file error " + std::to_string(code);
  }
};

}  // namespace

bool FollowLinks(std::string& path, struct stat& st, bool& exists, std::error_code& ec) {
  for (int links = 0;; ++links) {
    if (::lstat(path.c_str(), &st) != 0) {
      if (errno != ENOENT) {
        ec = LastError();
        return false;
      }
      exists = false;
      return true;
    }
    if (!S_ISLNK(st.st_mode)) {
      exists = true;
      return true;
    }
    if (links == kMaxLinks) {
      ec = Errc(std::errc::too_many_symbolic_link_levels);
      return false;
    }
    std::string target(PATH_MAX, '\0');
    const ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
    if (n < 0) {
      ec = LastError();
      return false;
    }
    if (n == 0 || static_cast<std::size_t>(n) >= target.size()) {
      ec = Errc(n == 0 ? std::errc::no_such_file_or_directory : std::errc::filename_too_long);
      return false;
    }
    target.resize(static_cast<std::size_t>(n));
    if (target[0] != '/') {
      std::string folder = FolderOf(path);
      if (folder != "/") folder += '/';
      target.insert(0, folder);
    }
    path = std::move(target);
  }
}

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

void UseNamelessTemporaries(bool use) { namelessTemporaries = use; }

unsigned ProcessUmask() { return CurrentUmask(); }

std::vector<std::string> NamesIn(int folder) {
  std::vector<std::string> names;
  const int listFd = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (listFd < 0) return names;
  DIR* list = ::fdopendir(listFd);
  if (list == nullptr) {
    ::close(listFd);
    return names;
  }
  while (const dirent* entry = ::readdir(list)) {
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
  }
  ::closedir(list);
  return names;
}

bool SameFile(const std::string& a, const std::string& b) {
  if (a.empty() || b.empty()) return false;
  struct stat sa {};
  struct stat sb {};
  if (::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0) {
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
  }
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::path pa = fs::weakly_canonical(fs::absolute(a, ec), ec);
  if (ec) return false;
  const fs::path pb = fs::weakly_canonical(fs::absolute(b, ec), ec);
  return !ec && pa == pb;
}

bool EndedTooSoon(const InputFile& in, std::uint64_t bytesRead) {
  if (in.Size() > 0 && bytesRead < static_cast<std::uint64_t>(in.Size())) return true;
  const std::int64_t now = in.Id().size;
  return now > 0 && static_cast<std::uint64_t>(now) < bytesRead;
}

void RemoveStaleTemporariesOf(int folder, const std::vector<std::string>& names,
                              const std::string& backupSuffix) {
  // A temporary's name is its target's stem between a dot and a dot and six characters.
  std::unordered_set<std::string> heads;
  std::unordered_set<std::string> backupHeads;
  for (const std::string& name : names) {
    heads.insert(TemporaryHead(name));
    if (!backupSuffix.empty()) backupHeads.insert(TemporaryHead(name + backupSuffix));
  }
  RemoveStaleTemporaries(folder, [&](std::string_view name) {
    if (name.size() < 8) return Temporary::None;
    const std::string head(name.substr(0, name.size() - 6));
    if (!IsTemporaryWith(name, head)) return Temporary::None;
    if (backupHeads.contains(head)) return Temporary::Backup;
    return heads.contains(head) ? Temporary::Target : Temporary::None;
  });
}

int OpenFolderBeneath(int root, const std::string& relative, bool create, std::error_code& ec) {
  int fd = ::fcntl(root, F_DUPFD_CLOEXEC, 0);
  if (fd < 0) {
    ec = LastError();
    return -1;
  }
  constexpr int kFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
  for (std::size_t pos = 0; pos < relative.size();) {
    std::size_t end = relative.find('/', pos);
    if (end == std::string::npos) end = relative.size();
    const std::string name = relative.substr(pos, end - pos);
    pos = end + 1;
    if (name.empty() || name == ".") continue;
    if (name == "..") {  // a way up would leave the folder beneath root
      ::close(fd);
      ec = Errc(std::errc::invalid_argument);
      return -1;
    }
    int next = ::openat(fd, name.c_str(), kFlags);
    if (next < 0 && errno == ENOENT && create) {
      // Another run may make it at the same moment; whatever stands then is opened as any.
      if (::mkdirat(fd, name.c_str(), 0777) == 0 || errno == EEXIST) {
        next = ::openat(fd, name.c_str(), kFlags);
      }
    }
    if (next < 0) {
      const int error = errno;
      struct stat st {};
      const bool link = (error == ELOOP || error == ENOTDIR) &&
                        ::fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
                        S_ISLNK(st.st_mode);
      ec = link ? make_error_code(FileError::LinkOnTheWay) : Explained(fd, error);
      ::close(fd);
      return -1;
    }
    ::close(fd);
    fd = next;
  }
  return fd;
}

}  // namespace vemor
