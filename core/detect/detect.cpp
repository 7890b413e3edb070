#include "core/detect/detect.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/encoding/source_tables.h"
#include "core/encoding/utf8.h"

namespace vemor {
namespace {

#include "detect_model.inc"

using Byte = std::uint8_t;

// The encodings in the order of preference among readings that come out alike.
std::array<int, kWindowSourceCount> Preference() {
  std::array<int, kWindowSourceCount> order{};
  for (const EncodingInfo& info : Encodings()) {
    if (IsWindowSource(info.id)) order.at(info.guessRank) = info.id;
  }
  return order;
}

// The model's log-probabilities add up over neighbouring symbols that are far from
// independent, which makes raw differences overconfident; they are scaled by this.
constexpr double kTemper = 0.5;

// A reading whose bytes with an equivalent cost more than this each on average reads like
// neither Russian nor English; so does one that costs more than the second bound over all
// its bytes (mostly bytes without an equivalent, as a long frame of pseudo-graphics).
constexpr double kWorstPlausibleCost = 4.0;
constexpr double kWorstPlausibleCostWithGaps = 4.5;

// Latin capitals that Iskra-1030 texts use for the Cyrillic capitals the code lacks, with
// the alphabet position of the Cyrillic letter.
constexpr std::array<std::pair<char, int>, 11> kIskraLookAlikes = {{{'A', 0},
                                                                    {'B', 2},
                                                                    {'C', 17},
                                                                    {'E', 5},
                                                                    {'H', 13},
                                                                    {'K', 10},
                                                                    {'M', 12},
                                                                    {'O', 14},
                                                                    {'P', 16},
                                                                    {'T', 18},
                                                                    {'X', 21}}};

using SymbolMap = std::array<Byte, 256>;

// The symbol of every byte as each encoding reads it. Iskra-1030 reads its Latin
// look-alikes as the Cyrillic capitals they stand for; KOI-7 has capitals only, so its
// letters are scored without case.
std::array<SymbolMap, kWindowSourceCount> MakeSymbolMaps() {
  const SourceTableSet& tables = SourceTables();
  std::array<SymbolMap, kWindowSourceCount> maps{};
  for (int enc = 0; enc < kWindowSourceCount; ++enc) {
    for (int b = 0; b < 256; ++b) {
      Byte ansi = SourceToAnsi(tables, enc, Byte(b));
      Byte sym = kSymbolOf1251[ansi];
      if (enc == encIskra1030) {
        for (auto [latin, letter] : kIskraLookAlikes) {
          if (ansi == Byte(latin)) sym = Byte(kSymCyrCap + letter);
        }
      }
      if (enc == encKoi7 && sym >= kSymCyrCap && sym < kSymLatSmall) sym -= kSymCyrCap;
      maps[enc][b] = sym;
    }
  }
  return maps;
}

const std::array<SymbolMap, kWindowSourceCount>& SymbolMaps() {
  static const auto maps = MakeSymbolMaps();
  return maps;
}

bool IsLetter(Byte sym) { return sym < kSymSpace; }

// Total cost of one reading, in model units.
std::uint64_t ReadingCost(std::string_view bytes, const SymbolMap& map) {
  std::uint64_t cost = 0;
  unsigned row = unsigned{kSymLineEnd} * kDetectSymbols;
  for (char c : bytes) {
    unsigned sym = map[static_cast<Byte>(c)];
    cost += kPairCost[row + sym];
    row = sym * kDetectSymbols;
  }
  return cost;
}

// Mean cost (nats) per byte of a reading, leaving out the bytes it has no equivalent for:
// how much the rest reads like text. Infinite when nothing is left.
double MeanCostOfTheRest(std::string_view bytes, const SymbolMap& map) {
  std::uint64_t cost = 0;
  std::size_t count = 0;
  unsigned row = unsigned{kSymLineEnd} * kDetectSymbols;
  for (char c : bytes) {
    unsigned sym = map[static_cast<Byte>(c)];
    if (sym != kSymBad) {
      cost += kPairCost[row + sym];
      ++count;
    }
    row = sym * kDetectSymbols;
  }
  if (count == 0) return std::numeric_limits<double>::infinity();
  return static_cast<double>(cost) / kDetectCostScale / static_cast<double>(count);
}

bool IsControl(Byte b) {
  return b < 0x20 && b != '\t' && b != '\n' && b != '\v' && b != '\f' && b != '\r' && b != 0x1A &&
         b != 0x1B;
}

// Whether bytes are valid UTF-8 with at least one Cyrillic letter. A sequence cut short
// at the very end is allowed, since callers pass the start of a file.
bool IsUtf8Cyrillic(std::string_view bytes) {
  bool cyrillic = false;
  for (std::size_t pos = 0; pos < bytes.size();) {
    const char32_t cp = DecodeUtf8(bytes, pos);
    if (cp == kBadUtf8) return false;
    if (cp >= 0x400 && cp <= 0x4FF) cyrillic = true;
  }
  return cyrillic;
}

}  // namespace

Detection DetectEncoding(std::string_view bytes) {
  Detection result;
  const std::array<int, kWindowSourceCount> kPreference = Preference();
  for (int i = 0; i < kWindowSourceCount; ++i) {
    result.ranking[i] = static_cast<Encoding>(kPreference[i]);
  }
  if (bytes.empty()) return result;

  std::array<std::size_t, 256> histogram{};
  for (char c : bytes) ++histogram[static_cast<Byte>(c)];
  if (histogram[0] > 0) {
    result.status = DetectStatus::Binary;
    return result;
  }
  std::size_t controls = 0;
  for (int b = 1; b < 0x20; ++b) {
    if (IsControl(Byte(b))) controls += histogram[b];
  }
  if (controls * 8 > bytes.size()) {
    result.status = DetectStatus::Binary;
    return result;
  }
  if (IsUtf8Cyrillic(bytes)) {
    result.status = DetectStatus::Utf8;
    return result;
  }

  const auto& maps = SymbolMaps();
  std::array<std::size_t, kWindowSourceCount> letters{};
  for (int enc = 0; enc < kWindowSourceCount; ++enc) {
    for (int b = 0; b < 256; ++b) {
      if (histogram[b] > 0 && IsLetter(maps[enc][b])) letters[enc] += histogram[b];
    }
  }
  if (*std::max_element(letters.begin(), letters.end()) == 0) return result;  // Empty

  // Encodings that read every byte present alike form one group, led by the preferred.
  const SourceTableSet& tables = SourceTables();
  std::array<int, kWindowSourceCount> leader{};
  for (int i = 0; i < kWindowSourceCount; ++i) {
    int enc = kPreference[i];
    leader[enc] = enc;
    for (int j = 0; j < i; ++j) {
      int other = kPreference[j];
      if (leader[other] != other) continue;
      bool alike = true;
      for (int b = 0x20; b < 256 && alike; ++b) {
        alike = histogram[b] == 0 || tables[enc][b - 0x20] == tables[other][b - 0x20];
      }
      if (alike) {
        leader[enc] = other;
        break;
      }
    }
  }

  std::array<double, kWindowSourceCount> logLike{};
  std::array<double, kWindowSourceCount> groupScore{};
  groupScore.fill(-std::numeric_limits<double>::infinity());
  const double size = static_cast<double>(bytes.size());
  for (int enc = 0; enc < kWindowSourceCount; ++enc) {
    logLike[enc] = -static_cast<double>(ReadingCost(bytes, maps[enc])) / kDetectCostScale;
    result.score[enc] = logLike[enc] / size;
    double s = logLike[enc] + InfoOf(Encoding(enc)).guessLogPrior;
    groupScore[leader[enc]] = std::max(groupScore[leader[enc]], s);
  }

  double best = -std::numeric_limits<double>::infinity();
  for (int enc = 0; enc < kWindowSourceCount; ++enc) {
    if (leader[enc] == enc) best = std::max(best, groupScore[enc]);
  }
  double total = 0.0;
  std::array<double, kWindowSourceCount> weight{};
  for (int enc = 0; enc < kWindowSourceCount; ++enc) {
    if (leader[enc] != enc) continue;
    weight[enc] = std::exp(kTemper * (groupScore[enc] - best));
    total += weight[enc];
  }
  for (int enc = 0; enc < kWindowSourceCount; ++enc) {
    result.probability[enc] = weight[leader[enc]] / total;
  }

  std::stable_sort(result.ranking.begin(), result.ranking.end(), [&](Encoding a, Encoding b) {
    return result.probability[a] > result.probability[b];
  });
  const Encoding guess = result.ranking[0];
  result.encoding = guess;
  result.confidence = result.probability[guess];
  result.letters = letters[guess];
  for (int enc = 0; enc < kWindowSourceCount; ++enc) {
    if (leader[enc] == leader[guess]) result.sameReading |= Byte(1U << enc);
  }
  // When every code reads the input alike there is nothing to get wrong.
  const bool plausible = (MeanCostOfTheRest(bytes, maps[guess]) <= kWorstPlausibleCost &&
                          -result.score[guess] <= kWorstPlausibleCostWithGaps) ||
                         result.sameReading == (1U << kWindowSourceCount) - 1;
  result.status =
      result.confidence >= kSureConfidence && plausible ? DetectStatus::Ok : DetectStatus::Unsure;
  return result;
}

std::string_view DetectStatusName(DetectStatus status) {
  switch (status) {
    case DetectStatus::Ok:
      return "ok";
    case DetectStatus::Unsure:
      return "unsure";
    case DetectStatus::Empty:
      return "empty";
    case DetectStatus::Utf8:
      return "utf8";
    case DetectStatus::Binary:
      return "binary";
  }
  return {};
}

}  // namespace vemor
