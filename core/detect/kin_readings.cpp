#include "core/detect/kin_readings.h"

#include <algorithm>
#include <cstdint>
#include <limits>

#include "core/encoding/characters.h"

namespace vemor::guess {
namespace {

#include "alphabet_letters.inc"

static_assert(kAlphabetCount == kAlphabets);

// What stands before a letter, as the table of letters counts it: the start of a word, an
// apostrophe within a word, anything (the first letter of bytes, which may start inside a
// word), or a letter (its row is kFirstLetterRow plus its index).
constexpr int kWordStart = 0;
constexpr int kAfterApostrophe = 1;
constexpr int kAfterAnything = 2;
constexpr int kFirstLetterRow = 3;
static_assert(kLetterRows == kFirstLetterRow + kAlphabetLetters);

// A byte's kind in a reading: a Cyrillic letter's index in the table (а..я, U+0450..U+045F,
// ґ), small and capital alike, or one of these.
constexpr std::uint8_t kLatinI = kAlphabetLetters;  // a Latin «i», which may stand for «і»
constexpr std::uint8_t kApostrophe = kAlphabetLetters + 1;
constexpr std::uint8_t kNotLetter = kAlphabetLetters + 2;
constexpr std::uint8_t kHole = kAlphabetLetters + 3;  // no character
constexpr std::uint8_t kSmallI = 0x456 - 0x430;       // «і»

// What a reading costs in its KinBytes where it reads no letter, and the other code of the
// pair reads one (nats): a sign or a frame apart from letters; one before a letter («20°С»);
// one after a letter, glued to the end of a word, as signs but punctuation seldom are; one
// inside a word, as no sign is in text; and a byte the code has no character for, which no
// text written in it has.
constexpr double kSignNats = 3.0;
constexpr double kSignBeforeWordNats = 4.0;
constexpr double kSignAfterWordNats = 7.0;
constexpr double kSignInWordNats = 10.0;
// A capital after a small letter within a word («пЈс» for GOST-SEV's «пёс»): as rare.
constexpr double kCapitalInWordNats = 10.0;
constexpr double kHoleNats = 16.0;

// A pair whose better reading stands further behind the best than this (nats, tempered as
// the guess weighs differences) is not the guess, however its letters read.
constexpr double kReachNats = 10.0;

std::uint8_t LetterIndex(char32_t c) {
  if (c >= 0x400 && c < 0x410) c += 0x50;
  if (c >= 0x410 && c < 0x430) c += 0x20;
  if (c == 0x490) c = 0x491;
  if (c >= 0x430 && c < 0x460) return static_cast<std::uint8_t>(c - 0x430);
  return c == 0x491 ? kAlphabetLetters - 1 : kNotLetter;
}

// A Cyrillic letter beyond the Russian 33.
bool IsOwnLetter(char32_t c) {
  const bool russian = (c >= 0x410 && c < 0x450) || c == U'Ё' || c == U'ё';
  return LetterIndex(c) != kNotLetter && !russian;
}

// A byte's kind in a reading, and whether it reads as a capital letter.
struct Kinds {
  std::array<std::uint8_t, 256> kind{};
  std::array<bool, 256> capital{};
};

bool IsCapital(char32_t c) {
  return (c >= 0x400 && c < 0x430) || c == 0x490 || (c >= U'A' && c <= U'Z');
}

Kinds MakeKinds(Encoding encoding) {
  const CharTable& chars = CharsOf(encoding);
  Kinds kinds{};
  for (int b = 0; b < 256; ++b) {
    const char32_t c = chars[b];
    kinds.capital[b] = c != kNoChar && IsCapital(c);
    std::uint8_t kind = LetterIndex(c);
    if (c == U'i' || c == U'I') kind = kLatinI;
    if (c == U'\'' || c == U'’' || c == U'ʼ') kind = kApostrophe;
    if (c == kNoChar) kind = kHole;
    kinds.kind[b] = kind;
  }
  return kinds;
}

struct PairTables {
  std::array<bool, 256> kin{};
  std::array<Kinds, 2> kinds{};       // of the common code's reading, then the rare one's
  std::array<bool, 256> otherwise{};  // read as two different characters, not KinBytes
  // The KinBytes in order: a block holds none of them mostly, and is looked at no further.
  std::array<std::uint8_t, 256> telling{};
  int tellingCount = 0;
};

const PairTables& TablesOf(int pair) {
  static const auto tables = [] {
    std::array<PairTables, kKinPairCount> all{};
    for (int p = 0; p < kKinPairCount; ++p) {
      const CharTable& a = CharsOf(kKinPairs[p].common);
      const CharTable& b = CharsOf(kKinPairs[p].rare);
      for (int x = 0; x < 256; ++x) {
        all[p].kin[x] = a[x] != b[x] && (IsOwnLetter(a[x]) || IsOwnLetter(b[x]));
        all[p].otherwise[x] = a[x] != b[x] && !all[p].kin[x] && a[x] != kNoChar && b[x] != kNoChar;
      }
      all[p].kinds = {MakeKinds(kKinPairs[p].common), MakeKinds(kKinPairs[p].rare)};
      // Bytes the two read otherwise that are no KinBytes are priced by byte counts
      // (otherBytes): to the letters they are no letter in either reading, so that a letter
      // there (GOST-SEV's «Ё» at 0x98, a control code in ISO-8859-5) is not priced twice.
      for (int x = 0; x < 256; ++x) {
        if (!all[p].otherwise[x]) continue;
        for (Kinds& side : all[p].kinds) {
          side.kind[x] = kNotLetter;
          side.capital[x] = false;
        }
      }
      for (int x = 0; x < 256; ++x) {
        if (all[p].kin[x]) {
          all[p].telling[all[p].tellingCount++] = static_cast<std::uint8_t>(x);
        }
      }
    }
    return all;
  }();
  return tables.at(pair);
}

// The costs (in the table's units) of a reading's letters in every alphabet, and of what it
// reads in the KinBytes that is no letter.
std::array<double, kAlphabets> LetterCosts(std::string_view bytes, const Kinds& kinds,
                                           const std::array<bool, 256>& kin) {
  std::array<std::uint64_t, kAlphabets> units{};
  double signs = 0.0;
  const auto kindAt = [&](std::size_t i) {
    return i < bytes.size() ? kinds.kind[static_cast<std::uint8_t>(bytes[i])] : kNotLetter;
  };
  int before = kAfterAnything;
  bool smallBefore = false;  // the letter before is a small one
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const auto byte = static_cast<std::uint8_t>(bytes[i]);
    std::uint8_t kind = kinds.kind[byte];
    const bool nextLetter = kindAt(i + 1) < kAlphabetLetters;
    // A Latin «i» amid Cyrillic letters is the «і» that a code without it (866) could not write.
    if (kind == kLatinI && (before >= kFirstLetterRow || nextLetter)) kind = kSmallI;
    if (kind < kAlphabetLetters) {
      for (int a = 0; a < kAlphabets; ++a) {
        units[a] += kAlphabetLetterCost[(a * kLetterRows + before) * kAlphabetLetters + kind];
      }
      if (smallBefore && kinds.capital[byte]) signs += kCapitalInWordNats;
      smallBefore = !kinds.capital[byte];
      before = kFirstLetterRow + kind;
      continue;
    }
    smallBefore = false;
    if (kin[byte]) {
      const bool afterLetter = before >= kFirstLetterRow;
      signs += kind == kHole               ? kHoleNats
               : afterLetter && nextLetter ? kSignInWordNats
               : afterLetter               ? kSignAfterWordNats
               : nextLetter                ? kSignBeforeWordNats
                                           : kSignNats;
    }
    before = kind == kApostrophe && before >= kFirstLetterRow && nextLetter ? kAfterApostrophe
                                                                            : kWordStart;
  }
  std::array<double, kAlphabets> nats{};
  for (int a = 0; a < kAlphabets; ++a) {
    nats[a] = static_cast<double>(units[a]) / kAlphabetCostScale + signs;
  }
  return nats;
}

}  // namespace

