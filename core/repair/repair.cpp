#include "core/repair/repair.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <condition_variable>
#include <limits>
#include <mutex>
#include <optional>
#include <span>
#include <thread>
#include <utility>
#include <vector>

#include "core/detect/detect.h"
#include "core/detect/scoring.h"
#include "core/encoding/utf8.h"
#include "core/repair/other_alphabets.h"
#include "core/repair/repair_tuning.h"

namespace vemor::repair {
namespace {

using guess::TrigramExcess;

constexpr char32_t kLostChar = 0xFFFD;
constexpr double kNever = std::numeric_limits<double>::infinity();

// What it costs that a text was written in a code, and that a program read bytes as it: how
// seldom each happened, as the code's row in the registry has it (RepairFacts).
constexpr auto kWrittenCost = [] {
  std::array<double, kCodeCount> cost{};
  for (int i = 0; i < kCodeCount; ++i) cost.at(i) = kEncodings.at(i).repair.writtenCost;
  return cost;
}();
constexpr auto kReadCost = [] {
  std::array<double, kCodeCount> cost{};
  for (int i = 0; i < kCodeCount; ++i) cost.at(i) = kEncodings.at(i).repair.readCost;
  return cost;
}();
double WriterCost(Code code) { return kWrittenCost[IndexOf(code)]; }
double ReaderCost(Code code) { return kReadCost[IndexOf(code)]; }

// The order codes are tried in, by their rows' places in it (RepairFacts::order): the common
// first, so that of two chains that give the same text the likelier is named.
constexpr auto kOrder = [] {
  std::array<Code, std::popcount(kChainCodes)> order{};
  for (const EncodingInfo& info : kEncodings) {
    if (IsCode(info.id) && info.repair.order >= 0) order.at(info.repair.order) = CodeOf(info.id);
  }
  return order;
}();
constexpr bool OrderHoldsTheChainCodes() {
  CodeMask seen = 0;
  for (const Code code : kOrder) seen |= CodeBit(code);
  return seen == kChainCodes && kOrder.front() == kUtf8;
}
static_assert(OrderHoldsTheChainCodes());

double ChainCost(const Chain& chain) {
  double cost = 0.0;
  for (int i = 0; i < chain.depth; ++i) {
    const Layer& layer = chain.layers[i];
    cost += kLayerCost + WriterCost(layer.written) + ReaderCost(layer.read);
  }
  if (chain.depth == 2) cost += kSecondLayerCost;
  return cost;
}

// The codes that have every character of a text (a lost one stays lost in any).
CodeMask CodesOfAll(std::u32string_view text) {
  const CodeWriters& writers = CodeWriters::Get();
  CodeMask mask = kChainCodes & ~CodeBit(kUtf8);
  for (const char32_t c : text) {
    if (c < 0x80 || c == kLostChar) continue;
    mask &= writers.CodesOf(c);
    if (mask == 0) break;
  }
  return mask;
}

// Reads bytes as UTF-8 into out. A sequence the damage broke (a byte dropped, or turned
// into '?') is one lost character: its bytes and a '?' that stands where its end was.
bool ReadUtf8(std::string_view bytes, std::u32string& out, std::size_t& lost, std::size_t maxLost) {
  for (std::size_t pos = 0; pos < bytes.size();) {
    const std::size_t start = pos;
    const char32_t c = DecodeUtf8(bytes, pos);
    if (c != kBadUtf8 && c != kCutUtf8) {
      out.push_back(c);
      continue;
    }
    pos = start + 1;
    while (pos < bytes.size() && pos - start < 4 && IsUtf8Continuation(bytes[pos])) ++pos;
    if (!IsUtf8Continuation(bytes[start]) && pos < bytes.size() && bytes[pos] == '?') ++pos;
    out.push_back(kLostChar);
    if (++lost > maxLost) return false;
  }
  return true;
}

bool IsAsciiLetter(char32_t c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// Whether a character beyond ASCII stands on a byte that ASCII reads as a sign: GOST reads
// «/» as «ъ», KOI-7 «~» as «Ч». Undone, a layer read in such a code would give back signs
// for letters («глас/» for the old «гласъ»), which no text was ever written as.
bool SignForLetter(char32_t c, std::uint8_t byte) {
  return c >= 0x80 && byte < 0x80 && !IsAsciiLetter(byte);
}

// Undoes one layer: writes text in the layer's reading, reads the bytes as it was written.
// A character already lost stays lost, in its place.
bool UndoLayer(std::u32string_view text, Layer layer, std::u32string& out, std::size_t& lost,
               std::size_t maxLost, std::string& bytes) {
  if (!IsOneByteCode(layer.read) || layer.read == layer.written) return false;
  const CodeWriters& writers = CodeWriters::Get();
  const CodeMask bit = CodeBit(layer.read);
  out.clear();
  out.reserve(text.size());
  if (layer.written != kUtf8) {
    const CharTable& chars = ReadingOf(layer.written);
    for (const char32_t c : text) {
      if (c == kLostChar) {
        out.push_back(c);
        continue;
      }
      if ((writers.CodesOf(c) & bit) == 0) return false;
      const std::uint8_t byte = writers.ByteOf(layer.read, c);
      if (SignForLetter(c, byte)) return false;
      const char32_t back = chars[byte];
      if (back == kNoChar) {
        out.push_back(kLostChar);
        if (++lost > maxLost) return false;
      } else {
        out.push_back(back);
      }
    }
    return true;
  }
  bytes.clear();
  for (const char32_t c : text) {
    if (c == kLostChar) {
      if (!ReadUtf8(bytes, out, lost, maxLost)) return false;
      bytes.clear();
      out.push_back(c);
      continue;
    }
    if ((writers.CodesOf(c) & bit) == 0) return false;
    const std::uint8_t byte = writers.ByteOf(layer.read, c);
    if (SignForLetter(c, byte)) return false;
    bytes.push_back(static_cast<char>(byte));
  }
  return ReadUtf8(bytes, out, lost, maxLost);
}

std::size_t MaxLost(std::size_t chars) { return 1 + chars / 24; }

void AppendUtf8(std::u32string_view text, std::string& out) {
  const std::size_t start = out.size();
  out.resize(start + 4 * text.size());
  char* at = out.data() + start;
  for (const char32_t c : text) at += EncodeUtf8(c, at);
  out.resize(static_cast<std::size_t>(at - out.data()));
}

// Cyrillic letters of a text.
std::size_t CyrillicLetters(std::u32string_view text) {
  return static_cast<std::size_t>(
      std::count_if(text.begin(), text.end(), [](char32_t c) { return c >= 0x400 && c < 0x460; }));
}

// What triples of letters add to the evidence for a repair of a line (each given by its
// start): where they speak against the repair, all they say; where for it, a share, and only
// where the repair has as many letters and reads at least as well by triples as by pairs (its
// words are words). A sound line of rare words («нллнг», «Утрэхт») reads worse still by
// triples than what a wrong code makes of it; frames have no letters to be read by.
double TriplesEvidence(double difference, std::u32string_view line, std::u32string_view repair,
                       double repairTriples) {
  if (difference <= 0.0) return difference;
  const bool words = repairTriples <= 0.0 && CyrillicLetters(repair) >= CyrillicLetters(line);
  return words ? kTriplesShare * difference : 0.0;
}

// Total model cost of characters, in nats.
double TotalCost(std::u32string_view text) { return guess::CharsCost(text).cost; }

// A line as it stands as the model is to read it, where that differs (else empty): one in
// another Cyrillic alphabet has its letters read as their Russian kin, which the model knows,
// and one in the old spelling its final hard signs left out.
std::u32string AsRussianReads(std::u32string_view text) {
  const bool other = JudgeOtherAlphabet(text) != OtherAlphabet::None;
  const bool old = HasOldFinalHardSign(text);
  if (!other && !old) return {};
  const std::u32string kin = other ? AsRussianKin(text) : std::u32string(text);
  return old ? WithoutOldFinalHardSigns(kin) : kin;
}

// The text the model reads for a line as it stands: its Russian reading where that differs.
std::u32string_view AsRead(std::u32string_view text, const std::u32string& russian) {
  return russian.empty() ? text : std::u32string_view(russian);
}

// A line as it stands priced, in nats: the model's cost and what triples of letters add.
struct Price {
  double pairs = 0.0;
  double triples = 0.0;
};
Price AsItStandsPrice(std::u32string_view text) {
  const std::u32string russian = AsRussianReads(text);
  const std::u32string_view read = AsRead(text, russian);
  return {TotalCost(read), TrigramExcess(read)};
}

double AsItStandsCost(std::u32string_view text) {
  return TotalCost(AsRead(text, AsRussianReads(text)));
}

// The characters beyond ASCII in a text, at least one: gains are reckoned a character of
// them, so that a few broken words in a line of commands and numbers count in full.
std::size_t Weight(std::u32string_view text) {
  std::size_t n = 0;
  for (const char32_t c : text) n += c >= 0x80 ? 1 : 0;
  return std::max<std::size_t>(n, 1);
}

bool IsLetter(char32_t c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
         (c >= 0xC0 && c <= 0x24F && c != 0xD7 && c != 0xF7) || (c >= 0x400 && c <= 0x4FF);
}

// Whether two texts have the same letters in the same places (signs may differ).
bool SameLetters(std::u32string_view a, std::u32string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i] != b[i] && (IsLetter(a[i]) || IsLetter(b[i]))) return false;
  }
  return true;
}

