// Each running window writes a work file of its own in the user's work folder: the first
// takes temp1.tmp, and while its lock holds, the next takes temp2.tmp, and so on. The
// locks sit on one lock file in the folder (a byte of it for each work file) and end with
// the process that holds them, however it ends, so a crashed window frees its work file.
#pragma once

#include <string>
#include <system_error>

#include "core/files/file_io.h"

namespace vemor {

// The lock file beside the work files; it stays in the folder for good.
inline constexpr const char* kWorkLockName = "temp.lock";

// How a work file is written in the work folder held open as folder: owner-only, not
// synced (it need not survive a crash), and the name inside the folder replaced as it is.
inline OutputOptions WorkFileOptions(int folder) {
  OutputOptions options;
  options.newFileMode = 0600;
  options.durable = false;
  options.keepMode = false;
  options.folder = folder;
  options.sweepStale = false;  // WorkSlot clears the folder's temporaries itself
  return options;
}

class WorkSlot {
 public:
  WorkSlot() = default;
  ~WorkSlot() { Release(); }
  WorkSlot(WorkSlot&& other) noexcept;
  WorkSlot& operator=(WorkSlot&& other) noexcept;
  WorkSlot(const WorkSlot&) = delete;
  WorkSlot& operator=(const WorkSlot&) = delete;

  // Makes sure a work file in folder (with its trailing slash) is held: checks the folder
  // (Files().OpenPrivateDir) and, unless the same folder is already held, takes the first
  // free work file there and removes the temporary files that windows which no longer
  // run left behind. False and ec when the folder is refused or every work file is taken.
  bool Take(const std::string& folder, std::error_code& ec);
  // Lets the work file go (the lock ends; the file itself stays).
  void Release();

  bool Held() const { return number_ > 0; }
  // The work folder held open, for opening the work file inside it; -1 when none is held.
  int FolderFd() const { return folderFd_; }
  // The work file's name in the folder: temp<N>.tmp, temp1.tmp while none is held.
  std::string FileName() const;

 private:
  void RemoveStaleTemporaries() const;

  std::string folder_;
  int folderFd_ = -1;
  int lockFd_ = -1;
  int number_ = 0;
  bool locked_ = false;
};

}  // namespace vemor
