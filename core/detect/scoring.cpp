#include "core/detect/scoring.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <optional>
#include <string_view>
#include <vector>

#include "core/detect/kin_readings.h"
#include "core/encoding/characters.h"
#include "core/encoding/cp1251.h"
#include "core/encoding/utf8.h"

namespace vemor::guess {
namespace {

#include "detect_model.inc"

constexpr double kInfinity = std::numeric_limits<double>::infinity();

#include "letter_trigrams.inc"

// A table of triples with nothing for an edge after an edge, which the chains below step
// over.
template <int kCount, std::size_t kSize>
constexpr std::array<std::int8_t, kSize> RunsFree(const std::array<std::int8_t, kSize>& excess) {
  std::array<std::int8_t, kSize> table = excess;
  constexpr int kEdge = kCount - 1;
  for (int a = 0; a < kCount; ++a) table[(a * kCount + kEdge) * kCount + kEdge] = 0;
  return table;
}
constexpr auto kCyrillicExcess = RunsFree<kTrigramSymbols>(kTrigramExcess);
constexpr auto kLatinExcess = RunsFree<kLatinTrigramSymbols>(kLatinTrigramExcess);

// Words of letters by triples, of Russian and of English words alike: each alphabet reads
// the other's letters and anything else as the edge of a word, and a run of edges as one.
template <int kCount, const auto& kExcess>
struct TrigramChain {
  static constexpr int kEdge = kCount - 1;

  // The symbol of each model symbol: small and capital letters alike, «ё» as «е».
  static constexpr std::array<std::uint8_t, kDetectSymbols> SymbolsFrom(int firstSmall,
                                                                        int firstCap) {
    std::array<std::uint8_t, kDetectSymbols> table{};
    for (int sym = 0; sym < kDetectSymbols; ++sym) {
      int letter = kEdge;
      if (sym >= firstSmall && sym < firstSmall + kEdge) letter = sym - firstSmall;
      if (sym >= firstCap && sym < firstCap + kEdge) letter = sym - firstCap;
      table[sym] = static_cast<std::uint8_t>(letter);
    }
    return table;
  }

  // The row of the two symbols before in the table, and the last of them. An edge after an
  // edge costs nothing and keeps the row, with no branch: the hot loop of every reading
  // steps through this.
  int row = (kEdge * kCount + kEdge) * kCount;
  int last = kEdge;

  int Add(int sym) {
    const int at = row + sym;
    const int keep = -static_cast<int>((sym == kEdge) & (last == kEdge));  // all ones or none
    row = (row & keep) | ((last * kCount + sym) * kCount & ~keep);
    last = sym;
    return kExcess[at];
  }
  int End() const { return last != kEdge ? kExcess[row + kEdge] : 0; }
};

using CyrillicChain = TrigramChain<kTrigramSymbols, kCyrillicExcess>;
using LatinChain = TrigramChain<kLatinTrigramSymbols, kLatinExcess>;
constexpr auto kCyrillicTriple = CyrillicChain::SymbolsFrom(kSymCyrSmall, kSymCyrCap);
constexpr auto kLatinTriple = LatinChain::SymbolsFrom(kSymLatSmall, kSymLatCap);

struct LetterTriples {
  CyrillicChain cyrillic;
  LatinChain latin;
  int units = 0;

  void Add(unsigned sym) {
    units += cyrillic.Add(kCyrillicTriple[sym]) + latin.Add(kLatinTriple[sym]);
  }
  double Nats() const {
    return kTriplesWeight * (units + cyrillic.End() + latin.End()) / kTrigramScale;
  }
};

#include "word_shapes.inc"

// The shape of each word (the case of its letters, one letter or more) after what stands
// before it, as the words end: a one-letter capital after a word in small letters is where
// another code has a dash.
struct WordShapes {
  unsigned state = kShapeStartState;
  int units = 0;

  void Add(unsigned sym) {
    const ShapeStep step = kShapeStep[state * kShapeKinds + kShapeKindOf[sym]];
    units += step.cost;
    state = step.next;
  }
  double Nats() const { return kShapesWeight * (units + kShapeEndCost[state]) / kShapeScale; }
};

#include "known_words.inc"

// Words read as wholes, Russian and English apart: a word of the texts counted saves what
// the letters' model misses of its likelihood («шт.», which Iskra-1030 reads as «ин.»; «ГБ»,
// which KOI8-R reads as «ца»). A word that the start or the end of the bytes may cut is not
// looked at.
class KnownWords {
 public:
  void Add(unsigned sym) {
    const unsigned letter = kLetterOf[sym];
    const unsigned alphabet = letter >> 5;  // 0 Cyrillic, 1 Latin, 7 no letter
    if (alphabet != alphabet_) {
      if (length_ != 0) End();  // a word ends where its alphabet does
      alphabet_ = alphabet;
    }
    if (alphabet > 1) {
      // What comes before the first space may be the end of a word the start cuts, however
      // a reading splits it.
      cut_ = cut_ && sym != kSymSpace && sym != kSymLineEnd;
      return;
    }
    key_ = key_ << 5 | (letter & 31);
    ++length_;
  }
  double Nats() const { return kWordsWeight * units_ / kKnownWordScale; }

 private:
  static constexpr std::uint8_t kNotLetter = 0xFF;

  // Each symbol's letter, small and capital alike, «ё» as «е»: Cyrillic 0..31, Latin 32..57.
  static constexpr std::array<std::uint8_t, kDetectSymbols> kLetterOf = [] {
    std::array<std::uint8_t, kDetectSymbols> table{};
    for (int sym = 0; sym < kDetectSymbols; ++sym) {
      int letter = kNotLetter;
      if (sym >= kSymCyrSmall && sym < kSymCyrSmall + 32) letter = sym - kSymCyrSmall;
      if (sym >= kSymCyrCap && sym < kSymCyrCap + 32) letter = sym - kSymCyrCap;
      if (sym >= kSymLatSmall && sym < kSymLatSmall + 26) letter = 32 + sym - kSymLatSmall;
      if (sym >= kSymLatCap && sym < kSymLatCap + 26) letter = 32 + sym - kSymLatCap;
      table[sym] = static_cast<std::uint8_t>(letter);
    }
    return table;
  }();

  // The word just read: its letters' places in its alphabet, packed five bits each, are its
  // key in the table of the alphabet.
  void End() {
    if (!cut_ && length_ >= 2 && length_ <= kKnownWordMaxLetters) {
      units_ += alphabet_ == 1 ? Look(kLatinWordKeys, kLatinWordUnits)
                               : Look(kCyrillicWordKeys, kCyrillicWordUnits);
    }
    key_ = 0;
    length_ = 0;
  }
  template <typename Keys, typename Units>
  int Look(const Keys& keys, const Units& units) const {
    const auto fingerprint = static_cast<std::uint32_t>((key_ * kKnownWordMix) >> 32) | 1U;
    for (std::uint32_t slot = fingerprint;; ++slot) {
      slot &= kKnownWordSlots - 1;
      if (keys[slot] == fingerprint) return -static_cast<int>(units[slot]);
      if (keys[slot] == 0) return 0;
    }
  }

