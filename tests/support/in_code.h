// Test texts written in UTF-8 and wanted in a one-byte code.
#pragma once

#include <string>
#include <string_view>

#include "core/encoding/characters.h"
#include "core/encoding/utf8.h"

namespace vemor {

// UTF-8 text written in a one-byte code; characters it lacks are left out.
inline std::string InCode(Encoding enc, std::string_view utf8) {
  const CharEncoder encoder(enc);
  std::string out;
  for (std::size_t pos = 0; pos < utf8.size();) {
    const int byte = encoder.ByteOf(DecodeUtf8(utf8, pos));
    if (byte >= 0) out.push_back(static_cast<char>(byte));
  }
  return out;
}

}  // namespace vemor
