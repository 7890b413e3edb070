// The files a run reaches, by what they are rather than by their names: each source is
// recoded once however many names lead to it, no target replaces a source or another
// file's target, and each target is looked at and made through its folder.
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <unordered_map>
#include <vector>

#include "core/files/file_io.h"
#include "options.h"
#include "walk.h"

namespace vemor::cli {

// A file as the system knows it, whatever name leads to it.
struct Identity {
  dev_t device = 0;
  ino_t inode = 0;
  bool operator==(const Identity&) const = default;
};

struct IdentityHash {
  std::size_t operator()(const Identity& id) const;
};

Identity IdentityOf(const struct stat& st);
Identity IdentityOf(const FileId& id);

// A folder a worker holds open for the targets it writes there, one folder at a time: a
// folder's files mostly come one after another, and a look or a new file inside a folder
// held open costs no walk along its path.
//
// Threads: each worker has its own.
class HeldFolder {
 public:
  HeldFolder() = default;
  ~HeldFolder() { Close(); }
  HeldFolder(const HeldFolder&) = delete;
  HeldFolder& operator=(const HeldFolder&) = delete;

  // The folder, open; -1 when it cannot be opened.
  int Open(const std::string& path);
  // The folder `relative` beneath the folder held open as root, opened one name at a time
  // with no link followed (see OpenFolderBeneath), and made where missing with create; -1
  // and ec when it cannot be opened.
  int OpenBeneath(int root, const std::string& relative, bool create, std::error_code& ec);
  // The file system of the folder open.
  std::uint64_t Device() const { return device_; }

 private:
  void Close();
  int Keep(int fd, const std::string& key);

  std::string path_;
  int fd_ = -1;
  std::uint64_t device_ = 0;
};

// What stands under a target's name.
struct TargetState {
  bool exists = false;  // the name leads to a file, whose status st is
  struct stat st {};
  // The target's folder held open, where the name is free or a regular file in it (no link):
  // the target is then made through the folder, on this file system.
  int folder = -1;
  std::uint64_t device = 0;
};

// The file a target reaches: its folder and its name there, or where the folder cannot be
// looked at (or no link is followed), its whole path and no folder.
struct TargetKey {
  Identity folder;
  std::string name;
  bool operator==(const TargetKey&) const = default;
};

// Threads: MakeOutputDir and ClaimFiles on the main thread, before the workers start (ClaimFiles
// starts lookers of its own and joins them); the rest from any worker, and WriteFailure
// from the committers too. What the workers change (the claims, the folders not yet swept)
// is guarded by the object's own lock; the jobs and the claims of targets made by ClaimFiles
// are only read once it returns.
class Targets {
 public:
  Targets(const Options& options, const std::vector<Job>& jobs) : o_(options), jobs_(jobs) {}
  ~Targets();
  Targets(const Targets&) = delete;
  Targets& operator=(const Targets&) = delete;

  // Makes the output folder where it is missing, and holds it open: the folders beneath it
  // are reached from it. The folder named is followed where it is a link, as the user
  // chose it. False, ec set, when it cannot be made or opened.
  bool MakeOutputDir(std::error_code& ec);

  // Each source file as it is now is claimed by the first file of the run that names it,
  // and each target by the first file to propose it, looked at by as many threads.
  void ClaimFiles(std::size_t threads);

  // The target's path, or nullopt for standard output.
  std::optional<std::string> TargetOf(const Job& job) const;

  // Why a file is passed over: a backup's name, or a file that another file of the run has
  // claimed (the same file under another name, or a target written by the run); empty
  // where it is not, and then the file, as just opened (id), is claimed for it.
  std::string PassedOver(std::size_t index, const std::optional<Identity>& id);

  // Why the target may not be written, or empty; self is the source as opened,
  // outputClosed whether the program was started without standard output.
  std::string Refusal(std::size_t index, const std::optional<std::string>& target,
                      const TargetState& state, const std::optional<Identity>& self,
                      bool outputClosed) const;

  // Looks at a target through its folder. Under --output-dir the folder is opened one name
  // at a time from the output folder down, and made where it is missing with create; a
  // link, FIFO or device under the target's name is then a name to replace, never
  // followed nor written into. Elsewhere a name that is a link is followed. ec tells why the
  // folder could not be opened, where it could not.
  TargetState LookAt(const Job& job, const std::string& target, HeldFolder& held, bool create,
                     std::error_code& ec) const;

  // A target being written is claimed for its file before it has a name: whatever name
  // leads to it later, no file of the run reads it, and no target replaces it.
  void ClaimTarget(std::size_t index, const OutputFile& out);

  // Removes the stale temporaries of this run's targets (and of their backups) in a
  // target's folder, on the first target there; dir is the folder held open, or -1.
  void SweepOnce(const std::string& target, int dir);

  // Why a target could not be written, in the words of the command line.
  std::string WriteFailure(const std::string& target, const std::error_code& ec) const;

 private:
  struct LookedFolder;
  TargetKey ReachedTarget(const std::string& path, LookedFolder& folder) const;
  std::string BackupRefusal(const std::string& target, const TargetState& state) const;
  std::string BackupTaken(const std::string& target) const;
  std::string Shown(const std::string& name) const;

  struct TargetKeyHash {
    std::size_t operator()(const TargetKey& key) const;
  };
  // Each file the run has reached, by identity: the file of the run that reads it, or whose
  // target it is (written, or being written).
  struct Claim {
    // cppcheck-suppress unusedStructMember ; read through the map's entries
    std::size_t job;
    // cppcheck-suppress unusedStructMember
    bool target;
  };

  const Options& o_;
  const std::vector<Job>& jobs_;
  std::filesystem::path here_;                            // the working folder
  int outputRoot_ = -1;                                   // the output folder, held open
  std::vector<std::optional<std::size_t>> targetClaims_;  // the earlier file of the same target
  // The files named that are links to a backup's name, and where they lead: passed over.
  std::unordered_map<std::size_t, std::string> backupLinks_;
  mutable std::mutex mutex_;  // guards what follows
  std::unordered_map<Identity, Claim, IdentityHash> claims_;
  std::map<std::string, std::vector<std::string>> targetsIn_;  // folders not yet swept
};

}  // namespace vemor::cli