  std::uint64_t key_ = 0;
  int length_ = 0;
  unsigned alphabet_ = 7;  // of the symbol before
  bool cut_ = true;        // no space yet: the start may cut what has been read
  int units_ = 0;
};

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
// The one code that has them (its row says latinLookAlikes): Iskra-1030.
constexpr Encoding kLookAlikeCode = [] {
  for (const EncodingInfo& info : kEncodings) {
    if (info.latinLookAlikes) return info.id;
  }
  return encUtf8;
}();
static_assert(std::popcount(EncodingsWhere([](const EncodingInfo& info) {
                return info.latinLookAlikes;
              })) == 1 &&
                  InfoOf(kLookAlikeCode).form == EncodingForm::OneByte,
              "the model knows the look-alikes of one one-byte code");

#include "latin_letters.inc"

// A letter of the Latin or Cyrillic alphabets, with marks or not.
bool IsLetterChar(char32_t c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
         (c >= 0xC0 && c <= 0x24F && c != 0xD7 && c != 0xF7) || (c >= 0x400 && c <= 0x4FF);
}

// A Latin letter with a mark: its place among kMarkedLetter, and whether it is the capital.
struct MarkedLetter {
  int index = -1;  // -1: no such letter
  bool capital = false;
};
MarkedLetter MarkedLetterOf(char32_t c) {
  for (int i = 0; i < kMarkedLetters; ++i) {
    if (kMarkedLetter[i] == c) return {i, false};
    if (kMarkedCapital[i] == c && c != 0) return {i, true};
  }
  return {};
}

// The ASCII signs, each a symbol of its own from kSymFirstSign on, in byte order.
Byte SignSymbol(char32_t c) {
  Byte sym = kSymFirstSign;
  for (char32_t s = 0x21; s < 0x7F; ++s) {
    const bool alnum = (s >= '0' && s <= '9') || (s >= 'A' && s <= 'Z') || (s >= 'a' && s <= 'z');
    if (alnum) continue;
    if (s == c) return sym;
    ++sym;
  }
  return kSymOdd;
}

Byte ClassifyOne(char32_t c) {
  if (c == kNoChar) return kSymBad;
  if (c == U'ё') return kSymCyrSmall + 5;
  if (c == U'Ё') return kSymCyrCap + 5;
  if (c >= 0x430 && c <= 0x44F) return static_cast<Byte>(kSymCyrSmall + (c - 0x430));
  if (c >= 0x410 && c <= 0x42F) return static_cast<Byte>(kSymCyrCap + (c - 0x410));
  if (c >= 'a' && c <= 'z') return static_cast<Byte>(kSymLatSmall + (c - 'a'));
  if (c >= 'A' && c <= 'Z') return static_cast<Byte>(kSymLatCap + (c - 'A'));
  if (c == ' ' || c == '\t') return kSymSpace;  // a no-break space is rare in plain text
  if (c == '\n' || c == '\r' || c == '\f' || c == '\v') return kSymLineEnd;
  if (c >= '0' && c <= '9') return kSymDigit;
  // Typographic signs have symbols of their own: where they stand tells the codes whose
  // capitals other codes read as them apart.
  switch (c) {
    case 0x2010:
      return SignSymbol('-');
    case 0x2013:
    case 0x2014:
      return kSymDash;
    case 0x201E:
    case 0x201C:
    case 0x201D:
    case 0x2018:
    case 0x2019:
    case 0x201A:
      return kSymQuote;
    case 0xAB:
    case 0xBB:
      return kSymGuillemet;
    case 0x2026:
      return kSymEllipsis;
    case 0x2116:
    case 0xA9:
    case 0xB0:
    case 0xA7:
      return kSymSign;
    default:
      break;
  }
  if (c > 0x20 && c < 0x7F) return SignSymbol(c);
  if (c >= 0x2500 && c <= 0x25A0) return kSymBox;           // frames, shades and blocks
  if (c < 0x20 || (c >= 0x7F && c < 0xA0)) return kSymBad;  // control codes of no text
  return kSymOdd;
}

// The symbol of a character: looked up below U+2600 (every character the model tells apart
// is), which the readings of a line call for each character.
Byte Classify(char32_t c) {
  constexpr char32_t kTableEnd = 0x2600;
  static const auto table = [] {
    std::array<Byte, kTableEnd> symbols{};
    for (char32_t x = 0; x < kTableEnd; ++x) symbols[x] = ClassifyOne(x);
    return symbols;
  }();
  return c < kTableEnd ? table[c] : ClassifyOne(c);
}

std::array<SymbolMap, kOneByteCount> MakeSymbolMaps() {
  std::array<SymbolMap, kOneByteCount> maps{};
  for (int enc = 0; enc < kOneByteCount; ++enc) {
    // Each byte as the code has it: the recoding reads it so.
    const CharTable& chars = CharsOf(Encoding(enc));
    for (int b = 0; b < 256; ++b) {
      Byte sym = Classify(chars[b]);
      // A Latin code's letter with a mark reads as the plain letter it is built on; what the
      // mark costs is priced apart (MarkNats).
      if (IsLatin(Encoding(enc))) {
        const MarkedLetter marked = MarkedLetterOf(chars[b]);
        if (marked.index >= 0) {
          sym = static_cast<Byte>((marked.capital ? kSymLatCap : kSymLatSmall) +
                                  kMarkedBase[marked.index]);
        }
      }
      // Iskra-1030 reads its Latin look-alikes as the Cyrillic capitals they stand for;
      // KOI-7 has capitals only, so its letters are scored without case.
      if (InfoOf(Encoding(enc)).latinLookAlikes) {
        for (auto [latin, letter] : kIskraLookAlikes) {
          if (chars[b] == char32_t(latin)) sym = Byte(kSymCyrCap + letter);
        }
      }
      if (InfoOf(Encoding(enc)).caseless && sym >= kSymCyrCap && sym < kSymLatSmall) {
        sym -= kSymCyrCap;
      }
      maps[enc][b] = sym;
    }
  }
  return maps;
}

double PairCost(unsigned prev, unsigned cur) {
  return kPairCost[prev * kDetectSymbols + cur] / double{kDetectCostScale};
}

// Cost of each symbol alone, from the pair model: the symbols' frequencies are those the
// pair model settles to over a long text.
std::array<double, kDetectSymbols> MakeUnigramCosts() {
  // The odds of each pair, and of each row, are the same every round: worked out once,
  // as a program that reads a small file spends most of its start here otherwise.
  std::vector<double> odds(std::size_t{kDetectSymbols} * kDetectSymbols);
  std::array<double, kDetectSymbols> rowTotal{};
  for (int a = 0; a < kDetectSymbols; ++a) {
    for (int b = 0; b < kDetectSymbols; ++b) {
      odds[a * kDetectSymbols + b] = std::exp(-PairCost(a, b));
      rowTotal[a] += odds[a * kDetectSymbols + b];
    }
  }
  std::array<double, kDetectSymbols> p{};
  p.fill(1.0 / kDetectSymbols);
  for (int round = 0; round < 40; ++round) {
    std::array<double, kDetectSymbols> next{};
    for (int a = 0; a < kDetectSymbols; ++a) {
      for (int b = 0; b < kDetectSymbols; ++b) {
        next[b] += p[a] * odds[a * kDetectSymbols + b] / rowTotal[a];
      }
    }
    p = next;
  }
  std::array<double, kDetectSymbols> cost{};
  for (int s = 0; s < kDetectSymbols; ++s) cost[s] = -std::log(std::max(p[s], 1e-9));
  // A byte without an equivalent costs what it costs in the pair model.
  cost[kSymBad] = PairCost(kSymSpace, kSymBad);
  return cost;
}

const std::array<double, kDetectSymbols>& UnigramCost() {
  static const auto cost = MakeUnigramCosts();
  return cost;
}

// A character of the "other" symbol costs more in a UTF reading than in a one-byte one:
// the symbol stands for a few dozen characters of a code page, but for tens of thousands
// in Unicode, each the less likely; characters of scripts far from Russian and English
// (past the signs and symbols) the less, and those of the private use areas, which only a
// font of its own shows, the least.
std::uint64_t RareUnicodeUnits(char32_t c) {
  if (c < 0x800 || (c >= 0x2000 && c < 0x2300) || (c >= 0x2500 && c < 0x2700)) {
    return std::uint64_t{4} * kDetectCostScale;
  }
  if ((c >= 0xE000 && c < 0xF900) || c >= 0xF0000) return std::uint64_t{20} * kDetectCostScale;
  return std::uint64_t{12} * kDetectCostScale;
}

// The model reads «ё» as the «е» it is mostly written as: «ё» and «Ё» cost the share of
// «е» that «ё» has, one in 70 in the model's Russian texts. That tells only where another
// code has another letter at the byte: windows-1251's «Это» reads as «Ёто» in MacCyrillic.
std::uint64_t YoUnits(char32_t c) {
  static const auto kUnits =
      static_cast<std::uint64_t>(std::lround(std::log(70.0) * kDetectCostScale));
  return c == U'ё' || c == U'Ё' ? kUnits : 0;
}

// Costs of guess_tuning.h in the model's units (each figure is a whole number of them):
// a no-break space in a UTF reading, and a sign that draws a line (DrawsLines).
constexpr std::uint64_t UnitsOf(double nats) {
  return static_cast<std::uint64_t>(nats * kDetectCostScale);
}
constexpr std::uint64_t kNoBreakSpaceUnits = UnitsOf(kNoBreakSpaceNats);
constexpr std::uint64_t kFrameLineUnits = UnitsOf(kFrameLineNats);
constexpr bool DrawsLines(unsigned sym) {
  return sym == kSymBox || (sym >= kSymFirstSign && sym < kSymSign);
}

// The symbols weighed with both neighbours, laid out for a lookup a symbol: the cost of the
// class after one beyond the pair's, at its block plus the offset of the class before it.
// Symbols weighed by the pair alone have a block of zeros, and so does the class before the
// first symbol, which nothing shows.
constexpr int kClassesBefore = kContextClasses + 1;       // and "none"
constexpr int kBlock = kClassesBefore * kContextClasses;  // costs a block
constexpr int kGroups = static_cast<int>(kContextCost.size()) / kContextClasses / kContextClasses;
constexpr std::size_t kContextTableSize = std::size_t{kGroups + 1} * kBlock;

struct ContextTable {
  std::array<std::uint16_t, kDetectSymbols> block{};  // of the symbol in the middle
  std::array<std::int8_t, kContextTableSize> cost{};
};

constexpr ContextTable MakeContextTable() {
  ContextTable table{};
  for (int sym = 0; sym < kDetectSymbols; ++sym) {
    const int group = kContextGroupOf[sym] == kNoContext ? kGroups : kContextGroupOf[sym];
    table.block[sym] = static_cast<std::uint16_t>(group * kBlock);
  }
  for (int group = 0; group < kGroups; ++group) {
    for (int before = 0; before < kContextClasses; ++before) {
      for (int after = 0; after < kContextClasses; ++after) {
        table.cost[group * kBlock + before * kContextClasses + after] =
            kContextCost[(group * kContextClasses + before) * kContextClasses + after];
      }
    }
  }
  return table;
}
constexpr ContextTable kContext = MakeContextTable();

// A symbol with what the context costs need of it: its class as a neighbour (bits 0..7),
// its own block of costs (8..23), and the offset of its class as the one before (24..31).
constexpr std::uint32_t ContextStep(unsigned sym) {
  return kContextClassOf[sym] | std::uint32_t{kContext.block[sym]} << 8 |
         std::uint32_t(kContextClassOf[sym] * kContextClasses) << 24;
}

// Steps through the symbols of a reading, adding up what their context costs beyond pairs.
struct ContextChain {
  unsigned block = kGroups * kBlock;                    // of the last symbol
  unsigned before = kContextClasses * kContextClasses;  // offset of the class before it
  unsigned last = kContextClasses * kContextClasses;    // the same of its own class
  std::int64_t units = 0;

