// The target name the program proposes for a source: the window's naming command and the
// command line's targets beside their sources both follow it.
#pragma once

#include <string>

namespace vemor {

// The source name up to and including the first dot of its file-name part, then "lit";
// with no dot there, the whole name and ".lit". An empty name gives the default target.
std::string ProposeTargetName(const std::string& sourceName);

}  // namespace vemor
