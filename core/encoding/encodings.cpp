#include "core/encoding/encodings.h"

#include <algorithm>
#include <cctype>
#include <string>

#include "core/encoding/source_tables.h"
#include "core/encoding/target_tables.h"

namespace vemor {
namespace {

constexpr std::array<EncodingInfo, kSourceEncodingCount> kEncodings = {{
    {encAscii866, "866", {"cp866", "ibm866", "csibm866", ""}, "CP866", 0, 0, 1, -0.2},
    {encKoi8R, "koi8", {"koi8-r", "koi8r", "cskoi8r", ""}, "KOI8-R", 1, 1, 2, -0.3},
    {encAnsi1251, "1251", {"cp1251", "windows-1251", "ms-cyrl", ""}, "CP1251", 2, 2, 0, 0.0},
    {encIskra1030, "iskra", {"iskra1030", "iskra-1030", "", ""}, "", 3, -1, 4, -1.0},
    {encGostSev, "gost", {"gost-sev", "", "", ""}, "", 4, -1, 3, -2.5},
    {encKoi7, "koi7", {"koi-7", "", "", ""}, "", 5, -1, 5, -0.5},
}};

// Entries stand in index order, so that InfoOf is a lookup.
constexpr bool InIndexOrder() {
  for (std::size_t i = 0; i < kEncodings.size(); ++i) {
    if (kEncodings[i].id != i) return false;
  }
  return true;
}
static_assert(InIndexOrder());

std::string Lower(std::string_view s) {
  std::string lower(s);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return lower;
}

}  // namespace

std::span<const EncodingInfo> Encodings() { return kEncodings; }

const EncodingInfo& InfoOf(Encoding encoding) { return kEncodings.at(encoding); }

std::optional<Encoding> EncodingNamed(std::string_view name) {
  const std::string lower = Lower(name);
  if (lower.empty()) return std::nullopt;
  for (const EncodingInfo& info : kEncodings) {
    if (lower == info.name) return info.id;
    for (std::string_view alias : info.aliases) {
      if (lower == alias) return info.id;
    }
  }
  return std::nullopt;
}

std::optional<Encoding> SourceOfItem(int item) {
  for (const EncodingInfo& info : kEncodings) {
    if (info.sourceItem >= 0 && info.sourceItem == item) return info.id;
  }
  return std::nullopt;
}

std::optional<Encoding> TargetOfItem(int item) {
  for (const EncodingInfo& info : kEncodings) {
    if (info.targetItem >= 0 && info.targetItem == item) return info.id;
  }
  return std::nullopt;
}

bool IsTarget(Encoding encoding) { return InfoOf(encoding).targetItem >= 0; }

const SourceTable& SourceTableOf(Encoding encoding) { return SourceTables().at(encoding); }

const TargetTable& TargetTableOf(Encoding encoding) { return TargetTables().at(encoding); }

}  // namespace vemor