  void Step(std::uint32_t step) {
    units += kContext.cost[block + before + (step & 0xFF)];
    before = last;
    last = step >> 24;
    block = (step >> 8) & 0xFFFF;
  }
  void Add(unsigned sym) { Step(ContextStep(sym)); }
};

// Per symbol, the cost of reading a character after the one before; UTF readings step
// character by character through this.
struct CharChain {
  // The bytes of a guess may start anywhere in a text; the repair's lines start lines.
  unsigned row = kStartRow;
  std::uint64_t units = 0;
  ContextChain context;
  std::size_t letters = 0;
  // A reading of the guess: letters also by triples, «ё» by its share of «е».
  bool guessing = true;
  LetterTriples triples;
  WordShapes shapes;
  KnownWords words;
  char32_t previous = 0;
  int repeats = 0;  // of the previous character, before it

  void Add(char32_t c) {
    // A no-break space in Unicode text can be nothing else: typeset text has many. (A byte
    // that a code page reads as one stays a rare sign: in text of another code it is mostly
    // a letter.)
    const bool noBreakSpace = guessing && c == 0xA0;
    const Byte sym = noBreakSpace ? kSymSpace : Classify(c);
    repeats = c == previous ? repeats + 1 : 0;
    previous = c;
    const bool line = guessing && repeats >= 2 && DrawsLines(sym);
    units += line ? kFrameLineUnits : kPairCost[row * kDetectSymbols + sym];
    units += sym == kSymOdd ? RareUnicodeUnits(c) : 0;
    context.Add(sym);
    letters += IsLetterSymbol(sym);
    if (guessing) {
      triples.Add(sym);
      shapes.Add(sym);
      words.Add(sym);
      units += YoUnits(c) + (noBreakSpace ? kNoBreakSpaceUnits : 0);
    }
    row = sym;
  }
  double Nats() const {
    const double pairs =
        static_cast<double>(static_cast<std::int64_t>(units) + context.units) / kDetectCostScale;
    return guessing ? pairs + triples.Nats() + shapes.Nats() + words.Nats() : pairs;
  }
};

// The letter each byte 0x80..0xBF stands for after the lead byte 0xD0 or 0xD1 of a
// two-byte Cyrillic character (а..п and А..Я after 0xD0, р..я after 0xD1).
std::array<Byte, 64> MakeContinuationLetters() {
  std::array<Byte, 64> sym{};
  for (int b = 0x80; b < 0xC0; ++b) {
    const char32_t c = b < 0x90 ? 0x440 + (b - 0x80) : 0x400 + (b - 0x80);
    sym[b - 0x80] = Classify(c);
  }
  return sym;
}

}  // namespace

const SymbolMap& SymbolsOf(Encoding encoding) {
  static const auto maps = MakeSymbolMaps();
  return maps.at(encoding);
}

namespace {

// The context steps of every byte as a one-byte encoding reads it.
using StepMap = std::array<std::uint32_t, 256>;
const StepMap& StepsOf(Encoding encoding) {
  static const auto maps = [] {
    std::array<StepMap, kOneByteCount> table{};
    for (int enc = 0; enc < kOneByteCount; ++enc) {
      for (int b = 0; b < 256; ++b) table[enc][b] = ContextStep(SymbolsOf(Encoding(enc))[b]);
    }
    return table;
  }();
  return maps.at(encoding);
}

}  // namespace

namespace {

// The "other" symbol stands for every character of a code that has no symbol of its own:
// each of them costs the share of it, the more the code has.
std::uint64_t OtherUnits(Encoding encoding) {
  static const auto units = [] {
    std::array<std::uint64_t, kOneByteCount> table{};
    for (int enc = 0; enc < kOneByteCount; ++enc) {
      const SymbolMap& map = SymbolsOf(Encoding(enc));
      const auto others = std::count(map.begin(), map.end(), kSymOdd);
      table[enc] = static_cast<std::uint64_t>(
          std::lround(std::log(std::max<double>(others, 1)) * kDetectCostScale));
    }
    return table;
  }();
  return units.at(encoding);
}

// A byte below 0x80 that a code reads as a character it also has at another byte
// (kSecondPlaceNats).
constexpr std::uint64_t kSecondPlaceUnits = UnitsOf(kSecondPlaceNats);

// What a byte costs beyond its symbol's pair and context costs in each one-byte reading.
using ByteUnits = std::array<std::uint64_t, 256>;
const ByteUnits& ExtraUnitsOf(Encoding encoding) {
  static const auto tables = [] {
    std::array<ByteUnits, kOneByteCount> table{};
    for (int enc = 0; enc < kOneByteCount; ++enc) {
      const CharTable& chars = CharsOf(Encoding(enc));
      for (int b = 0; b < 256; ++b) {
        if (SymbolsOf(Encoding(enc))[b] == kSymOdd) table[enc][b] += OtherUnits(Encoding(enc));
        const bool secondPlace = b < 0x80 && chars[b] != char32_t(b) && chars[b] != kNoChar &&
                                 std::count(chars.begin(), chars.end(), chars[b]) > 1;
        if (secondPlace) table[enc][b] += kSecondPlaceUnits;
        table[enc][b] += YoUnits(chars[b]);
      }
    }
    return table;
  }();
  return tables.at(encoding);
}

}  // namespace

Byte SymbolOfChar(char32_t c) { return Classify(c); }

bool IsLetterSymbol(Byte sym) { return sym < kSymSpace; }

bool IsStrayControl(Byte b) {
  return b < 0x20 && b != '\t' && b != '\n' && b != '\v' && b != '\f' && b != '\r' && b != 0x1A &&
         b != 0x1B;
}

namespace {

// Iskra-1030's reading of its Latin capitals in a word with other Latin letters: the Latin
// capitals themselves, as an English word has them.
const SymbolMap& IskraLatinSymbols() {
  static const auto map = [] {
    SymbolMap latin = SymbolsOf(kLookAlikeCode);
    const CharTable& chars = CharsOf(kLookAlikeCode);
    for (int b = 0; b < 256; ++b) {
      if (chars[b] >= U'A' && chars[b] <= U'Z') latin[b] = Byte(kSymLatCap + (chars[b] - U'A'));
    }
    return latin;
  }();
  return map;
}

const StepMap& IskraLatinSteps() {
  static const auto steps = [] {
    StepMap table{};
    for (int b = 0; b < 256; ++b) table[b] = ContextStep(IskraLatinSymbols()[b]);
    return table;
  }();
  return steps;
}

// KOI-7 has one case of Cyrillic letters, which the map gives as small ones: each stands for
// the letter in either case, and costs what the two cost together after the symbol before.
const std::array<std::uint8_t, kPairCost.size()>& CaselessPairCost() {
  static const auto table = [] {
    std::array<std::uint8_t, kPairCost.size()> pairs = kPairCost;
    for (unsigned prev = 0; prev <= kStartRow; ++prev) {
      for (int letter = 0; letter < kSymCyrCap; ++letter) {
        const double small = PairCost(prev, letter);
        const double cap = PairCost(prev, kSymCyrCap + letter);
        const double both = -std::log(std::exp(-small) + std::exp(-cap));
        pairs[prev * kDetectSymbols + letter] =
            static_cast<std::uint8_t>(std::clamp(std::lround(both * kDetectCostScale), 0L, 255L));
      }
    }
    return pairs;
  }();
  return table;
}

// Iskra-1030's bytes as the words of its text go: 0 not a letter, 1 a letter, 2 a Latin
// letter without a Cyrillic look-alike, and a look-alike (a letter read either way) has
// kLookAlike too.
constexpr Byte kLetter = 1;
constexpr Byte kLatinOnly = 2;
constexpr Byte kLookAlike = 4;
const std::array<Byte, 256>& IskraLetterKinds() {
  static const auto kinds = [] {
    std::array<Byte, 256> table{};
    for (int b = 0; b < 256; ++b) {
      const Byte sym = SymbolsOf(kLookAlikeCode)[b];
      const bool latin = sym >= kSymLatSmall && sym < kSymLatCap + 26;
      table[b] = latin ? kLatinOnly : IsLetterSymbol(sym) ? kLetter : 0;
      if (IskraLatinSymbols()[b] != sym) table[b] = kLetter | kLookAlike;
    }
    return table;
  }();
  return kinds;
}

// The one-byte reading of bytes. With look-alikes (Iskra-1030), a word with a Latin letter
// that has no Cyrillic look-alike reads through the second map and steps, the rest through
// the first.
template <bool kLookAlikes>
ReadingCost ScoreOneByte(std::string_view bytes, const std::uint8_t* pairs,
                         const std::array<const SymbolMap*, 2>& maps,
                         const std::array<const StepMap*, 2>& steps, const ByteUnits& extra) {
  const auto& kind = IskraLetterKinds();
  std::size_t wordEnd = 0;  // of the last word with a look-alike
  int latinWord = 0;        // whether that word is a Latin one
  std::uint64_t units = 0;
  ContextChain context;
  LetterTriples triples;
  WordShapes shapes;
  KnownWords words;
  std::size_t letters = 0;
  unsigned row = kStartRow * kDetectSymbols;
  Byte previous = 0;
  int repeats = 0;  // of the previous byte, before it
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const auto c = static_cast<Byte>(bytes[i]);
    int latin = 0;
    if constexpr (kLookAlikes) {
      // Only look-alikes read otherwise in a Latin word; the word is looked at once.
      if (kind[c] & kLookAlike) {
        if (i >= wordEnd) {
          std::size_t start = i;
          while (start > 0 && kind[static_cast<Byte>(bytes[start - 1])] != 0) --start;
          latinWord = 1;
          for (wordEnd = start; wordEnd < bytes.size(); ++wordEnd) {
            const Byte k = kind[static_cast<Byte>(bytes[wordEnd])];
            if (k == 0) break;
            if (k == kLetter) latinWord = 0;  // a Cyrillic letter that has no look-alike
          }
        }
        latin = latinWord != 0;
      }
    }
    const unsigned sym = (*maps[latin])[c];
    repeats = c == previous ? repeats + 1 : 0;
    const bool frameLine = repeats >= 2 && DrawsLines(sym);
    units += frameLine ? kFrameLineUnits : pairs[row + sym];
    units += extra[c];
    context.Step((*steps[latin])[c]);
    letters += sym < kSymSpace;
    triples.Add(sym);
    shapes.Add(sym);
    words.Add(sym);
    row = sym * kDetectSymbols;
    previous = c;
  }
  const auto total = static_cast<std::int64_t>(units) + context.units;
  return {
      static_cast<double>(total) / kDetectCostScale + triples.Nats() + shapes.Nats() + words.Nats(),
      letters, true, false};
}

}  // namespace

