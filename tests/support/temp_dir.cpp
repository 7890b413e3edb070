/*
 * Gives a test its own folder, which lives as long as the TempDir object, and helpers to fill and
 * inspect it. Reading and writing throw on failure, so a broken setup ends the test at once.
 */
#include "temp_dir.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <vector>

#include "core/files/work_folder.h"

namespace vemor::test {

TempDir::TempDir() {
  // mkdtemp writes the chosen name over the X's, so this has to be a writable array.
  char templ[] = "/tmp/vemor-test-XXXXXX";
  if (mkdtemp(templ) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = templ;
}

TempDir::~TempDir() {
  std::error_code ec;
  // A test may have taken its own rights to the folder away, and without them the removal would
  // fail. The error code keeps the destructor from throwing.
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add, ec);
  std::filesystem::remove_all(path_, ec);
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

bool Exists(const std::string& path) { return std::filesystem::exists(path); }

std::string ListFolder(const std::string& path) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(path)) {
    std::string name = entry.path().filename().string();
    if (name != kWorkLockName) names.push_back(std::move(name));
  }
  // The system lists entries in no fixed order. Sorted, files b and a give "a b ", with a blank
  // after the last name too.
  std::sort(names.begin(), names.end());
  std::string joined;
  for (const auto& n : names) joined += n + " ";
  return joined;
}

unsigned ModeOf(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 ? static_cast<unsigned>(st.st_mode) : 0;
}

}  // namespace vemor::test
