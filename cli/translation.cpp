#include "translation.h"

#include <libintl.h>

#include <vector>

namespace vemor::cli {

const char* Tr(const char* english) { return dgettext(kTextDomain, english); }

std::string Fill(std::string_view pattern, std::initializer_list<std::string_view> values) {
  const std::vector<std::string_view> byNumber(values);
  std::string out;
  out.reserve(pattern.size());
  for (std::size_t at = 0; at < pattern.size();) {
    const char c = pattern[at];
    if (c == '{' && at + 1 < pattern.size() && pattern[at + 1] == '{') {
      out += '{';
      at += 2;
      continue;
    }
    if (c == '{') {
      std::size_t end = at + 1;
      std::size_t number = 0;
      while (end < pattern.size() && pattern[end] >= '0' && pattern[end] <= '9' && end - at < 4) {
        number = number * 10 + static_cast<std::size_t>(pattern[end] - '0');
        ++end;
      }
      if (end > at + 1 && end < pattern.size() && pattern[end] == '}' && number >= 1 &&
          number <= byNumber.size()) {
        out += byNumber[number - 1];
        at = end + 1;
        continue;
      }
    }
    out += c;
    ++at;
  }
  return out;
}

}  // namespace vemor::cli