ReadingCost OneByteCost(std::string_view bytes, Encoding encoding) {
  const SymbolMap& map = SymbolsOf(encoding);
  const StepMap& steps = StepsOf(encoding);
  const ByteUnits& extra = ExtraUnitsOf(encoding);
  const EncodingInfo& info = InfoOf(encoding);
  if (info.latinLookAlikes) {
    return ScoreOneByte<true>(bytes, kPairCost.data(), {&map, &IskraLatinSymbols()},
                              {&steps, &IskraLatinSteps()}, extra);
  }
  const std::uint8_t* pairs = info.caseless ? CaselessPairCost().data() : kPairCost.data();
  ReadingCost reading = ScoreOneByte<false>(bytes, pairs, {&map, &map}, {&steps, &steps}, extra);
  if (info.latin) {
    Histogram histogram{};
    for (const char c : bytes) ++histogram[static_cast<Byte>(c)];
    reading.cost += MarkNats(histogram, encoding);
  }
  return reading;
}

EncodingMask LatinReadings(const Histogram& histogram) {
  std::uint64_t high = 0;
  for (int b = 0x80; b < 256; ++b) high += histogram[b];
  if (high == 0) return 0;
  // Small letters: Iskra-1030's Russian has ASCII capitals for the Cyrillic ones it lacks.
  std::uint64_t small = 0;
  for (int b = 'a'; b <= 'z'; ++b) small += histogram[b];
  if (small == 0 || high > small + kLatinSlack) return 0;
  EncodingMask readings = Bit(encCp1252) | Bit(encCp1250);
  std::uint64_t controls = 0;
  for (int b = 0x80; b < 0xA0; ++b) controls += histogram[b];
  if (controls == 0) readings |= Bit(encLatin1) | Bit(encLatin2);
  return readings;
}

