#include "commit_batch.h"

#include <unistd.h>

#include <algorithm>
#include <utility>

#include "core/files/streams.h"

namespace vemor::cli {

bool CommitBatch::Add(Target target) {
  bytes_ += target.bytes;
  targets_.push_back(std::move(target));
  return targets_.size() >= kMaxFiles || bytes_ >= kMaxBytes;
}

std::vector<CommitBatch::Target> CommitBatch::Take() {
  bytes_ = 0;
  return std::exchange(targets_, {});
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
    const std::uint64_t device = devices.emplace_back(t.out->Id().device);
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
