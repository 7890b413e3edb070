#include "commit_batch.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <new>
#include <utility>

#include "core/files/streams.h"

namespace vemor::cli {

CommitBatch::Budget CommitBatch::BudgetFor(std::size_t workers) {
  // The usual soft limit (1024) is far below what the system allows; the waiting targets
  // would soon reach it.
  constexpr rlim_t kMostWanted = 65536;
  rlim_t open = 1024;
  struct rlimit limit {};
  if (::getrlimit(RLIMIT_NOFILE, &limit) == 0) {
    const rlim_t wanted = std::min(limit.rlim_max, kMostWanted);
    if (limit.rlim_cur < wanted) {
      const rlim_t before = limit.rlim_cur;
      limit.rlim_cur = wanted;
      if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) limit.rlim_cur = before;
    }
    open = std::min(limit.rlim_cur, kMostWanted);
  }
  // Half of them at most: the rest stays free for whatever else opens files in the process.
  const auto usable = static_cast<std::size_t>(open / 2);
  // The standard streams, a descriptor a file system for the syncs, and what comes and goes.
  constexpr std::size_t kSpare = 16;
  // A worker's source, its folder, the target it writes (two) and the sync behind a large
  // one; a committer's replaced file, a second descriptor of the target it puts in place,
  // and one for a sync; a folder's listing, and the folders on a target's way, for a moment.
  constexpr std::size_t kEachWorker = 12;
  // The workers take half of it at most, so that enough targets may wait for a batch.
  Budget budget;
  const std::size_t most =
      usable / 2 > kSpare + kEachWorker ? (usable / 2 - kSpare) / kEachWorker : 1;
  budget.workers = std::clamp<std::size_t>(workers, 1, most);
  const std::size_t taken = kSpare + kEachWorker * budget.workers;
  const std::size_t left = usable > taken ? usable - taken : 0;
  // Each target held has two descriptors open: its file and its folder.
  budget.held = std::clamp<std::size_t>(left / 2, 2, 4096);
  return budget;
}

bool CommitBatch::Worth() const {
  const std::size_t files = std::min(kWorthFiles, std::max<std::size_t>(1, held_ / 2));
  return waiting_.size() >= files || bytes_ >= kWorthBytes;
}

void CommitBatch::Add(Target target) {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return waiting_.size() + placing_ < held_; });
  bytes_ += target.bytes;
  waiting_.push_back(std::move(target));
  if (Worth()) changed_.notify_all();
}

void CommitBatch::End() {
  const std::lock_guard lock(mutex_);
  ended_ = true;
  changed_.notify_all();
}

std::vector<CommitBatch::Target> CommitBatch::Next() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return ended_ || Worth(); });
  bytes_ = 0;
  std::vector<Target> targets = std::exchange(waiting_, {});
  placing_ += targets.size();
  changed_.notify_all();
  return targets;
}

CommitBatch::~CommitBatch() {
  for (const auto& [device, fd] : systems_) ::close(fd);
}

std::error_code CommitBatch::SyncNames() {
  const std::lock_guard lock(systemsMutex_);
  std::error_code first;
  for (const auto& [device, fd] : systems_) {
    if (::syncfs(fd) != 0 && !first) first = LastError();
  }
  return first;
}

void CommitBatch::PutInPlace(std::vector<Target>& targets) noexcept {
  // One sync of each file system the targets are on; one that fails fails every target
  // on that file system. The first target on a file system holds the sync's outcome for
  // the others (no memory is taken for it, so nothing here can fail for the want of it).
  for (std::size_t i = 0; i < targets.size(); ++i) {
    Target& t = targets[i];
    if (t.device == 0) t.device = t.out->Id().device;
    std::size_t first = 0;
    while (targets[first].device != t.device) ++first;
    if (first < i) {
      t.error = targets[first].error;
      continue;
    }
    const int fd = t.out->ReadDescriptor();
    t.error = fd < 0 || ::syncfs(fd) != 0 ? LastError() : std::error_code();
    if (fd < 0) continue;
    // The descriptor stays for the sync of the names at the end.
    try {
      const std::lock_guard lock(systemsMutex_);
      if (!systems_.emplace(t.device, fd).second) ::close(fd);
    } catch (const std::bad_alloc&) {
      ::close(fd);
    }
  }
  for (Target& t : targets) {
    if (!t.error) {
      try {
        t.out->Commit(t.error);
      } catch (const std::bad_alloc&) {
        t.error = std::make_error_code(std::errc::not_enough_memory);
      }
    }
    if (!t.error) t.id = t.out->Id();
    t.out.reset();  // the file is closed, and dropped where it was not put in place
  }
  const std::lock_guard lock(mutex_);
  placing_ -= targets.size();
  changed_.notify_all();
}

}  // namespace vemor::cli
