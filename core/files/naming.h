// The target names the program proposes for a source: the window's naming command follows
// ProposeTargetName, and the command line's targets beside their sources TargetBeside.
#pragma once

#include <string>
#include <string_view>

namespace vemor {

// The source name up to and including the first dot of its file-name part, then "lit";
// with no dot there, the whole name and ".lit". An empty name gives the default target.
std::string ProposeTargetName(const std::string& sourceName);

// The source path with the extension of its file name (what follows its last dot) replaced
// by extension (given without its dot), or with "." and extension appended where the file
// name has none. Dots that start a file name (".profile") begin no extension.
std::string TargetBeside(const std::string& sourcePath, std::string_view extension);

}  // namespace vemor