// Cost a character of the words of a text that have characters beyond ASCII (words parted
// by ASCII blanks, or also by ASCII signs with bySigns): how the text reads where it can
// be broken.
double WordCostPerChar(std::u32string_view text, bool bySigns = false) {
  const auto parts = [bySigns](char32_t c) {
    if (c == U' ' || c == U'\t') return true;
    const bool alnum =
        (c >= U'0' && c <= U'9') || (c >= U'A' && c <= U'Z') || (c >= U'a' && c <= U'z');
    return bySigns && c < 0x80 && !alnum;
  };
  std::u32string words;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = start;
    bool high = false;
    while (end < text.size() && !parts(text[end])) {
      high = high || text[end] >= 0x80;
      ++end;
    }
    if (high) {
      if (!words.empty()) words += U' ';
      words.append(text.substr(start, end - start));
    }
    start = end + 1;
  }
  if (words.empty()) return 0.0;
  return TotalCost(words) / static_cast<double>(words.size());
}

// Whether most Cyrillic letters of a text are capitals.
bool MostlyCapitals(std::u32string_view text) {
  std::size_t letters = 0;
  std::size_t capitals = 0;
  for (const char32_t c : text) {
    if (c < 0x400 || c > 0x45F) continue;
    ++letters;
    capitals += c < 0x430 ? 1 : 0;
  }
  return capitals * 2 > letters;
}

// Whether a text could be sound text in capitals: its characters beyond ASCII are Cyrillic
// capitals and typographic signs only. The swap of windows-1251 and KOI8-R gives such a line
// in the middle of a broken sentence («ЯЙНПН АСДЕР» for «сколь бедно»), but a sound line of
// capitals may read better swapped too («НЬЮ-ГЭМПШИР», «ЦЮЙ ЮАНЬ»): the lines of capitals
// around it tell which.
bool MayBeSoundCapitals(std::u32string_view text) {
  bool capitals = false;
  for (const char32_t c : text) {
    if (c < 0x80) continue;
    const bool capital = c >= 0x400 && c < 0x430;
    const bool sign = c == U'«' || c == U'»' || c == U'—' || c == U'–' || c == U'…' || c == U'№' ||
                      c == U'“' || c == U'”' || c == U'„';
    if (!capital && !sign) return false;
    capitals = capitals || capital;
  }
  return capitals;
}

// The text with each word of two Cyrillic capitals alone in small letters: a unit or an
// abbreviation («256 ГБ», «ОС») reads to the model as a rare pair of capitals, though it is
// as common as a word. The swap of windows-1251 and KOI8-R makes one of a short word in
// small letters («ца»), and a line of one tells too little to lead. Only a repair is so
// priced: a broken line of the swap has its small letters in capitals, and would read as well
// as its repair. (Longer words are not: the swap makes as many of sound words, «вкл» of
// «ЧЛМ», and a sound line next to broken ones would follow them.)
std::u32string WithAbbreviationsSmall(std::u32string_view text) {
  std::u32string out(text);
  for (std::size_t i = 0; i < out.size();) {
    if (!IsLetter(out[i])) {
      ++i;
      continue;
    }
    std::size_t end = i;
    bool capitals = true;
    while (end < out.size() && IsLetter(out[end])) {
      capitals = capitals && out[end] >= 0x400 && out[end] < 0x430;
      ++end;
    }
    if (capitals && end - i == 2) {
      for (std::size_t k = i; k < end; ++k) out[k] += out[k] < 0x410 ? 0x50 : 0x20;
    }
    i = end;
  }
  return out;
}

// Whether a line is a frame: no letters, and a sign beyond ASCII drawn four times running
// («╔══════╗», «░░░░»). Some wrong code reads it as letters («ЙННННН»), which the model may
// read better; a broken line of capitals that code page 866 made frames of seldom has one
// letter four times in a row.
bool IsFrameLine(std::u32string_view text) {
  std::size_t run = 0;
  bool frame = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (IsLetter(text[i])) return false;
    run = i > 0 && text[i] == text[i - 1] ? run + 1 : 1;
    frame = frame || (run >= 4 && text[i] >= 0x80);
  }
  return frame;
}

// Whether a text has a letter four times running: the model reads «ЙНННННН»» (a frame of
// code page 866 read as windows-1251) as cheaply as words, but words seldom have one.
bool HasLetterRun(std::u32string_view text) {
  std::size_t run = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    run = i > 0 && text[i] == text[i - 1] ? run + 1 : 1;
    if (run >= 4 && IsLetter(text[i])) return true;
  }
  return false;
}

// The runs of characters beyond ASCII of a line's start, the first kMostRuns of them; lines
// are short, so the runs are compared each with those before, in place.
struct HighRuns {
  static constexpr std::size_t kMostRuns = 128;
  std::array<std::u32string_view, kMostRuns> runs;
  std::size_t total = 0;

  explicit HighRuns(std::u32string_view text) {
    for (std::size_t i = 0; i < text.size() && total < kMostRuns;) {
      if (text[i] < 0x80) {
        ++i;
        continue;
      }
      std::size_t end = i;
      while (end < text.size() && text[end] >= 0x80) ++end;
      runs[total++] = text.substr(i, end - i);
      i = end;
    }
  }
  // Whether the run at k is unlike every run before it.
  bool New(std::size_t k) const {
    const std::u32string_view* const first = runs.data();
    return std::find(first, first + k, runs[k]) == first + k;
  }
};

// The share of the runs of characters beyond ASCII in a text that are unlike the ones
// before: a word said over and over tells no more than said once, though each time adds
// to the model's evidence («Windows, и, Windows, и, …» reads a little better with «У»).
double DistinctShare(std::u32string_view text) {
  const HighRuns high(text);
  if (high.total == 0) return 1.0;
  std::size_t distinct = 0;
  for (std::size_t k = 0; k < high.total; ++k) distinct += high.New(k) ? 1 : 0;
  return static_cast<double>(distinct) / static_cast<double>(high.total);
}

// Whether weight * DistinctShare(text) reaches `needed`, the runs compared only until it does:
// the share of the runs seen so far unlike the ones before can only grow with the rest.
bool DistinctReaches(std::u32string_view text, double weight, double needed) {
  if (weight < needed) return false;  // the share is at most 1
  const HighRuns high(text);
  if (high.total == 0) return weight * 1.0 >= needed;
  std::size_t distinct = 0;
  for (std::size_t k = 0; k < high.total; ++k) {
    distinct += high.New(k) ? 1 : 0;
    if (weight * (static_cast<double>(distinct) / static_cast<double>(high.total)) >= needed) {
      return true;
    }
  }
  return false;
}

// Whether a repair that keeps a line's length changes letters only inside words that have
// Latin letters too: a Cyrillic look-alike typed into a Latin word («IMНO») reads badly in
// any code, and a rare one reads it as a rarer letter still («IMЌO», MacCyrillic read as
// windows-1251); no wrong reading of Russian text is in such words alone.
bool ChangesOnlyMixedWords(std::u32string_view line, std::u32string_view repaired) {
  if (line.size() != repaired.size()) return false;
  bool changed = false;
  for (std::size_t i = 0; i < line.size(); ++i) {
    if (line[i] == repaired[i]) continue;
    changed = true;
    std::size_t start = i;
    while (start > 0 && IsLetter(line[start - 1])) --start;
    std::size_t end = i;
    while (end < line.size() && IsLetter(line[end])) ++end;
    if (std::none_of(line.begin() + start, line.begin() + end, IsAsciiLetter)) return false;
  }
  return changed;
}

bool IsBox(char32_t c) { return c >= 0x2500 && c <= 0x25A0; }

