// -l/--list: every encoding the program knows, whether the command line reads it, writes it
// or both, and the names glibc's iconv gives it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/encoding/encodings.h"

namespace vemor::cli {

// The names of an encoding that iconv here takes for the very code the program reads:
// iconv's own name first, then those of the program's names that iconv reads alike
// ("koi8" is not among KOI8-R's: iconv's KOI8 is another code). Empty where iconv lacks it.
std::vector<std::string> IconvNamesOf(const EncodingInfo& info);

// One line an encoding, in the registry's order: "866  read, write  CP866, IBM866, ...".
std::string EncodingList();

}  // namespace vemor::cli
