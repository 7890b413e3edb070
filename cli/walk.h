// The files of a run: those named on the command line, and under -r those a folder's walk
// finds, each a Job in the order the run takes them.
//
// Threads: the main thread makes the jobs before any worker starts; after that they are
// read, never changed, from every thread.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "options.h"

namespace vemor::cli {

// A file to recode or guess: its path, the path of its target under --output-dir, and
// whether a folder's walk found it (rather than the command line naming it).
struct Job {
  std::string path;
  std::string underOutputDir;
  bool walked = false;
};

// Told of a folder that cannot be read, and why.
using WalkFailure = std::function<void(const std::string&, const std::error_code&)>;

// The files named, with each folder named walked under -r (else it fails as a folder
// does). Under -r a file whose target beside it would have its own name (an earlier run's
// target) is left out where targets go beside their sources, and so are the backups of an
// earlier run in place.
std::vector<Job> JobsOf(const Options& options, const WalkFailure& fail);

// Whether a name is a backup's: it ends in the suffix of --backup, after a name of its own.
bool IsBackupName(const std::string& path, const std::optional<std::string>& suffix);

std::string JoinPath(const std::string& dir, const std::string& name);
std::string BaseName(const std::string& path);
// The folder a path's last name stands in.
std::string FolderName(const std::string& path);

}  // namespace vemor::cli