// Total cost of a text a repair gives back, in nats: the model's, and the frames among
// letters. The line as it stands is priced by the model alone: a text of frames and
// letters that no repair reads better stays as it is. No text has a C1 control or a frame
// inside a word: a repair that gives one back is none, whatever the model reads (it knows
// Russian, and reads the Ukrainian «і» worse than the frame KOI8-R has in its place).
double RepairedCost(std::u32string_view text) {
  bool frames = false;
  for (const char32_t c : text) {
    if (c >= 0x80 && c < 0xA0) return kNever;
    frames = frames || IsBox(c);
  }
  if (!frames) return TotalCost(text);
  // A frame draws one sign many times over, which the model prices as if each were news: in
  // a run, the signs after the second cost kFrameRunCost each («╔════╗» read as windows-1251
  // is «ЙННННН»», whose letters the model reads as cheaply).
  std::u32string collapsed;
  double runs = 0.0;
  for (std::size_t i = 2; i < text.size(); ++i) {
    if (IsBox(text[i]) && text[i] == text[i - 1] && text[i] == text[i - 2]) {
      if (collapsed.empty()) collapsed.assign(text.substr(0, i));
      runs += kFrameRunCost;
    } else if (!collapsed.empty()) {
      collapsed.push_back(text[i]);
    }
  }
  double cost = collapsed.empty() ? TotalCost(text) : TotalCost(collapsed) + runs;
  // Frames border a line, or draw one: signs of them amid the words of a line that neither
  // opens nor ends with one and draws none («12,4 чт ╔┌ 256», code page 866 read as KOI8-R
  // made of «12,4 ГБ из 256») are no frames.
  const std::size_t first = text.find_first_not_of(U' ');
  const std::size_t last = text.find_last_not_of(U' ');
  const bool bordered =
      first != std::u32string_view::npos && (IsBox(text[first]) || IsBox(text[last]) || runs > 0.0);
  if (!bordered) {
    cost += kBoxInWordCost * static_cast<double>(std::count_if(text.begin(), text.end(), IsBox));
  }
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (!IsBox(text[i])) continue;
    const bool before = i > 0 && IsLetter(text[i - 1]);
    const bool after = i + 1 < text.size() && IsLetter(text[i + 1]);
    if (before && after) return kNever;
    if (before || after) cost += kBoxInWordCost;
  }
  return cost;
}

// A text with each run of one character beyond ASCII drawn four times or more («НННН»,
// «════») cut to one.
std::u32string WithRunsCut(std::u32string_view text) {
  std::u32string out;
  for (std::size_t i = 0; i < text.size();) {
    std::size_t end = i + 1;
    while (end < text.size() && text[end] == text[i]) ++end;
    const bool cut = text[i] >= 0x80 && end - i >= 4;
    out.append(text.substr(i, cut ? 1 : end - i));
    i = end;
  }
  return out;
}

// Whether a repair reads better only by the runs of one character it draws: a run of frames
// is priced as one, and a wrong code may read a run of letters as one («\UНННННННН  симв»,
// a placeholder in a message, as code page 866 read as windows-1251: «\U════════  ёшьт»).
// With each run cut to one character on both sides, the repair must still read better, by
// the price of its chain as well.
bool ReadsBetterOnlyByRuns(std::u32string_view line, const Chain& chain,
                           std::u32string_view repaired) {
  const std::u32string lineCut = WithRunsCut(line.substr(0, kCostSample));
  const std::u32string repairedCut = WithRunsCut(repaired.substr(0, kCostSample));
  if (lineCut.size() == std::min(line.size(), kCostSample) &&
      repairedCut.size() == std::min(repaired.size(), kCostSample)) {
    return false;
  }
  return RepairedCost(repairedCut) + ChainCost(chain) >= AsItStandsCost(lineCut);
}

// Whether a repair, at cost a character over its start, reads like text: over the start,
// or over its words beyond ASCII where the rest is a pattern or a command in signs and
// Latin («в форме «[ugoa]*([-+=]...)+»»), which the model reads at 5 and more.
bool ReadsLikeText(double cost, std::u32string_view text) {
  return cost <= kTextCost ||
         WordCostPerChar(text.substr(0, kCostSample), /*bySigns=*/true) <= kTextCost;
}

}  // namespace

std::string ChainText(const Chain& chain) {
  std::string text;
  for (int i = 0; i < chain.depth; ++i) {
    if (i > 0) text += ", then ";
    text += CodeName(chain.layers[i].written);
    text += " read as ";
    text += CodeName(chain.layers[i].read);
  }
  return text;
}

bool UndoChain(std::u32string_view text, const Chain& chain, std::u32string& out,
               std::size_t& lost) {
  std::string bytes;
  std::u32string step(text);
  const std::size_t maxLost = MaxLost(text.size());
  out.reserve(text.size());
  for (int i = chain.depth - 1; i >= 0; --i) {
    if (!UndoLayer(step, chain.layers[i], out, lost, maxLost, bytes)) return false;
    step.swap(out);
  }
  out.swap(step);
  return true;
}

double CostPerChar(std::u32string_view text) {
  if (text.empty()) return 0.0;
  return AsItStandsCost(text) / static_cast<double>(text.size());
}

LineVerdict SearchLine(std::u32string_view line) {
  const std::u32string_view sample = line.substr(0, kSearchChars);
  LineVerdict verdict;
  if (sample.empty()) return verdict;
  std::string bytes;
  // Readings are compared by their whole cost: the likelihood of the text the chain gives
  // back, and of the chain itself.
  const double soundTotal = AsItStandsCost(sample);
  double bestTotal = soundTotal;
  Chain best;
  // The best reading whose letters differ from the best one's, and the best one's text: a
  // line that two repairs read about as well is not repaired on its own evidence (two that
  // differ only in a sign or two are one as far as that goes).
  double secondTotal = soundTotal;
  std::u32string secondText(sample);
  std::u32string bestText(sample);
  const std::size_t maxLost = MaxLost(sample.size());
  // The best reading of one layer, which a reading of two must beat by more than its
  // chain's price where both read like text (see below).
  double shallowTotal = soundTotal;
  Chain shallow;
  std::u32string shallowText;

  const auto consider = [&](const Chain& chain, std::u32string_view text) {
    if (text.empty()) return;
    const double total = RepairedCost(text) + ChainCost(chain);
    if (chain.depth == 1 && total < shallowTotal) {
      shallowTotal = total;
      shallow = chain;
      shallowText = text;
    }
    if (total < bestTotal) {
      if (!SameLetters(text, bestText)) {
        secondTotal = bestTotal;
        secondText = bestText;
      }
      bestText = text;
      bestTotal = total;
      best = chain;
    } else if (total < secondTotal && !SameLetters(text, bestText)) {
      secondTotal = total;
      secondText = text;
    }
  };

  std::u32string outer;
  std::u32string inner;
  const CodeMask readings = CodesOfAll(sample);
  for (const Code read : kOrder) {
    if ((readings & CodeBit(read)) == 0) continue;
    for (const Code written : kOrder) {
      std::size_t lost = 0;
      if (!UndoLayer(sample, {written, read}, outer, lost, maxLost, bytes)) continue;
      if (outer == sample) continue;
      Chain one;
      one.depth = 1;
      one.layers[0] = {written, read};
      consider(one, outer);
      // A layer below it. Of the two layers at most one was written in a one-byte code:
      // a text taken for another code is saved as UTF-8, as a rule.
      const CodeMask below = CodesOfAll(outer);
      for (const Code read2 : kOrder) {
        if ((below & CodeBit(read2)) == 0) continue;
        for (const Code written2 : kOrder) {
          if (written != kUtf8 && written2 != kUtf8) continue;
          std::size_t lost2 = lost;
          if (!UndoLayer(outer, {written2, read2}, inner, lost2, maxLost, bytes)) continue;
          Chain two;
          two.depth = 2;
          two.layers[0] = {written2, read2};
          two.layers[1] = {written, read};
          consider(two, inner);
        }
      }
    }
  }
  // Where one layer already gives text that reads like text, a second one is taken only if
  // it reads better by kDeepGain a character as well: over a long line of short words the
  // model can read a rare chain of two a little better, and a text broken twice is rarer
  // than one broken once. Else the two stand as rivals, and the line is not sure of either.
  if (best.depth == 2 && shallow.depth == 1 &&
      shallowTotal - ChainCost(shallow) <= kTextCost * static_cast<double>(shallowText.size()) &&
      shallowTotal - bestTotal < kDeepGain * static_cast<double>(Weight(shallowText))) {
    if (!SameLetters(shallowText, bestText) && bestTotal < secondTotal) {
      secondTotal = bestTotal;
      secondText = bestText;
    }
    best = shallow;
    bestTotal = shallowTotal;
    bestText = shallowText;
  }
  if (best.depth == 0) return verdict;
  std::size_t lost = 0;
  std::u32string text;
  if (!UndoChain(line, best, text, lost)) return verdict;
  // Over the whole line, each side priced by its start.
  const std::u32string_view lineSample = line.substr(0, kCostSample);
  const Price linePrice = AsItStandsPrice(lineSample);
  const double lineTotal =
      linePrice.pairs / static_cast<double>(lineSample.size()) * static_cast<double>(line.size());
  const std::u32string_view textSample = std::u32string_view(text).substr(0, kCostSample);
  const double fullTotal = textSample.empty()
                               ? 0.0
                               : RepairedCost(textSample) / static_cast<double>(textSample.size()) *
                                     static_cast<double>(text.size());
  // Triples of letters add to the evidence, each side by its start as well.
  const double textTriples = textSample.empty() ? 0.0
                                                : TrigramExcess(textSample) /
                                                      static_cast<double>(textSample.size()) *
                                                      static_cast<double>(text.size());
  const double difference = linePrice.triples / static_cast<double>(lineSample.size()) *
                                static_cast<double>(line.size()) -
                            textTriples;
  const double evidence = lineTotal - fullTotal - ChainCost(best) +
                          TriplesEvidence(difference, lineSample, textSample, textTriples);
  verdict.chain = best;
  verdict.text = std::move(text);
  verdict.lost = lost;
  verdict.evidence = evidence;
  verdict.gain = verdict.evidence / static_cast<double>(Weight(verdict.text));
  verdict.cost = fullTotal / static_cast<double>(verdict.text.size());
  // The lead is also judged by triples of letters: pairs tell two texts of small letters
  // apart poorly (the two directions of the swap of windows-1251 and KOI8-R read a line of
  // capitals back as «ильном порядке» and as «кныпро трфудме»).
  verdict.lead = secondTotal - bestTotal + TrigramExcess(secondText) - TrigramExcess(bestText);
  return verdict;
}

