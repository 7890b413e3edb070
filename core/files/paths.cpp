/*
 * Builds each path afresh on every call from the overrides, the environment and the password
 * entry, so a change made through SetPathsForTest shows at the next call.
 */
#include "core/files/paths.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

namespace vemor {
namespace {

std::string workOverride;
std::string homeOverride;

// Adds a slash only where none ends the name: "/a" and "/a/" both give "/a/", and an empty name
// gives "/".
std::string WithSlash(std::string folder) {
  if (folder.empty() || folder.back() != '/') folder += '/';
  return folder;
}

// Falls back in order: the override, an absolute HOME, the password entry, then /tmp.
std::string Home() {
  if (!homeOverride.empty()) return homeOverride;
  const char* home = std::getenv("HOME");
  if (home != nullptr && home[0] == '/') return home;
  if (const passwd* pw = ::getpwuid(::getuid()); pw != nullptr && pw->pw_dir != nullptr) {
    return pw->pw_dir;
  }
  return "/tmp";
}

}  // namespace

std::string WorkFolder() {
  // The override stands for the whole folder, so "vemor/" is not appended to it.
  if (!workOverride.empty()) return WithSlash(workOverride);
  const char* cache = std::getenv("XDG_CACHE_HOME");
  // Relative values are invalid by the XDG rules and are ignored.
  std::string base =
      (cache != nullptr && cache[0] == '/') ? std::string(cache) : WithSlash(Home()) + ".cache";
  return WithSlash(base) + "vemor/";
}

std::string DefaultSourceName() { return WithSlash(Home()) + "default.txt"; }
std::string DefaultTargetName() { return WithSlash(Home()) + "default.lit"; }

void SetPathsForTest(const std::string& workFolder, const std::string& homeFolder) {
  workOverride = workFolder;
  homeOverride = homeFolder;
}

}  // namespace vemor
