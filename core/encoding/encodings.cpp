#include "core/encoding/encodings.h"

#include <algorithm>
#include <cctype>
#include <string>

#include "core/encoding/source_tables.h"
#include "core/encoding/target_tables.h"

namespace vemor {
namespace {

using enum EncodingForm;

// The rules that hold the rows together, checked as the program compiles.

// Rows stand in index order, so that InfoOf is a lookup.
constexpr bool InIndexOrder() {
  for (std::size_t i = 0; i < kEncodings.size(); ++i) {
    if (kEncodings[i].id != i) return false;
  }
  return true;
}
static_assert(InIndexOrder(), "the rows stand in index order");

// The one-byte codes come before UTF-8 and UTF-16, the Latin ones last among them (from
// kFirstLatin on), and a Latin code is read only: no target, not in the window's groups.
constexpr bool FormsInOrder() {
  return std::ranges::all_of(kEncodings, [](const EncodingInfo& info) {
    const bool latinPlace = info.id >= kFirstLatin && info.id < kFirstLatin + kLatinCount;
    return (info.form == OneByte) == (info.id < encUtf8) && info.latin == latinPlace &&
           !(info.latin && (info.target || info.sourceItem >= 0 || info.targetItem >= 0));
  });
}
static_assert(FormsInOrder(), "one-byte codes first, the Latin ones last among them");

// The window's groups show the first kWindowSourceCount encodings, in order, and the first
// kWindowTargetCount of them as targets.
constexpr bool WindowGroupsInOrder() {
  return std::ranges::all_of(kEncodings, [](const EncodingInfo& info) {
    const int source = info.id < kWindowSourceCount ? info.id : -1;
    const int target = info.id < kWindowTargetCount ? info.id : -1;
    return info.sourceItem == source && info.targetItem == target;
  });
}
static_assert(WindowGroupsInOrder(), "the window's groups show the first encodings");

// Each one-byte code has its characters: an upper half where iconv knows it (Windows-1251
// aside, whose are Cp1251ToUnicode's), the window's table where it does not; a code iconv
// does not know is one of the window's, and a 7-bit code is one of those.
constexpr bool CharactersGiven() {
  return std::ranges::all_of(kEncodings, [](const EncodingInfo& info) {
    const bool known = !info.iconvName.empty();
    if (info.form != OneByte) return info.upperHalf == nullptr && known;
    if (!known && info.sourceItem < 0) return false;
    if (info.sevenBit && known) return false;
    return (info.upperHalf != nullptr) == (known && info.id != encAnsi1251);
  });
}
static_assert(CharactersGiven(), "every one-byte code has its characters");

// The guess's ranks are each encoding's place in one order.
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
static_assert(RanksArePermutation(), "each guess rank is taken once");

// A log prior is at most 0; the commonest codes have 0.
static_assert(std::ranges::all_of(kEncodings, [](const EncodingInfo& info) {
  return info.guessLogPrior <= 0.0;
}));

// The repair's order is a place for each code a chain goes through: 0, 1, 2 and so on, with
// UTF-8 first. UTF-16 is no code of the repair.
constexpr bool RepairOrderIsPermutation() {
  std::array<bool, kEncodingCount> taken{};
  int codes = 0;
  for (const EncodingInfo& info : kEncodings) {
    if (info.repair.order < 0) continue;
    if (info.form == Utf16Le || info.form == Utf16Be || info.repair.order >= kEncodingCount ||
        taken.at(info.repair.order)) {
      return false;
    }
    taken.at(info.repair.order) = true;
    ++codes;
  }
  for (int place = 0; place < kEncodingCount; ++place) {
    if (taken.at(place) != (place < codes)) return false;
  }
  return kEncodings[encUtf8].repair.order == 0;
}
static_assert(RepairOrderIsPermutation(), "each place in the repair's order is taken once");

std::string Lower(std::string_view s) {
  std::string lower(s);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return lower;
}

}  // namespace

std::span<const EncodingInfo> Encodings() { return kEncodings; }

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