// The threads that read lines ahead of their decisions: each takes a few lines of the oldest
// group not yet taken, and whoever waits for a group reads lines too.
class Repairer::Workers {
 public:
  Workers(const Repairer& owner, unsigned count) : owner_(owner) {
    threads_.reserve(count);
    for (unsigned i = 0; i < count; ++i) threads_.emplace_back([this] { Run(); });
  }
  ~Workers() {
    {
      const std::lock_guard lock(mutex_);
      stop_ = true;
    }
    work_.notify_all();
    for (std::thread& thread : threads_) thread.join();
  }
  Workers(const Workers&) = delete;
  Workers& operator=(const Workers&) = delete;

  void Add(Group& group) {
    if (group.count == 0) return;
    {
      const std::lock_guard lock(mutex_);
      queue_.push_back(&group);
    }
    work_.notify_all();
  }
  bool Read(const Group& group) {
    const std::lock_guard lock(mutex_);
    return group.done == group.count;
  }
  void Wait(const Group& group) {
    std::unique_lock lock(mutex_);
    while (group.done < group.count) {
      if (!ReadSome(lock)) read_.wait(lock);
    }
  }

 private:
  // Lines a worker takes at a time.
  static constexpr std::size_t kLinesATurn = 8;

  void Run() {
    std::unique_lock lock(mutex_);
    for (;;) {
      work_.wait(lock, [this] { return stop_ || !queue_.empty(); });
      if (stop_) return;
      ReadSome(lock);
    }
  }
  // Reads a few lines of the oldest group not yet taken, the lock let go meanwhile; false
  // where none is left.
  bool ReadSome(std::unique_lock<std::mutex>& lock) {
    if (queue_.empty()) return false;
    Group& group = *queue_.front();
    const std::size_t begin = group.next;
    const std::size_t end = std::min(begin + kLinesATurn, group.count);
    group.next = end;
    if (end == group.count) queue_.pop_front();
    lock.unlock();
    const std::span<const Chain> expected(group.expected.data(), group.expectedCount);
    for (std::size_t i = begin; i < end; ++i) owner_.Read(group.lines[i], expected, true);
    lock.lock();
    group.done += end - begin;
    if (group.done == group.count) read_.notify_all();
    return true;
  }

  const Repairer& owner_;
  std::mutex mutex_;
  std::condition_variable work_;  // a group was added, or the workers are to stop
  std::condition_variable read_;  // a group was read whole
  std::deque<Group*> queue_;      // groups with lines no one has taken yet
  bool stop_ = false;
  std::vector<std::thread> threads_;
};

Repairer::Repairer(Encoding stored, unsigned workers)
    : stored_(stored), filling_(std::make_unique<Group>()) {
  if (workers > 0) workers_ = std::make_unique<Workers>(*this, workers);
}

Repairer::~Repairer() {
  // The workers may be reading the groups.
  workers_.reset();
}

void Repairer::Feed(std::string_view bytes) {
  while (!bytes.empty()) {
    const std::size_t eol = bytes.find('\n');
    const std::size_t room = kMaxLine - partial_.size();
    if (eol == std::string_view::npos || eol > room) {
      const std::size_t take = std::min(bytes.size(), room);
      partial_.append(bytes.substr(0, take));
      bytes.remove_prefix(take);
      if (partial_.size() == kMaxLine) {
        // A line too long to judge whole is judged in pieces, each cut after an ASCII byte
        // (a space, as a rule), never inside a character or the pair of characters that a
        // broken letter became.
        std::size_t cut = partial_.size();
        for (std::size_t back = 0; back < kMaxCutBack; ++back) {
          if ((partial_[partial_.size() - 1 - back] & 0x80) == 0) {
            cut = partial_.size() - back;
            break;
          }
        }
        if (cut == partial_.size() && stored_ == encUtf8) {
          while (cut > 0 && IsUtf8Continuation(partial_[cut - 1])) --cut;
          if (cut > 0) --cut;  // the lead byte
        }
        const std::string rest = partial_.substr(cut);
        partial_.resize(cut);
        AddLine(partial_, "");
        partial_ = rest;
      }
      continue;
    }
    // A line whole in the bytes fed is taken from them.
    std::string_view line = bytes.substr(0, eol);
    if (!partial_.empty()) {
      partial_.append(line);
      line = partial_;
    }
    bytes.remove_prefix(eol + 1);
    if (!line.empty() && line.back() == '\r') {
      line.remove_suffix(1);
      AddLine(line, "\r\n");
    } else {
      AddLine(line, "\n");
    }
    partial_.clear();
  }
  MarkFed();
}

void Repairer::Finish() {
  if (!partial_.empty()) AddLine(partial_, "");
  partial_.clear();
  CloseBatch();
  MarkFed();
  if (workers_) {
    Submit();
    while (!reading_.empty()) DecideOldest();
  }
}

void Repairer::Take(std::string& out) {
  if (workers_) {
    Submit();
    while (!reading_.empty()) DecideOldest();
  }
  fed_.clear();
  out.append(out_);
  out_.clear();
}

bool Repairer::PeekFed(std::string_view& bytes, RepairStats& stats, bool wait) {
  for (;;) {
    if (!fed_.empty()) {
      bytes = std::string_view(out_).substr(0, fed_.front().end);
      stats = fed_.front().stats;
      return true;
    }
    if (marks_.empty() || !workers_) return false;
    if (reading_.empty()) {
      // The batches it waits for are still in the group being filled.
      if (!wait) return false;
      Submit();
    }
    if (!wait && !workers_->Read(*reading_.front())) return false;
    DecideOldest();
  }
}

void Repairer::DropFed() {
  const std::size_t end = fed_.front().end;
  fed_.pop_front();
  // What is decided after it moves to the front, which a call's bytes at most.
  out_.erase(0, end);
  for (Fed& fed : fed_) fed.end -= end;
}

bool Repairer::TakeFed(std::string& out, RepairStats& stats, bool wait) {
  std::string_view bytes;
  if (!PeekFed(bytes, stats, wait)) return false;
  out.append(bytes);
  DropFed();
  return true;
}

void Repairer::MarkFed() {
  marks_.push_back({batchesClosed_, stats_.lines});
  // A call that closed no batch since the last one decided has decided its bytes already.
  HandOutFed();
}

void Repairer::HandOutFed() {
  while (!marks_.empty() && marks_.front().batches <= batchesDecided_) {
    RepairStats stats = stats_;
    stats.lines = marks_.front().lines;
    fed_.push_back({out_.size(), stats});
    marks_.pop_front();
  }
}

