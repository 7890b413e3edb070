// Codes that read the Russian letters alike and differ in the letters of other Cyrillic
// alphabets: ISO-8859-5 and GOST-SEV, code page 866 and CP1125, KOI8-R and KOI8-U. Where
// such two read a text alike, the commoner is named; where they read it otherwise, and only
// in letters of another alphabet (Ukrainian «і ї є ґ», Belarusian «ў», Serbian and
// Macedonian «ј љ њ»), those letters choose between them, not the guess's letter model,
// which knows Russian only and reads them all as rare signs. Not for use outside core/detect.
#pragma once

#include <algorithm>
#include <array>
#include <string_view>

#include "core/detect/scoring.h"
#include "core/encoding/encodings.h"

namespace vemor::guess {

// The first code of a pair is the commoner one (the priors rank it so).
struct KinPair {
  Encoding common;
  Encoding rare;
};
inline constexpr std::array<KinPair, kKinPairCount> kKinPairs = {{
    {encIso88595, encGostSev},
    {encAscii866, encCp1125},
    {encKoi8R, encKoi8U},
}};
// The commoner code of a pair ranks before the rare one and has the higher prior; both are
// Cyrillic one-byte codes.
static_assert(std::ranges::all_of(kKinPairs, [](const KinPair& pair) {
  const EncodingInfo& common = InfoOf(pair.common);
  const EncodingInfo& rare = InfoOf(pair.rare);
  return common.guessRank < rare.guessRank && common.guessLogPrior > rare.guessLogPrior &&
         common.form == EncodingForm::OneByte && rare.form == EncodingForm::OneByte &&
         !common.latin && !rare.latin;
}));

// The alphabets whose letters tell the codes of a pair apart: Russian, Ukrainian,
// Belarusian, Serbian and Macedonian.
inline constexpr int kAlphabets = 5;

// A mask of readings with the kin of each: what the model tells apart of them is not what
// they differ in, so neither is more likely than the other by its costs.
EncodingMask WithKin(EncodingMask readings);

// Bytes that the two codes of a pair read differently, one of them as a Cyrillic letter
// beyond the Russian 33.
const std::array<bool, 256>& KinBytes(int pair);

// Whether bytes with these counts hold any of a pair's KinBytes.
bool HasKinBytes(const Histogram& histogram, int pair);

// What tells the two codes of a pair apart, added up over the bytes judged.
struct KinEvidence {
  // For each reading (the common code's, then the rare one's), the cost (nats) of its
  // Cyrillic letters in each alphabet, each letter after the kind of letter before it, and of
  // what stands in its KinBytes where it reads no letter (a sign inside a word costs much).
  std::array<std::array<double, kAlphabets>, 2> letters{};
  // How much more the rare reading costs (nats, by byte counts) in the bytes the two read
  // differently that are no KinBytes (GOST-SEV's colon, which ISO-8859-5 reads as a colon).
  double otherBytes = 0.0;
  bool seen = false;  // some of the bytes judged are KinBytes

  void Add(const KinEvidence& more);
  // How much better (nats) the rare code reads the text than the common one, priors
  // included: the rare one is chosen only when this is above zero.
  double RareAdvantage(int pair) const;
};

// The evidence of bytes (a snippet, or a block of a file) for a pair, whose counts are given.
KinEvidence JudgeKin(std::string_view bytes, const Histogram& histogram, int pair);

// Whether a pair's readings may be the guess over scores of readings: one of them comes
// within reach of the best (the letters are not looked at otherwise).
bool KinInReach(const Scores& scores, int pair);

// The evidence of the bytes scored, for every pair in reach, put into the scores.
void JudgeKinReadings(std::string_view bytes, const Histogram& histogram, Scores& scores);

}  // namespace vemor::guess