int LatinAlike(Encoding latin, EncodingMask scored, const std::array<bool, 256>& present) {
  if (!IsLatin(latin)) return -1;
  const CharTable& own = CharsOf(latin);
  for (int enc = kFirstLatin; enc < latin; ++enc) {
    if (!(scored & Bit(enc))) continue;
    const CharTable& other = CharsOf(Encoding(enc));
    bool alike = true;
    for (int b = 0x80; b < 256 && alike; ++b) alike = !present[b] || own[b] == other[b];
    if (alike) return enc;
  }
  return -1;
}

double MarkNats(const Histogram& histogram, Encoding latin) {
  // Each byte's letter with a mark in each Latin code, -1 for none.
  static const auto kLetterOfByte = [] {
    std::array<std::array<std::int8_t, 128>, kLatinCount> table{};
    for (int code = 0; code < kLatinCount; ++code) {
      const CharTable& chars = CharsOf(Encoding(kFirstLatin + code));
      for (int b = 0x80; b < 256; ++b) {
        table[code][b - 0x80] = static_cast<std::int8_t>(MarkedLetterOf(chars[b]).index);
      }
    }
    return table;
  }();
  std::array<std::uint64_t, kMarkedLetters> count{};
  bool any = false;
  const auto& letterOf = kLetterOfByte.at(latin - kFirstLatin);
  for (int b = 0x80; b < 256; ++b) {
    if (histogram[b] == 0 || letterOf[b - 0x80] < 0) continue;
    count[letterOf[b - 0x80]] += histogram[b];
    any = true;
  }
  if (!any) return 0.0;
  std::uint64_t least = std::numeric_limits<std::uint64_t>::max();
  for (const auto& price : kMarkPrice) {
    std::uint64_t units = 0;
    for (int i = 0; i < kMarkedLetters; ++i) units += count[i] * price[i];
    least = std::min(least, units);
  }
  return static_cast<double>(least) / kMarkScale;
}