void Repairer::AddLine(std::string_view line, std::string_view end) {
  Pending& p = NextLine(*filling_);
  p.at = filling_->text.size();
  p.size = line.size();
  filling_->text.append(line);
  p.end = end;
  const bool blank = line.find_first_not_of(" \t") == std::string_view::npos;
  if (!midLine_) {
    ++lineNumber_;
    ++stats_.lines;
    textLines_ += blank ? 0 : 1;
  }
  midLine_ = end.empty();
  p.number = lineNumber_;
  p.textNumber = textLines_;
  pendingBytes_ += line.size();
  filling_->bytes += line.size();
  if (pendingBytes_ >= kBatchBytes || filling_->count - batchStart_ >= kBatchLines) CloseBatch();
}

Repairer::Pending& Repairer::NextLine(Group& group) {
  if (group.count == group.lines.size())
    return group.lines.emplace_back(), group.lines[group.count++];
  Pending& line = group.lines[group.count++];
  line.Reset();
  return line;
}

namespace {

// Characters a text kept for a line to come may hold: a few lines' worth, which most repairs
// fit, and little memory however many lines are kept.
constexpr std::size_t kKeptChars = 128;

void Keep(std::u32string& text) {
  if (text.capacity() > kKeptChars) {
    text = std::u32string();
  } else {
    text.clear();
  }
}

void Keep(LineVerdict& verdict) {
  Keep(verdict.text);
  verdict.chain = Chain{};
  verdict.lost = 0;
  verdict.gain = verdict.evidence = verdict.lead = verdict.cost = 0.0;
}

}  // namespace

void Repairer::Pending::Reset() {
  bytes = {};
  at = size = 0;
  end = {};
  chars = {};
  room = nullptr;
  cost = triples = std::numeric_limits<double>::quiet_NaN();
  Keep(russian);
  weight = 0;
  plain = true;
  frame = capitals = false;
  alphabet = OtherAlphabet::None;
  soundRead = readsSound = soundEnough = false;
  expected = {};
  tried = 0;
  taken = -1;
  searched = searchSure = false;
  Keep(ahead);
  decided = sure = false;
  Keep(verdict);
  number = textNumber = 0;
}

void Repairer::Seal(Group& group) {
  // A line has at most as many characters as bytes.
  group.chars.resize(group.text.size());
  for (std::size_t i = 0; i < group.count; ++i) {
    Pending& line = group.lines[i];
    line.bytes = std::string_view(group.text).substr(line.at, line.size);
    line.room = group.chars.data() + line.at;
  }
}

void Repairer::CloseBatch() {
  Group& group = *filling_;
  group.batchEnds.push_back(group.count);
  ++batchesClosed_;
  pendingBytes_ = 0;
  batchStart_ = group.count;
  if (!workers_) {
    // Each line read as it is decided, the batch at once.
    Seal(group);
    for (std::size_t i = 0; i < group.count; ++i) Read(group.lines[i], {}, false);
    DecideGroup(group);
    Clear(group);
    batchStart_ = 0;
  } else if (group.bytes >= kGroupBytes || group.count >= kGroupLines || batchesDecided_ == 0) {
    // The first batch goes alone, and is decided before any other is read: its chain is
    // what the lines after it are expected to meet.
    Submit();
  }
}

void Repairer::Clear(Group& group) {
  group.count = 0;
  // A group that held a very long line lets its room go.
  if (group.text.capacity() > 2 * kGroupBytes) {
    group.text = std::string();
    group.chars = std::u32string();
  }
  group.text.clear();
  group.chars.clear();
  group.batchEnds.clear();
  group.bytes = 0;
  group.expectedCount = 0;
  group.next = 0;
  group.done = 0;
}

void Repairer::Submit() {
  if (filling_->batchEnds.empty()) return;
  std::unique_ptr<Group> group;
  if (spare_.empty()) {
    group = std::make_unique<Group>();
  } else {
    group = std::move(spare_.back());
    spare_.pop_back();
  }
  group.swap(filling_);
  // The lines after the last batch closed stay to be filled.
  for (std::size_t i = batchStart_; i < group->count; ++i) {
    Pending& line = NextLine(*filling_);
    std::swap(line, group->lines[i]);
    const std::size_t at = filling_->text.size();
    filling_->text.append(group->text, line.at, line.size);
    line.at = at;
  }
  group->count = batchStart_;
  Seal(*group);
  group->bytes -= pendingBytes_;
  filling_->bytes = pendingBytes_;
  batchStart_ = 0;
  // The lines are likely to meet the chain they would meet now, or the one before it: a
  // file broken two ways goes from one to the other and back.
  if (haveLast_) {
    group->expected[group->expectedCount++] = last_;
    if (previous_.depth > 0 && !(previous_ == last_)) {
      group->expected[group->expectedCount++] = previous_;
    }
  }
  aheadBytes_ += group->bytes;
  aheadLines_ += group->count;
  reading_.push_back(std::move(group));
  workers_->Add(*reading_.back());
  while (!reading_.empty() &&
         (aheadBytes_ > kAheadBytes || aheadLines_ > kAheadLines || batchesDecided_ == 0)) {
    DecideOldest();
  }
}

void Repairer::DecideOldest() {
  std::unique_ptr<Group> group = std::move(reading_.front());
  reading_.pop_front();
  workers_->Wait(*group);
  DecideGroup(*group);
  aheadBytes_ -= group->bytes;
  aheadLines_ -= group->count;
  Clear(*group);
  spare_.push_back(std::move(group));
}

void Repairer::DecideGroup(Group& group) {
  std::size_t start = 0;
  for (const std::size_t end : group.batchEnds) {
    Decide(group.lines.begin() + static_cast<std::ptrdiff_t>(start),
           group.lines.begin() + static_cast<std::ptrdiff_t>(end));
    start = end;
    ++batchesDecided_;
    HandOutFed();
  }
}

void Repairer::Read(Pending& p, std::span<const Chain> expected, bool ahead) const {
  const std::string_view line = p.bytes;
  const bool ascii = std::all_of(line.begin(), line.end(), [](char b) { return (b & 0x80) == 0; });
  if (ascii) return;
  p.plain = false;
  char32_t* const chars = p.room;
  std::size_t count = 0;
  // The characters beyond ASCII are counted as they are read, and whether any is a letter of
  // another Cyrillic alphabet than the Russian one (else the line is in none).
  std::size_t high = 0;
  bool otherLetters = false;
  if (stored_ == encUtf8) {
    for (std::size_t pos = 0; pos < line.size() && !p.plain;) {
      const char32_t c = DecodeUtf8(line, pos);
      if (c == kBadUtf8 || c == kCutUtf8) p.plain = true;
      high += c >= 0x80 ? 1 : 0;
      otherLetters = otherLetters || IsLetterBeyondRussian(c);
      chars[count++] = c;
    }
  } else {
    const CharTable& reading = ReadingOf(CodeOf(stored_));
    for (const char b : line) {
      const char32_t c = reading[static_cast<unsigned char>(b)];
      if (c == kNoChar) p.plain = true;
      high += c >= 0x80 ? 1 : 0;
      otherLetters = otherLetters || IsLetterBeyondRussian(c);
      chars[count++] = c;
    }
  }
  if (p.plain) return;
  p.chars = std::u32string_view(chars, count);
  p.weight = std::max<std::size_t>(high, 1);  // as Weight counts them
  p.capitals = MayBeSoundCapitals(p.chars);
  p.frame = IsFrameLine(p.chars);
  if (p.frame || p.weight < kSureChars) return;
  p.alphabet = otherLetters ? JudgeOtherAlphabet(p.chars) : OtherAlphabet::None;
  // Read as the batch is decided, the rest is worked out where the decision needs it.
  if (p.alphabet == OtherAlphabet::Evident || !ahead) return;
  for (const Chain& chain : expected) {
    p.expected[p.tried++] = chain;
    if (RepairWith(p, chain, kSureGain, 0.0, Judge::LikeText, p.ahead)) {
      p.taken = p.tried - 1;
      return;
    }
  }
  ReadWords(p);
  if (!p.readsSound) Search(p);
}

void Repairer::Price(Pending& line) {
  if (!std::isnan(line.cost)) return;
  // The line as it stands is priced by its start: a long line's broken and sound readings
  // differ by far more than a sample's error.
  const std::u32string_view sample = std::u32string_view(line.chars).substr(0, kCostSample);
  line.russian = AsRussianReads(sample);
  line.cost = TotalCost(AsRead(sample, line.russian)) / static_cast<double>(sample.size());
}