EncodingMask WithKin(EncodingMask readings) {
  for (const KinPair& pair : kKinPairs) {
    const EncodingMask both = Bit(pair.common) | Bit(pair.rare);
    if ((readings & both) != 0) readings |= both;
  }
  return readings;
}

const std::array<bool, 256>& KinBytes(int pair) { return TablesOf(pair).kin; }

bool HasKinBytes(const Histogram& histogram, int pair) {
  const PairTables& tables = TablesOf(pair);
  for (int i = 0; i < tables.tellingCount; ++i) {
    if (histogram[tables.telling[i]] != 0) return true;
  }
  return false;
}

void KinEvidence::Add(const KinEvidence& more) {
  for (int side = 0; side < 2; ++side) {
    for (int a = 0; a < kAlphabets; ++a) letters[side][a] += more.letters[side][a];
  }
  otherBytes += more.otherBytes;
  seen = seen || more.seen;
}

double KinEvidence::RareAdvantage(int pair) const {
  const KinPair& codes = kKinPairs[pair];
  const double common =
      *std::min_element(letters[0].begin(), letters[0].end()) - InfoOf(codes.common).guessLogPrior;
  const double rare = *std::min_element(letters[1].begin(), letters[1].end()) + otherBytes -
                      InfoOf(codes.rare).guessLogPrior;
  return common - rare;
}

KinEvidence JudgeKin(std::string_view bytes, const Histogram& histogram, int pair) {
  KinEvidence evidence;
  const PairTables& tables = TablesOf(pair);
  for (int i = 0; i < tables.tellingCount && !evidence.seen; ++i) {
    evidence.seen = histogram[tables.telling[i]] != 0;
  }
  if (!evidence.seen) return evidence;
  for (int side = 0; side < 2; ++side) {
    evidence.letters[side] = LetterCosts(bytes, tables.kinds[side], tables.kin);
  }
  Histogram otherwise{};
  for (int b = 0; b < 256; ++b) otherwise[b] = tables.otherwise[b] ? histogram[b] : 0;
  const std::array<double, kOneByteCount> cost = UnigramCosts(otherwise);
  evidence.otherBytes = cost[kKinPairs[pair].rare] - cost[kKinPairs[pair].common];
  return evidence;
}

bool KinInReach(const Scores& scores, int pair) {
  const EncodingMask both = Bit(kKinPairs[pair].common) | Bit(kKinPairs[pair].rare);
  return (CloseReadings(scores.cost, scores.possible, kReachNats) & both) != 0;
}

void JudgeKinReadings(std::string_view bytes, const Histogram& histogram, Scores& scores) {
  for (int pair = 0; pair < kKinPairCount; ++pair) {
    if (!KinInReach(scores, pair)) continue;
    const KinEvidence evidence = JudgeKin(bytes, histogram, pair);
    scores.kinSeen[pair] = evidence.seen;
    scores.rareAdvantage[pair] = evidence.RareAdvantage(pair);
  }
}

}  // namespace vemor::guess
