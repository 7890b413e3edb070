// Where the program keeps its work file and which names it starts from. Tests point all
// of them at a temporary folder with SetPathsForTest.
#pragma once

#include <string>

namespace vemor {

// ${XDG_CACHE_HOME:-$HOME/.cache}/vemor/, with the trailing slash.
std::string WorkFolder();
// default.txt and default.lit in the user's home folder.
std::string DefaultSourceName();
std::string DefaultTargetName();

// Replaces the three above: workFolder (with its trailing slash) and the home folder
// that holds the default names. Empty strings restore the real ones.
void SetPathsForTest(const std::string& workFolder, const std::string& homeFolder);

}  // namespace vemor