void Repairer::ReadWords(Pending& line) {
  line.soundRead = true;
  const std::u32string_view start = std::u32string_view(line.chars).substr(0, kCostSample);
  const double wordCost = line.alphabet == OtherAlphabet::None
                              ? WordCostPerChar(start)
                              : WordCostPerChar(AsRussianKin(start));
  line.readsSound =
      wordCost <= (MostlyCapitals(start) ? kCapitalsSoundCost : kSoundCost) && !HasLetterRun(start);
  // Counted as if each word were said once, as the evidence of a repair is.
  line.soundEnough = line.readsSound && DistinctReaches(start, static_cast<double>(line.weight),
                                                        static_cast<double>(kSoundChars));
}

bool Repairer::TryChain(Pending& line, const Chain& chain, double gain, double evidence,
                        Judge judge) {
  return RepairWith(line, chain, gain, evidence, judge, line.verdict);
}

bool Repairer::RepairWith(Pending& line, const Chain& chain, double gain, double evidence,
                          Judge judge, LineVerdict& into) const {
  std::u32string text;
  std::size_t lost = 0;
  if (!UndoChain(line.chars, chain, text, lost) || text.empty() || !Fits(text)) return false;
  Price(line);
  // Priced by its start, as the line is; compared over the whole line.
  const std::u32string_view sample = std::u32string_view(text).substr(0, kCostSample);
  double got = RepairedCost(sample) / static_cast<double>(sample.size());
  if (judge == Judge::LikeText && !ReadsLikeText(got, text)) return false;
  if (judge == Judge::Following) {
    got = RepairedCost(WithAbbreviationsSmall(sample)) / static_cast<double>(sample.size());
  }
  const double n = static_cast<double>(text.size());
  const double weight = static_cast<double>(Weight(text));
  const double lineChars = static_cast<double>(line.chars.size());
  double total = line.cost * lineChars - got * n;
  // Triples of letters count as in the search, for a sure line whose evidence they are part
  // of: it takes the chain of its neighbours only where that reads about as well.
  if (judge == Judge::AsSearched) {
    const double triples = TrigramExcess(sample) / static_cast<double>(sample.size()) * n;
    const std::u32string_view start = std::u32string_view(line.chars).substr(0, kCostSample);
    // Taken when first needed: few lines need them.
    if (std::isnan(line.triples)) {
      line.triples = TrigramExcess(AsRead(start, line.russian)) / static_cast<double>(start.size());
    }
    total += TriplesEvidence(line.triples * lineChars - triples, start, sample, triples);
  }
  const double g = total / weight;
  if (g < gain || g * weight < evidence) return false;
  into.chain = chain;
  // Copied into the room the verdict has, where it has enough: a verdict read ahead is taken
  // on another thread, which should not free what this one allocated.
  into.text.assign(text);
  into.lost = lost;
  into.gain = g;
  into.evidence = g * weight;
  into.cost = got;
  return true;
}

bool Repairer::Fits(std::u32string_view text) const {
  if (stored_ == encUtf8) return true;
  const CodeWriters& writers = CodeWriters::Get();
  const CodeMask bit = CodeBit(CodeOf(stored_));
  return std::ranges::all_of(
      text, [&](char32_t c) { return c == kLostChar || (writers.CodesOf(c) & bit) != 0; });
}

void Repairer::NoteLast(const Chain& chain) {
  if (!(chain == last_)) previous_ = last_;
  last_ = chain;
}

void Repairer::Search(Pending& line) const {
  line.searched = true;
  LineVerdict& v = line.ahead;
  LineVerdict found = SearchLine(line.chars);
  // Into the room the verdict has, as above.
  v.chain = found.chain;
  v.text.assign(found.text);
  v.lost = found.lost;
  v.gain = found.gain;
  v.evidence = found.evidence;
  v.lead = found.lead;
  v.cost = found.cost;
  // The evidence, the lead over other letters and the characters, of words said once each.
  const double share = v.chain.depth > 0
                           ? DistinctShare(std::u32string_view(line.chars).substr(0, kSearchChars))
                           : 1.0;
  line.searchSure =
      v.chain.depth > 0 && v.gain >= kSureGain && v.evidence * share >= kSureEvidence &&
      !ChangesOnlyMixedWords(line.chars, v.text) &&
      !ReadsBetterOnlyByRuns(line.chars, v.chain, v.text) && v.lead * share >= kSureLead &&
      static_cast<double>(Weight(v.text)) * share >= static_cast<double>(kSureChars) &&
      ReadsLikeText(v.cost, v.text) && Fits(v.text);
}

void Repairer::Decide(std::vector<Pending>::iterator first, std::vector<Pending>::iterator last) {
  const std::span<Pending> batch(first, last);
  // The chain of the last sure line of the batches before, for the lines before this
  // batch's first sure one.
  const Chain before = last_;
  const bool haveBefore = haveLast_;
  const std::uint64_t beforeNumber = lastNumber_;
  // Each line on its own evidence: the last chain found first, the search where the line
  // reads unlike text.
  // Lines of capitals that read as sound text, and those that a repair reads far better.
  std::size_t soundCapitals = 0;
  std::size_t brokenCapitals = 0;
  std::vector<Pending*> readAsSoundCapitals;
  for (Pending& line : batch) {
    // A line of too few characters beyond ASCII to tell is left to follow its neighbours. One
    // plainly in another Cyrillic alphabet, which the model judges poorly, stays as it is, and
    // a short one follows only where the repair reads better.
    if (line.plain) continue;
    // A frame stays as it is, and follows no one.
    if (line.frame) {
      line.decided = true;
      continue;
    }
    if (line.weight < kSureChars) continue;
    if (line.alphabet == OtherAlphabet::Evident) {
      line.decided = line.weight >= kSoundChars;
      continue;
    }
    // The last chain is taken without a search only where its repair reads like text: one
    // garbage reads better than another by far, and a line of enough letters to tell is
    // searched. A line of capitals so taken goes to the count below.
    const bool capitals = line.capitals;
    // Its repair by the chain it was expected to meet, where that is the last chain, was
    // tried as it was read.
    int expected = -1;
    for (int k = 0; k < line.tried; ++k) {
      if (line.expected[k] == last_) expected = k;
    }
    const bool taken = expected >= 0 && line.taken == expected;
    if (haveLast_ && taken) std::swap(line.verdict, line.ahead);
    if (haveLast_ &&
        (expected >= 0 ? taken : TryChain(line, last_, kSureGain, 0.0, Judge::LikeText))) {
      line.decided = true;
      line.sure = line.verdict.evidence >= kSureEvidence;
      brokenCapitals += capitals ? 1 : 0;
      continue;
    }
    if (!line.soundRead) ReadWords(line);
    if (line.readsSound) {
      line.decided = line.soundEnough;
      if (capitals) {
        ++soundCapitals;
        readAsSoundCapitals.push_back(&line);
      }
      continue;
    }
    if (!line.searched) Search(line);
    LineVerdict& v = line.ahead;
    if (line.searchSure) {
      std::swap(line.verdict, v);
      line.decided = line.sure = true;
      if (capitals) {
        ++brokenCapitals;
      } else {
        NoteLast(line.verdict.chain);
        haveLast_ = true;
      }
    } else if (capitals && v.evidence <= 0.0) {
      ++soundCapitals;
    }
  }
  // Where more lines of capitals read as sound text than as broken, the text is one in
  // capitals, and a line of them that some repair reads better is a rare word that stays.
  // Where fewer do, the lines of capitals that read as sound words may follow the broken ones
  // around them: the swap turns a sentence's small letters into capitals that read as well.
  if (soundCapitals > brokenCapitals) {
    for (Pending& line : batch) {
      if (line.verdict.chain.depth > 0 && line.capitals) {
        line.verdict = LineVerdict{};
        line.sure = false;
      }
    }
  } else {
    for (Pending* line : readAsSoundCapitals) line->decided = false;
  }
  // The nearest sure lines around each line, within kFollowReach lines not blank; before the first,
  // the batches before.
  const std::size_t count = batch.size();
  struct Sure {
    const Chain* chain = nullptr;
    std::uint64_t textNumber = 0;
  };
  std::vector<Sure> sureBefore(count, haveBefore ? Sure{&before, beforeNumber} : Sure{});
  std::vector<Sure> sureAfter(count);
  for (std::size_t i = 1; i < count; ++i) {
    const Pending& p = batch[i - 1];
    sureBefore[i] = p.sure ? Sure{&p.verdict.chain, p.textNumber} : sureBefore[i - 1];
  }
  for (std::size_t i = count; i-- > 1;) {
    const Pending& p = batch[i];
    sureAfter[i - 1] = p.sure ? Sure{&p.verdict.chain, p.textNumber} : sureAfter[i];
  }
  const auto neighbours = [&](std::size_t i) {
    const std::uint64_t at = batch[i].textNumber;
    const Sure& b = sureBefore[i];
    const Sure& a = sureAfter[i];
    return std::array<const Chain*, 2>{at - b.textNumber <= kFollowReach ? b.chain : nullptr,
                                       a.textNumber - at <= kFollowReach ? a.chain : nullptr};
  };
  // A sure line whose chain its neighbours do not share takes theirs where it reads about
  // as well: a few letters of a short line may read better through another code by chance
  // («но 12,4 ГБ», KOI8-R read as windows-1251, reads better still taken for code page 866,
  // as frames), a file is seldom broken two ways.
  for (std::size_t i = 0; i < count; ++i) {
    Pending& line = batch[i];
    if (!line.sure) continue;
    const std::array<const Chain*, 2> around = neighbours(i);
    if (std::ranges::any_of(
            around, [&](const Chain* c) { return c != nullptr && *c == line.verdict.chain; })) {
      continue;
    }
    for (const Chain* chain : around) {
      if (chain == nullptr) continue;
      // TryChain's evidence leaves the chains' own cost out; the search's has it.
      const double evidence = line.verdict.evidence + ChainCost(*chain) - kSureEvidence;
      // Their repair need not read like text by itself: the line's own did, and theirs reads
      // within kSureEvidence of it. A word cut at a snippet's or a piece's start («рд Шоу»)
      // reads unlike any text.
      if (TryChain(line, *chain, -kFollowNats, evidence, Judge::AsSearched)) break;
    }
  }
  for (std::size_t i = count; i-- > 0;) {
    if (batch[i].sure) {
      NoteLast(batch[i].verdict.chain);
      lastNumber_ = batch[i].textNumber;
      break;
    }
  }
  // A line that tells too little follows a sure neighbour, the one before first, unless the
  // neighbours' repair reads clearly worse.
  for (std::size_t i = 0; i < count; ++i) {
    Pending& line = batch[i];
    if (line.plain || line.decided) continue;
    // One in another Cyrillic alphabet follows only where the repair reads better.
    const bool other = line.weight >= kSureChars && line.alphabet == OtherAlphabet::Evident;
    const double follow = other ? 0.0 : -kFollowNats;
    for (const Chain* chain : neighbours(i)) {
      if (chain != nullptr && TryChain(line, *chain, follow, follow, Judge::Following)) {
        break;
      }
    }
  }
  for (Pending& line : batch) Emit(line);
}

