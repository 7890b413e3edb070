#include "walk.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <utility>

#include "core/files/file_io.h"
#include "core/files/naming.h"
#include "core/files/streams.h"

namespace vemor::cli {
namespace {

// The folder's files as they are now, in name order, a folder's own files before those of
// its subfolders. Hidden names (the temporary files of running programs among them),
// links and special files are left out; the files of a subfolder keep its path under
// the folder. A folder that cannot be read is reported through fail.
void Walk(const std::string& folder, const std::string& under, std::vector<Job>& jobs,
          const WalkFailure& fail) {
  std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.c_str()), ::closedir);
  if (!dir) return fail(folder, LastError());
  // The listing tells most entries' kinds itself; only where it does not is one looked at.
  std::vector<std::pair<std::string, bool>> entries;  // a name, and whether it is a folder
  for (;;) {
    errno = 0;
    const dirent* entry = ::readdir(dir.get());
    if (entry == nullptr) break;
    if (entry->d_name[0] == '.') continue;
    unsigned char type = entry->d_type;
    if (type == DT_UNKNOWN) {
      struct stat st {};
      if (::fstatat(::dirfd(dir.get()), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0) {
        type = S_ISREG(st.st_mode) ? DT_REG : S_ISDIR(st.st_mode) ? DT_DIR : DT_UNKNOWN;
      }
    }
    if (type == DT_REG || type == DT_DIR) entries.emplace_back(entry->d_name, type == DT_DIR);
  }
  if (errno != 0) return fail(folder, LastError());
  dir.reset();
  std::sort(entries.begin(), entries.end());
  std::vector<std::string> subfolders;
  for (const auto& [name, isFolder] : entries) {
    if (isFolder) {
      subfolders.push_back(name);
    } else {
      jobs.push_back({JoinPath(folder, name), under + name, true});
    }
  }
  for (const std::string& name : subfolders) {
    Walk(JoinPath(folder, name), under + name + "/", jobs, fail);
  }
}

}  // namespace

std::vector<Job> JobsOf(const Options& o, const WalkFailure& fail) {
  std::vector<Job> jobs;
  for (const std::string& file : o.files) {
    struct stat st {};
    if (o.recursive && file != "-" && ::stat(file.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
      const std::size_t first = jobs.size();
      Walk(file, "", jobs, fail);
      const auto walked = jobs.begin() + static_cast<std::ptrdiff_t>(first);
      if (!o.outputDir && !o.inPlace && o.action == Action::Recode) {
        jobs.erase(std::remove_if(walked, jobs.end(),
                                  [&](const Job& job) {
                                    return TargetBeside(job.path, o.targetExtension) == job.path;
                                  }),
                   jobs.end());
      } else if (o.backupSuffix) {
        jobs.erase(
            std::remove_if(walked, jobs.end(),
                           [&](const Job& job) { return IsBackupName(job.path, o.backupSuffix); }),
            jobs.end());
      }
    } else {
      jobs.push_back({file, BaseName(file), false});
    }
  }
  return jobs;
}

bool IsBackupName(const std::string& path, const std::optional<std::string>& suffix) {
  return suffix && path.size() > suffix->size() && path.ends_with(*suffix) &&
         path[path.size() - suffix->size() - 1] != '/';
}

std::string JoinPath(const std::string& dir, const std::string& name) {
  return dir.back() == '/' ? dir + name : dir + "/" + name;
}

std::string BaseName(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string FolderName(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace vemor::cli
