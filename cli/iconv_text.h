// One conversion by glibc's iconv, for what the command line shows: the names iconv gives
// an encoding (-l) and the messages in the locale's own code.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vemor::cli {

// `bytes` from `from` into `to`, whole; nullopt where iconv knows neither name, or cannot
// convert every byte.
std::optional<std::string> IconvConvert(const std::string& to, const std::string& from,
                                        std::string_view bytes);

}  // namespace vemor::cli
