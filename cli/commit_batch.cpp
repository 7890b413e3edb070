#include "commit_batch.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <utility>

#include "core/files/streams.h"

namespace vemor::cli {

std::size_t CommitBatch::HeldFor(std::size_t workers) {
  // The usual soft limit (1024) is far below what the system allows; the waiting targets
  // would soon reach it.
  struct rlimit limit {};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return 64;
  const rlim_t wanted = std::min<rlim_t>(limit.rlim_max, 65536);
  if (limit.rlim_cur < wanted) {
    const rlim_t before = limit.rlim_cur;
    limit.rlim_cur = wanted;
    if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) limit.rlim_cur = before;
  }
  // Besides the targets: the standard streams, each worker's source, folder and guess,
  // and the file systems' descriptors for the syncs.
  const rlim_t spare = 64 + 8 * static_cast<rlim_t>(workers);
  const rlim_t free = limit.rlim_cur > spare ? limit.rlim_cur - spare : 0;
  return std::clamp<std::size_t>(static_cast<std::size_t>(free / 4), 8, 4096);
}

void CommitBatch::Add(Target target) {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return waiting_.size() < held_; });
  bytes_ += target.bytes;
  waiting_.push_back(std::move(target));
  if (waiting_.size() >= std::min(kWorthFiles, held_) || bytes_ >= kWorthBytes) {
    changed_.notify_all();
  }
}

void CommitBatch::End() {
  const std::lock_guard lock(mutex_);
  ended_ = true;
  changed_.notify_all();
}

std::vector<CommitBatch::Target> CommitBatch::Next() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] {
    return ended_ || waiting_.size() >= std::min(kWorthFiles, held_) || bytes_ >= kWorthBytes;
  });
  bytes_ = 0;
  std::vector<Target> targets = std::exchange(waiting_, {});
  changed_.notify_all();
  return targets;
}

CommitBatch::~CommitBatch() {
  for (const auto& [device, fd] : systems_) ::close(fd);
}

void CommitBatch::SyncNames() {
  const std::lock_guard lock(systemsMutex_);
  for (const auto& [device, fd] : systems_) ::syncfs(fd);
}

std::vector<CommitBatch::Outcome> CommitBatch::PutInPlace(std::vector<Target> targets) {
  // One sync of each file system the targets are on; one that fails fails every target
  // on that file system.
  std::map<std::uint64_t, std::error_code> synced;
  std::vector<std::uint64_t> devices;
  devices.reserve(targets.size());
  for (const Target& t : targets) {
    const std::uint64_t device =
        devices.emplace_back(t.device != 0 ? t.device : t.out->Id().device);
    if (synced.contains(device)) continue;
    const int fd = t.out->ReadDescriptor();
    synced[device] = fd < 0 || ::syncfs(fd) != 0 ? LastError() : std::error_code();
    if (fd < 0) continue;
    // The descriptor stays for the sync of the names at the end.
    const std::lock_guard lock(systemsMutex_);
    if (!systems_.emplace(device, fd).second) ::close(fd);
  }
  std::vector<Outcome> outcomes;
  outcomes.reserve(targets.size());
  for (std::size_t i = 0; i < targets.size(); ++i) {
    Target& t = targets[i];
    std::error_code ec = synced[devices[i]];
    if (!ec) t.out->Commit(ec);
    outcomes.push_back({t.job, ec, ec ? FileId() : t.out->Id()});
  }
  return outcomes;
}

}  // namespace vemor::cli
