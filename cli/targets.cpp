#include "targets.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <functional>
#include <thread>

#include "core/files/naming.h"
#include "core/files/streams.h"
#include "quoting.h"
#include "reporter.h"
#include "threads.h"
#include "translation.h"

namespace vemor::cli {

std::size_t IdentityHash::operator()(const Identity& id) const {
  // Inodes come in runs, devices are few: a multiply spreads both over the buckets.
  return static_cast<std::size_t>(
      (static_cast<std::uint64_t>(id.inode) ^ static_cast<std::uint64_t>(id.device) << 48) *
          0x9E3779B97F4A7C15U >>
      16);
}

std::size_t Targets::TargetKeyHash::operator()(const TargetKey& key) const {
  return IdentityHash()(key.folder) ^ std::hash<std::string>()(key.name);
}

Identity IdentityOf(const struct stat& st) { return {st.st_dev, st.st_ino}; }
Identity IdentityOf(const FileId& id) {
  return {static_cast<dev_t>(id.device), static_cast<ino_t>(id.inode)};
}

int HeldFolder::Open(const std::string& path) {
  if (fd_ >= 0 && path == path_) return fd_;
  Close();
  return Keep(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC), path);
}

int HeldFolder::OpenBeneath(int root, const std::string& relative, bool create,
                            std::error_code& ec) {
  if (fd_ >= 0 && relative == path_) return fd_;
  Close();
  return Keep(OpenFolderBeneath(root, relative, create, ec), relative);
}

void HeldFolder::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

int HeldFolder::Keep(int fd, const std::string& key) {
  struct stat st {};
  if (fd >= 0 && ::fstat(fd, &st) != 0) {
    ::close(fd);
    fd = -1;
  }
  fd_ = fd;
  if (fd_ >= 0) {
    path_ = key;
    device_ = st.st_dev;
  }
  return fd_;
}

// The last folder a look found a target in.
struct Targets::LookedFolder {
  std::string path;
  std::optional<Identity> id;
};

Targets::~Targets() {
  if (outputRoot_ >= 0) ::close(outputRoot_);
}

