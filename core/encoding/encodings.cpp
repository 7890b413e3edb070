#include "core/encoding/encodings.h"

#include <algorithm>
#include <cctype>
#include <string>

#include "core/encoding/source_tables.h"
#include "core/encoding/target_tables.h"

namespace vemor {
namespace {

using enum EncodingForm;

// The guess's log priors follow how common each code is among Russian text files: Windows-1251,
// code page 866, KOI8-R and UTF-8 first; ISO-8859-5, the standard of Unix systems of its day,
// ahead of MacCyrillic, IBM855 and GOST-SEV, the rarest. MacCyrillic's stays closer to
// Windows-1251's than its share alone would have it: the two write their small letters alike
// but «я» and «ё», so that lowercase verse in MacCyrillic may differ from its Windows-1251
// reading only in «я» and the dashes, while Windows-1251 text, whose «я» MacCyrillic reads as
// «¤», seldom passes for MacCyrillic. Of codes that read a text alike, the one of the lowest
// rank is named: the commoner of two that write the Russian letters alike, ISO-8859-5 before
// GOST-SEV, 866 before CP1125 and KOI8-R before KOI8-U, as the priors have it.
constexpr std::array<EncodingInfo, kEncodingCount> kEncodings = {{
    {encAscii866,
     "866",
     {"cp866", "ibm866", "csibm866", ""},
     "CP866",
     OneByte,
     true,
     0,
     0,
     1,
     -0.2},
    {encKoi8R, "koi8", {"koi8-r", "koi8r", "cskoi8r", ""}, "KOI8-R", OneByte, true, 1, 1, 2, -0.3},
    {encAnsi1251,
     "1251",
     {"cp1251", "windows-1251", "ms-cyrl", ""},
     "CP1251",
     OneByte,
     true,
     2,
     2,
     0,
     0.0},
    {encIskra1030,
     "iskra",
     {"iskra1030", "iskra-1030", "", ""},
     "",
     OneByte,
     false,
     3,
     -1,
     4,
     -1.0},
    {encGostSev, "gost", {"gost-sev", "", "", ""}, "", OneByte, false, 4, -1, 6, -4.0},
    {encKoi7, "koi7", {"koi-7", "", "", ""}, "", OneByte, false, 5, -1, 5, -0.5},
    {encIso88595,
     "iso-8859-5",
     {"iso8859-5", "iso_8859-5", "cyrillic", "csisolatincyrillic"},
     "ISO-8859-5",
     OneByte,
     true,
     -1,
     -1,
     3,
     -1.5},
    {encMacCyrillic,
     "maccyrillic",
     {"mac-cyrillic", "x-mac-cyrillic", "ms-mac-cyrillic", ""},
     "MACCYRILLIC",
     OneByte,
     true,
     -1,
     -1,
     7,
     -2.0},
    {encIbm855,
     "ibm855",
     {"cp855", "855", "csibm855", ""},
     "IBM855",
     OneByte,
     true,
     -1,
     -1,
     8,
     -3.0},
    {encKoi8U, "koi8-u", {"koi8u", "", "", ""}, "KOI8-U", OneByte, true, -1, -1, 9, -1.0},
    {encCp1125, "cp1125", {"1125", "rk1125", "", ""}, "CP1125", OneByte, true, -1, -1, 10, -2.0},
    // The Latin codes rank after every Cyrillic one: where they read the bytes alike (signs
    // and quotation marks only), the text is recoded as it always was.
    {encCp1252,
     "windows-1252",
     {"cp1252", "1252", "ms-ansi", ""},
     "CP1252",
     OneByte,
     false,
     -1,
     -1,
     11,
     -1.0},
    {encLatin1,
     "iso-8859-1",
     {"latin1", "iso8859-1", "iso_8859-1", "l1"},
     "ISO-8859-1",
     OneByte,
     false,
     -1,
     -1,
     12,
     -2.0},
    {encCp1250,
     "windows-1250",
     {"cp1250", "1250", "ms-ee", ""},
     "CP1250",
     OneByte,
     false,
     -1,
     -1,
     13,
     -1.5},
    {encLatin2,
     "iso-8859-2",
     {"latin2", "iso8859-2", "iso_8859-2", "l2"},
     "ISO-8859-2",
     OneByte,
     false,
     -1,
     -1,
     14,
     -2.0},
    {encUtf8, "utf8", {"utf-8", "", "", ""}, "UTF-8", Utf8, true, -1, -1, 15, 0.0},
    {encUtf16Le,
     "utf-16le",
     {"utf16le", "utf-16", "utf16", ""},
     "UTF-16LE",
     Utf16Le,
     false,
     -1,
     -1,
     16,
     0.0},
    {encUtf16Be, "utf-16be", {"utf16be", "", "", ""}, "UTF-16BE", Utf16Be, false, -1, -1, 17, 0.0},
}};

// Entries stand in index order, so that InfoOf is a lookup.
constexpr bool InIndexOrder() {
  for (std::size_t i = 0; i < kEncodings.size(); ++i) {
    if (kEncodings[i].id != i) return false;
  }
  return true;
}
static_assert(InIndexOrder());

// The one-byte codes come before UTF-8 and UTF-16, the Latin ones last among them, and the
// guess's ranks are each encoding's place in one order.
constexpr bool FormsInOrder() {
  return std::ranges::all_of(kEncodings, [](const EncodingInfo& info) {
    return (info.form == OneByte) == (info.id < encUtf8) &&
           !(IsLatin(info.id) && (info.target || info.sourceItem >= 0));
  });
}
static_assert(FormsInOrder());

constexpr bool RanksArePermutation() {
  std::array<bool, kEncodingCount> taken{};
  for (const EncodingInfo& info : kEncodings) {
    if (info.guessRank < 0 || info.guessRank >= kEncodingCount || taken.at(info.guessRank)) {
      return false;
    }
    taken.at(info.guessRank) = true;
  }
  return true;
}
static_assert(RanksArePermutation());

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

bool IsTarget(Encoding encoding) { return InfoOf(encoding).target; }

bool IsWindowSource(Encoding encoding) { return InfoOf(encoding).sourceItem >= 0; }

bool IsWindowTarget(Encoding encoding) { return InfoOf(encoding).targetItem >= 0; }

bool IsOneByte(Encoding encoding) { return InfoOf(encoding).form == EncodingForm::OneByte; }

const SourceTable& SourceTableOf(Encoding encoding) { return SourceTables().at(encoding); }

const TargetTable& TargetTableOf(Encoding encoding) { return TargetTables().at(encoding); }

}  // namespace vemor