void Repairer::Emit(Pending& line) {
  if (!line.plain) stats_.nonAsciiChars += line.chars.size();
  const LineVerdict& v = line.verdict;
  if (v.chain.depth == 0) {
    out_ += line.bytes;
    out_ += line.end;
    return;
  }
  ++stats_.repairedLines;
  stats_.repairedChars += v.text.size();
  if (v.lost > 0) {
    if (stats_.lost == 0) stats_.firstLostLine = line.number;
    stats_.lost += v.lost;
  }
  auto tally = std::find_if(tally_.begin(), tally_.end(),
                            [&](const Tally& t) { return t.chain == v.chain; });
  if (tally == tally_.end() && tally_.size() < 16) {
    tally_.push_back({v.chain, 0, 0, 0.0});
    tally = tally_.end() - 1;
  }
  if (tally != tally_.end()) {
    ++tally->lines;
    tally->chars += v.text.size();
    tally->evidence += v.evidence;
    if (tally->chars > stats_.mainChars) {
      stats_.mainChain = tally->chain;
      stats_.mainChars = tally->chars;
      stats_.mainLines = tally->lines;
      stats_.evidence = tally->evidence;
    }
  }
  if (stored_ == encUtf8) {
    AppendUtf8(v.text, out_);
  } else {
    // A lost character comes out as the byte that has no equivalent, which the recoding
    // replaces.
    const CodeWriters& writers = CodeWriters::Get();
    const CodeMask bit = CodeBit(CodeOf(stored_));
    for (const char32_t c : v.text) {
      const bool has = c != kLostChar && (writers.CodesOf(c) & bit) != 0;
      out_.push_back(has ? static_cast<char>(writers.ByteOf(CodeOf(stored_), c)) : char{NoEquiv});
    }
  }
  out_ += line.end;
}

RepairPlan FindLayers(std::string_view bytes, Encoding stored) {
  Repairer repairer(stored);
  repairer.Feed(bytes);
  repairer.Finish();
  const RepairStats& s = repairer.Stats();
  RepairPlan plan;
  plan.stored = stored;
  plan.lines = s.lines;
  plan.repairedLines = s.repairedLines;
  if (s.mainChars == 0) return plan;
  plan.chain = s.mainChain;
  plan.otherLines = s.repairedLines - s.mainLines;
  // A model is never quite sure: the evidence in nats, tempered, and capped.
  // (Lines that followed their neighbours count too, and may read a little worse: the sum
  // can fall below nothing, which is no confidence at all.)
  plan.confidence = std::min(0.99, 1.0 - std::exp(-0.5 * std::max(0.0, s.evidence)));
  return plan;
}

std::string PlanText(const RepairPlan& plan) {
  if (plan.chain.depth == 0) return "no damage found";
  const int percent = static_cast<int>(std::floor(plan.confidence * 100.0));
  std::string text = ChainText(plan.chain);
  // Kept in a one-byte code, the text was written in it anew, whatever code it was first in.
  if (EncodingOf(plan.chain.layers[plan.chain.depth - 1].written) != plan.stored ||
      IsOneByte(plan.stored)) {
    text += ", saved as " + std::string(InfoOf(plan.stored).name);
  }
  text += " (" + std::to_string(percent) + "%)";
  if (plan.otherLines > 0) {
    text += ", and " + std::to_string(plan.otherLines) +
            (plan.otherLines == 1 ? " line otherwise" : " lines otherwise");
  }
  return text;
}

namespace {

// The one-byte codes that a text whose letters a wrong reading swapped was saved in, as a
// rule (RepairFacts::keptAfterSwap), in the repair's order of codes.
constexpr bool KeptAfterSwap(const EncodingInfo& info) { return info.repair.keptAfterSwap; }
constexpr auto kKeptIn = [] {
  std::array<Encoding, std::ranges::count_if(kEncodings, KeptAfterSwap)> kept{};
  std::size_t n = 0;
  for (const Code code : kOrder) {
    if (KeptAfterSwap(InfoOf(EncodingOf(code)))) kept.at(n++) = EncodingOf(code);
  }
  return kept;
}();
static_assert(std::ranges::all_of(kEncodings,
                                  [](const EncodingInfo& info) {
                                    return !KeptAfterSwap(info) ||
                                           (info.form == EncodingForm::OneByte &&
                                            info.repair.order >= 0);
                                  }),
              "a swapped text is kept in a one-byte code that chains go through");

// The lines of a sample looked at first: from the first line with a byte beyond ASCII, up to
// kGlanceLines lines of kSureChars such bytes (the fewest a line is judged on), or about
// kGlanceBytes. A text's first lines may be a title in ASCII.
std::string_view Glance(std::string_view sample) {
  std::size_t start = 0;
  while (start < sample.size()) {
    const std::size_t end = std::min(sample.find('\n', start), sample.size());
    const std::string_view line = sample.substr(start, end - start);
    if (std::ranges::any_of(line, [](char b) { return (b & 0x80) != 0; })) break;
    start = end + 1;
  }
  if (start >= sample.size()) return {};
  std::size_t end = start;
  for (std::size_t judged = 0;
       end < sample.size() && judged < kGlanceLines && end - start < kGlanceBytes;) {
    const std::size_t eol = std::min(sample.find('\n', end), sample.size());
    const std::string_view line = sample.substr(end, eol - end);
    const auto high = std::ranges::count_if(line, [](char b) { return (b & 0x80) != 0; });
    judged += static_cast<std::size_t>(high) >= kSureChars ? 1 : 0;
    end = std::min(eol + 1, sample.size());
  }
  return sample.substr(start, end - start);
}

// What the repair makes of a sample read in a code it may be kept in.
struct KeptReading {
  std::u32string text;  // the repaired characters, lines and all
  Chain chain;          // the damage of most of them; none when nothing was repaired
};

std::u32string ReadIn(std::string_view bytes, Encoding code) {
  const CharTable& chars = ReadingOf(CodeOf(code));
  std::u32string text(bytes.size(), U'\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    text[i] = chars[static_cast<unsigned char>(bytes[i])];
  }
  return text;
}

KeptReading RepairedAs(std::string_view sample, Encoding kept) {
  Repairer repairer(kept);
  repairer.Feed(sample);
  repairer.Finish();
  std::string bytes;
  repairer.Take(bytes);
  return {ReadIn(bytes, kept), repairer.Stats().mainChain};
}

// Whether a repair of a sample kept in a code only reads it in another code: the chain wrote
// the text in a one-byte code and read it as the code it is kept in, or as a near twin of
// it (KOI8-U of KOI8-R), so that most letters it changes are what the sample's bytes are in
// the code first written. Such a sample is a sound text in that code, and is the guess's
// to name.
bool ReadsAsWritten(std::string_view sample, const KeptReading& repaired, Encoding kept) {
  const Code written = repaired.chain.layers[0].written;
  if (!IsOneByteCode(written) || repaired.text.size() != sample.size()) return false;
  const std::u32string asKept = ReadIn(sample, kept);
  const std::u32string asWritten = ReadIn(sample, EncodingOf(written));
  std::size_t changed = 0;
  std::size_t same = 0;
  for (std::size_t i = 0; i < sample.size(); ++i) {
    if (repaired.text[i] == asKept[i]) continue;
    ++changed;
    same += repaired.text[i] == asWritten[i] ? 1 : 0;
  }
  return same * 2 > changed;
}

// Whether two codes read most characters beyond ASCII of a sample alike (KOI8-U and KOI8-R a
// text without Ukrainian letters): the guess, which takes one for the other on a letter or
// two, then tells little between them. A few characters tell nothing: the guess stands.
bool ReadAlike(std::string_view sample, Encoding a, Encoding b) {
  const CharTable& one = ReadingOf(CodeOf(a));
  const CharTable& other = ReadingOf(CodeOf(b));
  std::size_t high = 0;
  std::size_t apart = 0;
  for (const char c : sample) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x80) continue;
    ++high;
    apart += one[byte] != other[byte] ? 1 : 0;
  }
  return high >= kSoundChars && apart * 4 <= high;
}