bool Targets::MakeOutputDir(std::error_code& ec) {
  std::filesystem::create_directories(*o_.outputDir, ec);
  if (!ec && !std::filesystem::is_directory(*o_.outputDir, ec) && !ec) {
    ec = std::make_error_code(std::errc::not_a_directory);
  }
  if (!ec) {
    outputRoot_ = ::open(o_.outputDir->c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (outputRoot_ >= 0) return true;
    ec = LastError();
  }
  return false;
}

// Each source file as it is now is claimed by the first file of the run that names it,
// however (a link, a second hard link, a folder walked twice): it is recoded once, and no
// target replaces it. Each target is claimed by the first file to propose it, as the file
// it reaches: a later file of the same target is refused, whichever is written first,
// whether it names the target alike or through a link. A file passed over claims nothing.
// The files are looked at by as many threads as will recode them, as a look costs a
// moment and a run may have a million files. The targets of each folder are also
// gathered, for one look for stale temporaries there.
void Targets::ClaimFiles(std::size_t threads) {
  namespace fs = std::filesystem;
  std::error_code unknown;  // then targets are named from an empty folder
  here_ = fs::current_path(unknown);
  std::vector<std::optional<Identity>> seen(jobs_.size());
  // Beneath the output folder no link is followed, and a target's path tells its file.
  std::vector<TargetKey> reached(o_.outputDir ? 0 : jobs_.size());
  std::mutex backupLinksMutex;
  constexpr std::size_t kChunk = 512;
  std::atomic<std::size_t> nextChunk{0};
  const auto look = [&] {
    LookedFolder folder;
    for (std::size_t first = nextChunk++ * kChunk; first < jobs_.size();
         first = nextChunk++ * kChunk) {
      for (std::size_t i = first; i < std::min(first + kChunk, jobs_.size()); ++i) {
        const std::string& path = jobs_[i].path;
        if (IsBackupName(path, o_.backupSuffix)) continue;  // passed over, not recoded
        struct stat st {};
        if (path == "-") {
          if (::fstat(STDIN_FILENO, &st) == 0 && S_ISREG(st.st_mode)) seen[i] = IdentityOf(st);
          continue;
        }
        std::string file = path;
        bool exists = false;
        std::error_code ec;
        const bool followed = FollowLinks(file, st, exists, ec);
        // A link to a backup's name leads to a backup, or to where one will be made.
        if (followed && file != path && IsBackupName(file, o_.backupSuffix)) {
          const std::lock_guard lock(backupLinksMutex);
          backupLinks_.emplace(i, file);
          continue;
        }
        if (!followed || !exists || !S_ISREG(st.st_mode)) continue;  // fails as it is opened
        seen[i] = IdentityOf(st);
        if (!reached.empty() && o_.inPlace) reached[i] = ReachedTarget(file, folder);
      }
      if (reached.empty() || o_.inPlace) continue;
      for (std::size_t i = first; i < std::min(first + kChunk, jobs_.size()); ++i) {
        std::optional<std::string> target = TargetOf(jobs_[i]);
        if (!target) continue;
        struct stat st {};
        bool exists = false;
        std::error_code ec;
        (void)FollowLinks(*target, st, exists, ec);  // as far as the links can be read
        reached[i] = ReachedTarget(*target, folder);
      }
    }
  };
  {
    std::vector<std::jthread> lookers;
    const std::size_t all = std::max<std::size_t>(1, std::min(threads, jobs_.size() / kChunk + 1));
    StartThreads(lookers, all - 1, look);  // and this thread
    look();
  }
  const std::lock_guard lock(mutex_);
  claims_.reserve(2 * jobs_.size());  // each source, and each target
  targetClaims_.assign(jobs_.size(), std::nullopt);
  std::unordered_map<TargetKey, std::size_t, TargetKeyHash> claimed;
  claimed.reserve(jobs_.size());
  for (std::size_t i = 0; i < jobs_.size(); ++i) {
    bool passedOver = IsBackupName(jobs_[i].path, o_.backupSuffix) || backupLinks_.contains(i);
    if (seen[i]) passedOver = !claims_.emplace(*seen[i], Claim{i, /*target=*/false}).second;
    const std::optional<std::string> target = TargetOf(jobs_[i]);
    if (!target) continue;
    const fs::path path = (here_ / *target).lexically_normal();
    targetsIn_[path.parent_path().string()].push_back(path.filename().string());
    if (passedOver) continue;
    TargetKey key = reached.empty() || (o_.inPlace && !seen[i]) ? TargetKey{{}, path.string()}
                                                                : std::move(reached[i]);
    const auto [first, fresh] = claimed.emplace(std::move(key), i);
    if (!fresh) targetClaims_[i] = first->second;
  }
}

// The file a target reaches, with the links under its name followed (path): its folder
// as the system finds it, and its name there; its path from the working folder where the
// folder cannot be looked at (the target then fails).
TargetKey Targets::ReachedTarget(const std::string& path, LookedFolder& folder) const {
  const std::string folderName = FolderName(path);
  if (folderName != folder.path || folder.path.empty()) {
    struct stat st {};
    folder.path = folderName;
    folder.id.reset();
    if (::stat(folderName.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) folder.id = IdentityOf(st);
  }
  if (folder.id) return {*folder.id, BaseName(path)};
  return {{}, (here_ / path).lexically_normal().string()};
}

std::optional<std::string> Targets::TargetOf(const Job& job) const {
  if (o_.output) return *o_.output == "-" ? std::nullopt : o_.output;
  if (job.path == "-") return std::nullopt;
  if (o_.inPlace) return job.path;
  // Under --output-dir a target keeps its source's name; beside it, a new extension.
  if (o_.outputDir) return JoinPath(*o_.outputDir, job.underOutputDir);
  return TargetBeside(job.path, o_.targetExtension);
}

std::string Targets::PassedOver(std::size_t index, const std::optional<Identity>& id) {
  const std::string& file = jobs_[index].path;
  if (IsBackupName(file, o_.backupSuffix)) {
    return Fill(Tr("a backup's name (it ends in {1}); passed over"), {*o_.backupSuffix});
  }
  if (const auto link = backupLinks_.find(index); link != backupLinks_.end()) {
    return Fill(Tr("a link to {1}, a backup's name (it ends in {2}); passed over"),
                {QuoteName(Shown(link->second)), *o_.backupSuffix});
  }
  if (!id) return {};
  const std::lock_guard lock(mutex_);
  const auto [claim, fresh] = claims_.emplace(*id, Claim{index, /*target=*/false});
  if (fresh || claim->second.job == index) return {};
  // In place, a file's target is that file, as it is now.
  const std::string other = QuoteName(jobs_[claim->second.job].path);
  if (claim->second.target && !o_.inPlace) {
    return Fill(Tr("the target written from {1}; passed over"), {other});
  }
  return Fill(Tr("the same file as {1}; passed over"), {other});
}

std::string Targets::Refusal(std::size_t index, const std::optional<std::string>& target,
                             const TargetState& state, const std::optional<Identity>& self,
                             bool outputClosed) const {
  struct stat st {};
  if (!target) {
    if (outputClosed) return Tr("standard output is closed");
    if (::fstat(STDOUT_FILENO, &st) == 0 && S_ISREG(st.st_mode) && IdentityOf(st) == self) {
      return Tr("standard output is the source itself");
    }
    return {};
  }
  const std::optional<std::size_t> earlier = targetClaims_[index];
  const char* const kWrittenFrom = Tr("the target {1} was already written from {2}");
  std::string claimed =
      earlier ? Fill(kWrittenFrom, {QuoteName(*target), QuoteName(jobs_[*earlier].path)})
              : std::string();
  // A new file, or a FIFO or device, which is written into and replaces nothing (or under
  // --output-dir is replaced as a name, like a link).
  if (!state.exists || !S_ISREG(state.st.st_mode)) return claimed;
  const Identity id = IdentityOf(state.st);
  if (o_.inPlace && id != self)
    return Tr("the file was replaced while it was opened; it is left as it is");
  const std::lock_guard lock(mutex_);
  if (const auto claim = claims_.find(id); claim != claims_.end() && claim->second.target) {
    return Fill(kWrittenFrom, {QuoteName(*target), QuoteName(jobs_[claim->second.job].path)});
  }
  if (o_.inPlace) return claimed.empty() ? BackupRefusal(*target, state) : claimed;
  if (id == self) {
    return Fill(Tr("the target {1} is the source itself; choose another with -o or --output-dir"),
                {QuoteName(*target)});
  }
  if (claims_.contains(id)) {
    return Fill(Tr("the target {1} is one of the files to recode; it is left as it is"),
                {QuoteName(*target)});
  }
  return claimed;
}

// In place with --backup: why the file may not be replaced, where a file other than it
// stands under its backup's name (the commit checks again, whatever it finds then).
std::string Targets::BackupRefusal(const std::string& target, const TargetState& state) const {
  if (!o_.backupSuffix || state.folder < 0) return {};
  struct stat backup {};
  const std::string name = BaseName(target) + *o_.backupSuffix;
  if (::fstatat(state.folder, name.c_str(), &backup, AT_SYMLINK_NOFOLLOW) != 0) return {};
  if (IdentityOf(backup) == IdentityOf(state.st)) return {};  // it is its backup already
  return BackupTaken(target);
}

TargetState Targets::LookAt(const Job& job, const std::string& target, HeldFolder& held,
                            bool create, std::error_code& ec) const {
  TargetState state;
  if (o_.outputDir) {
    const std::string& relative = job.underOutputDir;
    const std::size_t slash = relative.find_last_of('/');
    const int dir = held.OpenBeneath(
        outputRoot_, slash == std::string::npos ? std::string() : relative.substr(0, slash), create,
        ec);
    if (dir < 0) return state;
    state.folder = dir;
    state.device = held.Device();
    const std::string name = BaseName(relative);
    state.exists = ::fstatat(dir, name.c_str(), &state.st, AT_SYMLINK_NOFOLLOW) == 0;
    if (!state.exists && errno != ENOENT) ec = LastError();
    return state;
  }
  const std::string name = BaseName(target);
  if (!name.empty() && name != "." && name != "..") {
    const int dir = held.Open(FolderName(target));
    struct stat st {};
    const int looked = dir >= 0 ? ::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) : -1;
    if (looked != 0 && dir >= 0 && errno == ENOENT) {
      state.folder = dir;
      state.device = held.Device();
      return state;
    }
    if (looked == 0 && !S_ISLNK(st.st_mode)) {
      state.exists = true;
      state.st = st;
      if (S_ISREG(st.st_mode)) {
        state.folder = dir;
        state.device = held.Device();
      }
      return state;
    }
  }
  state.exists = ::stat(target.c_str(), &state.st) == 0;
  return state;
}

void Targets::ClaimTarget(std::size_t index, const OutputFile& out) {
  const std::lock_guard lock(mutex_);
  claims_.insert_or_assign(IdentityOf(out.Id()), Claim{index, /*target=*/true});
}

void Targets::SweepOnce(const std::string& target, int dir) {
  // The folder as ClaimFiles names it ("a.txt" stands in "/here", not "/here/").
  const std::filesystem::path folder = (here_ / target).lexically_normal().parent_path();
  std::vector<std::string> names;
  {
    const std::lock_guard lock(mutex_);
    const auto entry = targetsIn_.find(folder.string());
    if (entry == targetsIn_.end()) return;
    names = std::move(entry->second);
    targetsIn_.erase(entry);
  }
  const int opened = dir >= 0 ? -1 : ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0 && opened < 0) return;
  RemoveStaleTemporariesOf(dir >= 0 ? dir : opened, names, o_.backupSuffix.value_or(""));
  if (opened >= 0) ::close(opened);
}

