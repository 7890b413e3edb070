// File names as the command line prints them. A name with control characters (escape
// codes, line ends) would act on the terminal or break a line apart; it is printed in the
// shell's own quoting, as coreutils prints such names: 'a'$'\n''b'. Other names, spaces
// and non-UTF-8 bytes included, are printed as they are.
#pragma once

#include <string>
#include <string_view>

namespace vemor::cli {

std::string QuoteName(std::string_view name);

}  // namespace vemor::cli