// A sample's text as the repair gives it back kept in a code, priced: by pairs and triples of
// letters, as two repairs of a line are told apart, with the chain found and the code itself.
double KeptPrice(Encoding kept, const KeptReading& repaired) {
  const Price price = AsItStandsPrice(repaired.text);
  const double chain = repaired.chain.depth > 0 ? ChainCost(repaired.chain) : 0.0;
  return price.pairs + price.triples + chain + WriterCost(CodeOf(kept));
}

bool ReadsSound(std::string_view sample, Encoding guess) {
  // Line by line, as the repair reads them: a line in another Cyrillic alphabet by the Russian
  // kin of its letters; and a text of which a quarter of the characters beyond ASCII stand in
  // lines plainly in another alphabet that read as words, which no wrong reading of Russian
  // makes, is sound too.
  const std::u32string text = ReadIn(sample, guess);
  std::u32string words;
  std::size_t high = 0;
  std::size_t evident = 0;
  for (std::size_t start = 0; start < text.size();) {
    std::size_t end = text.find(U'\n', start);
    if (end == std::u32string::npos) end = text.size();
    std::u32string_view line = std::u32string_view(text).substr(start, end - start);
    start = end + 1;
    if (line.ends_with(U'\r')) line.remove_suffix(1);
    const auto lineHigh =
        static_cast<std::size_t>(std::ranges::count_if(line, [](char32_t c) { return c >= 0x80; }));
    high += lineHigh;
    const OtherAlphabet alphabet = JudgeOtherAlphabet(line);
    const std::u32string read =
        alphabet == OtherAlphabet::None ? std::u32string(line) : AsRussianKin(line);
    if (alphabet == OtherAlphabet::Evident && WordCostPerChar(read) <= kSoundCost) {
      evident += lineHigh;
    }
    words += read;
    words += U' ';
  }
  return evident * 4 >= high || WordCostPerChar(words) <= kKeptSoundCost;
}

// The code a one-byte sample is kept in, where the guess reads it as `guess`. The guess reads
// the bytes as they stand, and a text whose letters a wrong reading swapped reads as no code's
// text: it is read through the repair as each code it may be kept in, and a code whose repair
// gives back text that reads better than the guess's (repaired too) by kSureEvidence, as a
// line is repaired on its own evidence, is taken. A twin of the guess need not: the guess
// tells little between the two. A sample whose first lines read as sound text is the guess's,
// and a code that repairs nothing of them, or only reads them in another code, is not the one.
Encoding KeptCodeOf(std::string_view sample, Encoding guess) {
  const std::string_view glance = Glance(sample);
  if (ReadsSound(glance, guess)) return guess;
  // The repair as a code, over the whole sample where it repairs the first lines.
  const auto repaired = [&](Encoding code) -> std::optional<KeptReading> {
    KeptReading first = RepairedAs(glance, code);
    if (first.chain.depth == 0 || (code != guess && ReadsAsWritten(glance, first, code))) {
      return std::nullopt;
    }
    if (glance.size() == sample.size()) return first;
    return RepairedAs(sample, code);
  };
  const std::optional<KeptReading> asGuessed = repaired(guess);
  Encoding best = guess;
  double bestPrice =
      KeptPrice(guess, asGuessed ? *asGuessed : KeptReading{ReadIn(sample, guess), {}});
  for (const Encoding kept : kKeptIn) {
    if (kept == guess) continue;
    const std::optional<KeptReading> reading = repaired(kept);
    if (!reading || reading->chain.depth == 0 || ReadsAsWritten(sample, *reading, kept)) continue;
    const double margin = ReadAlike(sample, kept, guess) ? 0.0 : kSureEvidence;
    const double price = KeptPrice(kept, *reading) + margin;
    if (price < bestPrice) {
      best = kept;
      bestPrice = price;
    }
  }
  return best;
}

}  // namespace

Encoding StoredCodeOf(std::string_view sample) {
  bool high = false;
  for (std::size_t pos = 0; pos < sample.size();) {
    const char32_t c = DecodeUtf8(sample, pos);
    if (c == kBadUtf8) {
      high = false;
      break;
    }
    // A character cut at the end is no evidence: a one-byte text may end in any byte.
    high = high || (c >= 0x80 && c != kCutUtf8);
  }
  if (high) return encUtf8;
  const Encoding guess = DetectEncoding(sample).encoding;
  if (!IsOneByte(guess)) return guess;
  return KeptCodeOf(sample.substr(0, kKeptSample), guess);
}

namespace {

// The characters of bytes in a one-byte code or UTF-8.
std::u32string CharactersOf(std::string_view bytes, Encoding code) {
  std::u32string chars;
  chars.reserve(bytes.size());
  if (code == encUtf8) {
    for (std::size_t pos = 0; pos < bytes.size();) chars.push_back(DecodeUtf8(bytes, pos));
    return chars;
  }
  const CharTable& table = CharsOf(code);
  for (const char b : bytes) chars.push_back(table[static_cast<unsigned char>(b)]);
  return chars;
}

// Whether a repaired text is the guess's reading with most of its letters swapped for
// others: most characters beyond ASCII differ where the readings line up (a UTF-8 text and
// its one-byte original do not), and the original has about as many Cyrillic letters (a
// repair that makes frames of them has found no letters). A repair that reads most letters
// as the guess does may only read the text in the guess's code after all (KOI8-R "read as
// 866", where the stored code was taken for 866), or differ in the letters of another
// alphabet (KOI8-U's Ukrainian ones).
bool SwappedFrom(std::u32string_view original, std::u32string_view read) {
  if (10 * CyrillicLetters(original) < 9 * CyrillicLetters(read)) return false;
  if (original.size() != read.size()) return true;
  std::size_t beyond = 0;
  std::size_t differ = 0;
  for (std::size_t i = 0; i < original.size(); ++i) {
    if (original[i] < 0x80 && read[i] < 0x80) continue;
    ++beyond;
    differ += original[i] != read[i] ? 1 : 0;
  }
  return 2 * differ > beyond;
}

}  // namespace

bool LooksSwapped(std::string_view whole, Encoding reading) {
  if (!IsOneByte(reading) && reading != encUtf8) return false;
  const std::u32string read = CharactersOf(whole, reading);
  if (CyrillicLetters(read) >= kFewLettersToTell) return false;
  const Encoding stored = StoredCodeOf(whole);
  if (!IsOneByte(stored) && stored != encUtf8) return false;
  const RepairPlan plan = FindLayers(whole, stored);
  if (plan.chain.depth == 0 || plan.confidence < kSwappedConfidence) return false;
  std::u32string original;
  std::size_t lost = 0;
  return UndoChain(CharactersOf(whole, stored), plan.chain, original, lost) &&
         SwappedFrom(original, read);
}

}  // namespace vemor::repair