std::string Targets::WriteFailure(const std::string& target, const std::error_code& ec) const {
  if (ec == FileError::BackupNameTaken) return BackupTaken(target);
  return Fill(Tr("cannot write {1}: {2}"), {QuoteName(target), Reason(ec)});
}

// A file in place whose backup's name another file holds, as an earlier run leaves it.
// A target that is a link has its backup beside the file it leads to.
std::string Targets::BackupTaken(const std::string& target) const {
  std::error_code ec;
  const std::string file = std::filesystem::is_symlink(target, ec) ? Shown(target) : target;
  return Fill(Tr("left as it is: {1}, its backup's name, holds a file from before this run "
                 "(remove that, or give --backup another suffix)"),
              {QuoteName(file + *o_.backupSuffix)});
}

// The file a name leads to, links followed, as a message names it: from the working
// folder where it is inside it; the name itself where its folder cannot be found.
std::string Targets::Shown(const std::string& name) const {
  std::error_code ec;
  const std::filesystem::path real = std::filesystem::weakly_canonical(name, ec);
  if (ec) return name;
  const std::filesystem::path inside = real.lexically_relative(here_);
  if (!here_.empty() && !inside.empty() && *inside.begin() != "..") return inside.string();
  return real.string();
}

}  // namespace vemor::cli