ReadingCost CharsCost(std::u32string_view chars) {
  ReadingCost result;
  CharChain chain;
  chain.guessing = false;
  chain.row = kSymLineEnd;
  for (std::size_t i = 0; i < chars.size(); ++i) {
    const char32_t c = chars[i];
    result.nonAscii = result.nonAscii || c >= 0x80;
    if (c == 0xFEFF && i == 0) continue;  // as the byte order mark that opens a UTF-8 file
    chain.Add(c);
  }
  result.cost = chain.Nats();
  result.letters = chain.letters;
  return result;
}

ReadingCost Utf8Cost(std::string_view bytes, bool cutEnds) {
  ReadingCost result;
  CharChain chain;
  std::size_t pos = 0;
  // A character cut short at either end counts as one of the rarer signs, and as one beyond
  // ASCII: a block of a file may hold no more of one than its last byte.
  constexpr char32_t kCutPiece = 0xFFFD;
  if (cutEnds) {
    while (pos < bytes.size() && pos < 3 && IsUtf8Continuation(bytes[pos])) ++pos;
    if (pos > 0) chain.Add(kCutPiece);
    result.nonAscii = pos > 0;
  }
  while (pos < bytes.size()) {
    const char32_t c = DecodeUtf8(bytes, pos);
    if (c == kCutUtf8) {
      result.valid = result.valid && cutEnds;
      result.nonAscii = true;
      chain.Add(kCutPiece);
      break;
    }
    if (c == kBadUtf8) {
      result.valid = false;
      chain.Add(kNoChar);
      continue;
    }
    result.nonAscii = result.nonAscii || c >= 0x80;
    if (c == 0xFEFF && pos == 3) continue;  // the byte order mark that opens a UTF-8 file
    chain.Add(c);
  }
  result.cost = chain.Nats();
  result.letters = chain.letters;
  return result;
}

ReadingCost Utf16Cost(std::string_view bytes, bool bigEndian) {
  ReadingCost result;
  CharChain chain;
  const auto unit = [&](std::size_t at) {
    const auto hi = static_cast<Byte>(bytes[bigEndian ? at : at + 1]);
    const auto lo = static_cast<Byte>(bytes[bigEndian ? at + 1 : at]);
    return static_cast<char32_t>(hi << 8 | lo);
  };
  std::size_t pos = 0;
  for (; pos + 1 < bytes.size(); pos += 2) {
    char32_t c = unit(pos);
    if (c >= 0xD800 && c <= 0xDBFF && pos + 3 < bytes.size() && unit(pos + 2) >= 0xDC00 &&
        unit(pos + 2) <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (unit(pos + 2) - 0xDC00);
      pos += 2;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = kNoChar;
    }
    if (c == kNoChar || c == 0 || (c < 0x20 && IsStrayControl(static_cast<Byte>(c)))) {
      result.valid = false;
    }
    result.nonAscii = result.nonAscii || c >= 0x80;
    chain.Add(c);
  }
  result.cost = chain.Nats();
  result.letters = chain.letters;
  return result;
}

namespace {

// Whether a reading of bytes reads as words, if it has letters enough to tell.
std::optional<bool> ReadsAsWords(std::string_view bytes, Encoding encoding) {
  if (encoding > encUtf8) return std::nullopt;
  bytes = bytes.substr(0, kThrownTogetherSample);
  std::u32string text;
  text.reserve(bytes.size());
  if (encoding == encUtf8) {
    for (std::size_t pos = 0; pos < bytes.size();) text.push_back(DecodeUtf8(bytes, pos));
  } else {
    const CharTable& chars = CharsOf(encoding);
    for (const char c : bytes) text.push_back(chars[static_cast<Byte>(c)]);
  }
  std::size_t letters = 0;
  for (const char32_t c : text) letters += c >= 0x400 && c < 0x460;
  if (letters < kThrownTogetherLetters) return std::nullopt;
  return TrigramExcess(text) <= kThrownTogetherNats * static_cast<double>(letters);
}

}  // namespace

bool ThrownTogether(std::string_view bytes, Encoding encoding) {
  return ReadsAsWords(bytes, encoding) == false;
}

void JudgeAsText(std::string_view bytes, Detection& detection) {
  if (detection.status == DetectStatus::Ok) {
    if (ThrownTogether(bytes, detection.encoding)) {
      detection.status = DetectStatus::Unsure;
      detection.noTextReading = true;
    }
    return;
  }
  if (detection.status != DetectStatus::Unsure || !detection.losesLetters) return;
  // The guess loses letters: no reading reads like text where the next two that have letters
  // enough to tell, by their cost, read as letters thrown together. (Readings the bytes are
  // valid in, once each: alike ones cost the same.)
  std::array<Encoding, kEncodingCount> byCost{};
  std::size_t count = 0;
  for (int enc = 0; enc < kEncodingCount; ++enc) {
    if (enc != detection.encoding && std::isfinite(detection.score[enc])) {
      byCost.at(count++) = Encoding(enc);
    }
  }
  std::stable_sort(byCost.begin(), byCost.begin() + static_cast<std::ptrdiff_t>(count),
                   [&](Encoding a, Encoding b) { return detection.score[a] < detection.score[b]; });
  int looked = 0;
  double last = -1.0;
  for (std::size_t i = 0; i < count && looked < 2; ++i) {
    const Encoding enc = byCost.at(i);
    if (detection.score[enc] == last) continue;
    last = detection.score[enc];
    const std::optional<bool> words = ReadsAsWords(bytes, enc);
    if (!words) continue;
    if (*words) return;
    ++looked;
  }
  detection.noTextReading = looked > 0;
}

double TrigramExcess(std::u32string_view text) {
  CyrillicChain chain;
  int units = 0;
  for (const char32_t c : text) units += chain.Add(kCyrillicTriple[Classify(c)]);
  return (units + chain.End()) / kTrigramScale;
}

std::array<double, kOneByteCount> UnigramCosts(const Histogram& histogram, EncodingMask latin) {
  // The cost of each byte in every one-byte reading.
  using ByteCosts = std::array<std::array<double, kOneByteCount>, 256>;
  static const ByteCosts kByteCost = [] {
    ByteCosts table{};
    for (int b = 0; b < 256; ++b) {
      for (int enc = 0; enc < kOneByteCount; ++enc) {
        const Byte sym = SymbolsOf(Encoding(enc))[b];
        table[b][enc] = UnigramCost()[sym] +
                        static_cast<double>(ExtraUnitsOf(Encoding(enc))[b]) / kDetectCostScale;
      }
    }
    return table;
  }();
  std::array<double, kOneByteCount> cost{};
  const int count = latin != 0 ? kOneByteCount : kCyrillicCount;
  for (int b = 0; b < 256; ++b) {
    if (histogram[b] == 0) continue;
    const double n = histogram[b];
    for (int enc = 0; enc < count; ++enc) cost[enc] += n * kByteCost[b][enc];
  }
  for (int enc = kCyrillicCount; enc < kOneByteCount; ++enc) {
    cost[enc] = (latin & Bit(enc)) ? cost[enc] + MarkNats(histogram, Encoding(enc)) : kInfinity;
  }
  return cost;
}

