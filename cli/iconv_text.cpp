/*
 * Converts one string in a single iconv call, into a buffer sized beforehand, and gives nothing
 * unless the whole input went through.
 */
#include "iconv_text.h"

#include <iconv.h>

namespace vemor::cli {

std::optional<std::string> IconvConvert(const std::string& to, const std::string& from,
                                        std::string_view bytes) {
  iconv_t cd = ::iconv_open(to.c_str(), from.c_str());
  if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;  // NOLINT: iconv's failure value
  std::string input(bytes);                                      // iconv's input is not const
  // Ten input bytes get 56; where even that is too small, iconv fails and so does the conversion.
  std::string out(input.size() * 4 + 16, '\0');
  char* in = input.data();
  std::size_t inLeft = input.size();
  char* at = out.data();
  std::size_t outLeft = out.size();
  const std::size_t done = ::iconv(cd, &in, &inLeft, &at, &outLeft);
  // A call without input writes what returns a stateful encoding to its initial state.
  const bool flushed = ::iconv(cd, nullptr, nullptr, &at, &outLeft) != static_cast<std::size_t>(-1);
  ::iconv_close(cd);
  if (done == static_cast<std::size_t>(-1) || inLeft != 0 || !flushed) return std::nullopt;
  out.resize(out.size() - outLeft);
  return out;
}

}  // namespace vemor::cli
