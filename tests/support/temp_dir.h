// A fresh folder under /tmp for one test, removed afterwards, with small file helpers.
#pragma once

#include <string>

namespace vemor::test {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& bytes);
bool Exists(const std::string& path);
// Names in a folder, for checking that no temporary file was left behind. The work
// folder's lock file, which is no temporary file and stays for good, is left out.
std::string ListFolder(const std::string& path);

// The type and permission bits of what stands under path (a link itself, not followed);
// 0 when nothing does.
unsigned ModeOf(const std::string& path);

}  // namespace vemor::test