double Utf8UnigramCost(const Histogram& histogram) {
  static const auto continuation = MakeContinuationLetters();
  const auto& uni = UnigramCost();
  double cost = 0.0;
  for (int b = 0; b < 0x80; ++b) {
    if (histogram[b] != 0) cost += histogram[b] * uni[Classify(char32_t(b))];
  }
  for (int b = 0x80; b < 0xC0; ++b) {
    if (histogram[b] != 0) cost += histogram[b] * uni[continuation[b - 0x80]];
  }
  return cost;  // lead bytes are free: each comes with the byte after it
}

void AddUtf8ByChance(const Histogram& histogram, std::array<double, kEncodingCount>& cost) {
  std::uint64_t starts = 0;  // lead bytes of sequences beyond ASCII
  for (int b = 0xC2; b <= 0xF4; ++b) starts += histogram[b];
  const double nats = kUtf8ByChanceNats * static_cast<double>(starts);
  for (int enc = 0; enc < kOneByteCount; ++enc) cost[enc] += nats;
}

EncodingMask CloseReadings(const std::array<double, kEncodingCount>& cost, EncodingMask possible,
                           double margin) {
  double best = kInfinity;
  for (int enc = 0; enc < kEncodingCount; ++enc) {
    if (possible & Bit(enc)) best = std::min(best, cost[enc] - InfoOf(Encoding(enc)).guessLogPrior);
  }
  EncodingMask close = 0;
  for (int enc = 0; enc < kEncodingCount; ++enc) {
    const double c = cost[enc] - InfoOf(Encoding(enc)).guessLogPrior;
    if ((possible & Bit(enc)) && kTemper * (c - best) <= margin) close |= Bit(enc);
  }
  return close;
}

namespace {

// Whether a guess would read bytes that another reading takes for letters as no character,
// losing them: it is then never sure (Iskra-1030, GOST and KOI-7 read many bytes as nothing).
// Not so a byte that a reading differing from the guess only in such bytes (holesOnly) reads
// as a sign or a frame, and only bytes the code itself has no character for, as the model
// weighs them (not ones the window's tables alone lack). Only over the bytes scored.
template <typename HolesOnly>
bool LosesLetters(const Scores& scores, Encoding guess, const HolesOnly& holesOnly) {
  if (guess >= kOneByteCount || !scores.presentScored) return false;
  const SymbolMap& own = SymbolsOf(guess);
  for (int byte = 0x80; byte < 256; ++byte) {
    if (!scores.present[byte] || own[byte] != kSymBad) continue;
    bool sign = false;
    bool letter = false;
    for (int enc = 0; enc < kOneByteCount; ++enc) {
      if (!(scores.possible & Bit(enc)) || enc == guess) continue;
      const char32_t c = CharsOf(Encoding(enc))[byte];
      const Byte sym = SymbolsOf(Encoding(enc))[byte];
      if (c == kNoChar && sym == kSymBad) continue;
      const bool isLetter = IsLetterChar(c) || IsLetterSymbol(sym);
      letter = letter || isLetter;
      sign = sign || (!isLetter && holesOnly(enc, guess));
    }
    if (letter && !sign) return true;
  }
  return false;
}

}  // namespace

