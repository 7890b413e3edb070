/*
 * Both functions find where the file name starts in the path text, then cut at a dot from there
 * on: the first one or the last.
 */
#include "core/files/naming.h"

#include "core/files/paths.h"

namespace vemor {

std::string ProposeTargetName(const std::string& sourceName) {
  if (sourceName.empty()) return DefaultTargetName();
  // Folder names may hold dots (hidden folders always do); only the file name counts.
  std::size_t slash = sourceName.find_last_of('/');
  std::size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
  std::size_t dot = sourceName.find('.', nameStart);
  if (dot == std::string::npos) return sourceName + ".lit";
  // "/a.d/x.tar.gz" gives "/a.d/x.lit": the search began past the folder's dot.
  return sourceName.substr(0, dot + 1) + "lit";
}

std::string TargetBeside(const std::string& sourcePath, std::string_view extension) {
  const std::size_t slash = sourcePath.find_last_of('/');
  std::size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
  while (nameStart < sourcePath.size() && sourcePath[nameStart] == '.') ++nameStart;
  const std::size_t dot = sourcePath.find_last_of('.');
  // A last dot before nameStart belongs to a folder or starts the file name, so the whole path is
  // kept: "/a.d/x" has dot 2 and nameStart 5.
  const std::size_t stemEnd =
      dot != std::string::npos && dot >= nameStart ? dot : sourcePath.size();
  return sourcePath.substr(0, stemEnd) + "." + std::string(extension);
}

}  // namespace vemor
