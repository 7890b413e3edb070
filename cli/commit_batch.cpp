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

std::vector<CommitBatch::Outcome> CommitBatch::PutInPlace(std::vector<Target> targets) {
  // A descriptor on each file system the targets are on, for its syncs; a sync that fails
  // before the commits fails every target on that file system.
  struct System {
    std::uint64_t device;
    int fd;
    std::error_code error;
  };
  std::vector<System> systems;
  for (const Target& t : targets) {
    const std::uint64_t device = t.out->Id().device;
    if (std::any_of(systems.begin(), systems.end(),
                    [&](const System& s) { return s.device == device; })) {
      continue;
    }
    System system{device, t.out->ReadDescriptor(), {}};
    if (system.fd < 0 || ::syncfs(system.fd) != 0) system.error = LastError();
    systems.push_back(system);
  }
  std::vector<Outcome> outcomes;
  outcomes.reserve(targets.size());
  for (Target& t : targets) {
    const std::uint64_t device = t.out->Id().device;
    const System& system = *std::find_if(systems.begin(), systems.end(),
                                         [&](const System& s) { return s.device == device; });
    std::error_code ec = system.error;
    if (!ec) t.out->Commit(ec);
    outcomes.push_back({t.job, ec});
  }
  // The new names, durable in their turn; a failure here no longer endangers any data.
  for (const System& system : systems) {
    if (system.fd < 0) continue;
    if (!system.error) ::syncfs(system.fd);
    ::close(system.fd);
  }
  return outcomes;
}

}  // namespace vemor::cli