Detection Decide(const Scores& scores) {
  Detection result;
  // The encodings in the order of preference among readings that come out alike.
  std::array<Encoding, kEncodingCount> preference{};
  for (const EncodingInfo& info : Encodings()) preference.at(info.guessRank) = info.id;
  result.ranking = preference;
  for (int enc = 0; enc < kEncodingCount; ++enc) result.score[enc] = kInfinity;

  // Encodings that read every byte present alike form one group, led by the preferred.
  // Readings character by character (UTF) are alike with the rest only on ASCII bytes.
  std::array<int, kEncodingCount> leader{};
  for (int i = 0; i < kEncodingCount; ++i) {
    const int enc = preference[i];
    leader[enc] = enc;
    if (!(scores.possible & Bit(enc))) continue;
    for (int j = 0; j < i; ++j) {
      const int other = preference[j];
      if (leader[other] != other || !(scores.possible & Bit(other))) continue;
      bool alike = true;
      if (enc >= kOneByteCount || other >= kOneByteCount) {
        // A UTF-8 reading of ASCII is that of every one-byte encoding that keeps ASCII.
        const int oneByte = enc == encUtf8 ? other : enc;
        alike = scores.sevenBit && (enc == encUtf8 || other == encUtf8) && oneByte < kOneByteCount;
        const CharTable& chars = CharsOf(Encoding(alike ? oneByte : encAnsi1251));
        for (int x = 0; x < 0x80 && alike; ++x)
          alike = !scores.present[x] || chars[x] == char32_t(x);
      } else {
        const CharTable& a = CharsOf(Encoding(enc));
        const CharTable& b = CharsOf(Encoding(other));
        for (int x = 0; x < 256 && alike; ++x) alike = !scores.present[x] || a[x] == b[x];
      }
      if (alike) {
        leader[enc] = other;
        break;
      }
    }
  }

  std::array<double, kEncodingCount> groupScore{};
  groupScore.fill(-kInfinity);
  for (int enc = 0; enc < kEncodingCount; ++enc) {
    if (!(scores.possible & Bit(enc))) continue;
    const double s = -scores.cost[enc] + InfoOf(Encoding(enc)).guessLogPrior;
    groupScore[leader[enc]] = std::max(groupScore[leader[enc]], s);
  }
  // Kin codes that read the bytes otherwise only in letters of another Cyrillic alphabet are
  // told apart by those letters, not by the model, which knows Russian letters only
  // (kin_readings.h): the one the letters choose is the guess where either leads, and the
  // other adds to it instead of being a rival.
  std::array<int, kEncodingCount> kinWinner{};  // of a reading its kin outdid: the kin; or -1
  kinWinner.fill(-1);
  for (int pair = 0; pair < kKinPairCount; ++pair) {
    const int common = kKinPairs[pair].common;
    const int rare = kKinPairs[pair].rare;
    const EncodingMask both = Bit(common) | Bit(rare);
    if (!scores.kinSeen[pair] || (scores.possible & both) != both || leader[common] != common ||
        leader[rare] != rare) {
      continue;
    }
    const bool rareWins = scores.rareAdvantage[pair] > 0.0;
    const int winner = rareWins ? rare : common;
    const int loser = rareWins ? common : rare;
    kinWinner[loser] = winner;
  }
  double best = -kInfinity;
  for (int enc = 0; enc < kEncodingCount; ++enc) {
    if (leader[enc] == enc) best = std::max(best, groupScore[enc]);
  }
  if (best == -kInfinity) return result;
  double total = 0.0;
  std::array<double, kEncodingCount> weight{};
  for (int enc = 0; enc < kEncodingCount; ++enc) {
    if (leader[enc] != enc || groupScore[enc] == -kInfinity) continue;
    weight[enc] = std::exp(kTemper * (groupScore[enc] - best));
    total += weight[enc];
  }
  for (int enc = 0; enc < kEncodingCount; ++enc) {
    result.probability[enc] = (scores.possible & Bit(enc)) ? weight[leader[enc]] / total : 0.0;
  }
  std::stable_sort(result.ranking.begin(), result.ranking.end(), [&](Encoding a, Encoding b) {
    return result.probability[a] > result.probability[b];
  });
  // A byte that a reading reads thinly: as no character or a control code, or, where the
  // window's tables leave it out, as what Russian text seldom holds (a letter of another
  // alphabet, a rare sign). Pseudo-graphics are text: the frames of a DOS table, a rule.
  const auto thin = [](int enc, int byte) {
    const char32_t c = CharsOf(Encoding(enc))[byte];
    const Byte sym = Classify(c);
    if (c == kNoChar || sym == kSymBad) return true;
    return WindowCharsOf(Encoding(enc))[byte] == kNoChar && sym == kSymOdd;
  };
  // Readings that differ only where one of the two reads a byte thinly.
  const auto holesOnly = [&](int a, int b) {
    // (The Latin codes leave a few bytes undefined, and read no Cyrillic letter alike.)
    if (a >= kCyrillicCount || b >= kCyrillicCount) return false;
    const CharTable& x = CharsOf(Encoding(a));
    const CharTable& y = CharsOf(Encoding(b));
    for (int byte = 0; byte < 256; ++byte) {
      if (scores.present[byte] && x[byte] != y[byte] && !thin(a, byte) && !thin(b, byte)) {
        return false;
      }
    }
    return true;
  };
  // Bytes that a reads as a letter or a sign (not pseudo-graphics) and b reads thinly.
  const auto fills = [&](int a, int b) {
    const CharTable& x = CharsOf(Encoding(a));
    int count = 0;
    for (int byte = 0x80; byte < 256; ++byte) {
      count +=
          scores.present[byte] && thin(b, byte) && !thin(a, byte) && Classify(x[byte]) != kSymBox;
    }
    return count;
  };
  // Of two such readings, one that has a letter or a sign where the other has nothing is the
  // guess, however the two compare otherwise: it reads all that the other does (KOI8-U the
  // degree sign that the window's KOI8-R lacks). Pseudo-graphics alone do not count: the
  // window's code page 866 lacks the frames of every DOS text. (Only over the bytes scored:
  // a part of a file knows no better than the bytes of the whole.)
  Encoding guess = result.ranking[0];
  if (kinWinner[leader[guess]] >= 0) guess = Encoding(kinWinner[leader[guess]]);
  for (const Encoding enc : result.ranking) {
    // Also where the model reads the fuller one far worse: it knows Russian, and reads the
    // Ukrainian letters of KOI8-U as rarer than the frames KOI8-R has in their place.
    if (leader[enc] != enc || leader[enc] == leader[guess] || !(scores.possible & Bit(enc))) {
      continue;
    }
    if (kinWinner[enc] == leader[guess] || kinWinner[leader[guess]] == enc) continue;
    if (scores.presentScored && holesOnly(enc, leader[guess]) && fills(enc, guess) > 0 &&
        fills(guess, enc) == 0) {
      guess = enc;
    }
  }
  std::rotate(result.ranking.begin(),
              std::find(result.ranking.begin(), result.ranking.end(), guess),
              std::find(result.ranking.begin(), result.ranking.end(), guess) + 1);
  result.encoding = guess;
  result.letters = scores.letters[guess];
  for (int enc = 0; enc < kEncodingCount; ++enc) {
    if ((scores.possible & Bit(enc)) && leader[enc] == leader[guess]) {
      result.sameReading |= Bit(enc);
    }
  }
  // The next reading that decodes the bytes differently: not one that differs only where
  // one of the two has no character for a byte (the window's code page 866 and CP1125,
  // say), which adds to the guess instead.
  double second = 0.0;
  double firstWeight = weight[leader[guess]];
  for (int enc = 0; enc < kEncodingCount; ++enc) {
    if (leader[enc] != enc || enc == leader[guess] || weight[enc] == 0.0) continue;
    if (holesOnly(enc, leader[guess]) || kinWinner[enc] == leader[guess]) {
      firstWeight += weight[enc];
    } else {
      second = std::max(second, weight[enc]);
    }
  }
  result.confidence = firstWeight / total;
  for (int enc = kFirstLatin; enc < kFirstLatin + kLatinCount; ++enc) {
    if (leader[enc] == enc) result.latin += weight[enc] / total;
  }
  result.losesLetters = LosesLetters(scores, guess, holesOnly);

  std::size_t mostLetters = 0;
  for (int enc = 0; enc < kEncodingCount; ++enc) {
    if (!(scores.possible & Bit(enc))) continue;
    mostLetters = std::max(mostLetters, scores.letters[enc]);
    result.score[enc] =
        scores.cost[enc] / static_cast<double>(std::max<std::size_t>(scores.size, 1));
  }
  const bool sure = firstWeight >= kSureOdds * second && !result.losesLetters;
  if (mostLetters == 0) {
    result.status = DetectStatus::Empty;
  } else if (scores.sevenBit && (!sure || (result.sameReading & Bit(encAnsi1251)))) {
    // Plain ASCII, the reading of every encoding that keeps ASCII, also when a 7-bit code
    // comes close to it.
    result.status = DetectStatus::Empty;
    result.encoding = encAnsi1251;
    result.confidence = result.probability[encAnsi1251];
    result.letters = scores.letters[encAnsi1251];
    result.sameReading = 0;
    for (int enc = 0; enc < kEncodingCount; ++enc) {
      if ((scores.possible & Bit(enc)) && leader[enc] == leader[encAnsi1251]) {
        result.sameReading |= Bit(enc);
      }
    }
  } else {
    result.status = sure ? DetectStatus::Ok : DetectStatus::Unsure;
  }
  return result;
}

}  // namespace vemor::guess
