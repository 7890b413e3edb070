#include "core/detect/file_guess.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "core/detect/line_costs.h"
#include "core/detect/scoring.h"
#include "core/encoding/characters.h"
#include "core/encoding/utf8.h"

namespace vemor {

using guess::Bit;
using guess::Byte;

namespace {

// A block allows the readings within this margin (nats, after tempering) of its best.
constexpr double kBlockMargin = 6.0;
// A block reads differently from the part before it only with at least this many bytes
// above 0x7F: a few letters in another code do not make a file mixed.
constexpr std::uint32_t kChangeHighBytes = 48;
// A block whose bytes above 0x7F cost the part's reading this much more each (nats, by
// byte counts) than the part's so far is searched for a part in another encoding ...
constexpr double kMisfit = 0.75;
// ... once the part has this many such bytes to compare with; the other encoding must
// then save this much (nats, after tempering) over reading the block the part's way.
constexpr std::uint64_t kSettledHighBytes = 2048;
constexpr double kSplitGain = 15.0;
// ... and this much for each of its bytes above 0x7F (nats): a text in the part's own
// encoding has runs of lines that another reads a little better.
constexpr double kRunGainPerHighByte = 2.0;
// A stretch of a block (two chunks of kStretchChunk bytes) whose bytes above 0x7F are this
// much rarer each (nats) in the part so far than the part's own are, on average, is
// searched the same way: a paragraph in another encoding is too short to change the byte
// counts of its block.
constexpr double kForeignStretch = 1.0;
constexpr std::size_t kStretchChunk = 128;
constexpr double kRarityScale = 16.0;  // the units of FileGuess::rarity_ in a nat
// The file's first blocks are weighed by the byte counts of each line, or of each piece of
// this many bytes of a longer line.
constexpr std::size_t kStartChunk = 256;
// The evidence for one code of a kin pair past which (nats) more letters would not turn the
// choice, and are not judged.
constexpr double kToldApart = 200.0;

guess::Histogram Count(std::string_view block) {
  // Four tables, so that neighbouring equal bytes do not wait on one another.
  std::array<std::array<std::uint32_t, 256>, 4> part{};
  const auto* p = reinterpret_cast<const unsigned char*>(block.data());
  std::size_t i = 0;
  for (; i + 4 <= block.size(); i += 4) {
    ++part[0][p[i]];
    ++part[1][p[i + 1]];
    ++part[2][p[i + 2]];
    ++part[3][p[i + 3]];
  }
  for (; i < block.size(); ++i) ++part[0][p[i]];
  guess::Histogram h{};
  for (int b = 0; b < 256; ++b) h[b] = part[0][b] + part[1][b] + part[2][b] + part[3][b];
  return h;
}

// The Latin readings, as a set.
constexpr EncodingMask kLatinBits = ((EncodingMask{1} << kLatinCount) - 1) << kFirstLatin;

EncodingMask LatinReadings(std::string_view bytes) { return guess::LatinReadings(Count(bytes)); }

std::uint64_t Sum(const guess::Histogram& h, int from, int to) {
  std::uint64_t n = 0;
  for (int b = from; b <= to; ++b) n += h[b];
  return n;
}

// Whether the byte counts allow valid UTF-8: as many continuation bytes as the lead bytes
// call for, give or take a character cut at either end of the block.
bool CountsAllowUtf8(const guess::Histogram& h) {
  if (h[0xC0] + h[0xC1] + Sum(h, 0xF5, 0xFF) > 0) return false;
  const std::uint64_t continuation = Sum(h, 0x80, 0xBF);
  const std::uint64_t expected =
      Sum(h, 0xC2, 0xDF) + 2 * Sum(h, 0xE0, 0xEF) + 3 * Sum(h, 0xF0, 0xF4);
  return continuation + 6 >= expected && continuation <= expected + 6;
}

// Whether a block is valid UTF-8 with a character beyond ASCII, a character cut short at
// either end allowed; the block has no byte 0xC0, 0xC1 or 0xF5..0xFF (its counts show
// that). Eight bytes at a time while they hold ASCII and two-byte characters only: each
// continuation byte must then follow a lead byte and each lead byte come before one. A
// longer character goes through the decoder.
bool Utf8Block(std::string_view block) {
  constexpr std::uint64_t kHigh = 0x8080808080808080ULL;
  const auto* p = reinterpret_cast<const unsigned char*>(block.data());
  const std::size_t size = block.size();
  std::size_t i = 0;
  while (i < size && i < 3 && (p[i] & 0xC0) == 0x80) ++i;
  std::uint64_t beyondAscii = 0;
  while (i < size) {
    std::uint64_t carry = 0;  // the byte before is a lead byte
    while (i + 8 <= size) {
      std::uint64_t word = 0;
      std::memcpy(&word, p + i, 8);
      const std::uint64_t high = word & kHigh;
      const std::uint64_t bit6 = (word << 1) & kHigh;
      if ((high & bit6 & (word << 2)) != 0) break;  // a byte 0xE0 or above
      const std::uint64_t lead = high & bit6;
      if ((high & ~bit6) != ((lead << 8) | carry)) return false;
      carry = lead >> 56;
      beyondAscii |= high;
      i += 8;
    }
    if (carry != 0) --i;  // back to the lead byte
    if (i >= size) break;
    const char32_t c = DecodeUtf8(block, i);
    if (c == kBadUtf8) return false;
    beyondAscii |= c >= 0x80;
  }
  return beyondAscii != 0;
}

// Bytes at the end of a block that start a UTF-8 character the block cuts short.
std::size_t CutCharacterTail(std::string_view block) {
  for (std::size_t back = 1; back <= std::min<std::size_t>(3, block.size()); ++back) {
    const auto b = static_cast<Byte>(block[block.size() - back]);
    if (b < 0x80) return 0;
    if (b < 0xC0) continue;  // a continuation byte
    const std::size_t length = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : 2;
    return length > back ? back : 0;
  }
  return 0;
}

// Whether a run of lines may read in enc amid another reading: not in a 7-bit code, which
// reads ASCII letters as others (Iskra's Latin look-alikes, KOI-7's capitals). A run of
// lines in one of them amid 8-bit text is no file anyone makes, but a list of Latin and
// Cyrillic capitals («A0», «А0») can read so.
// Nor in a Latin code: a paragraph of Latin text amid Cyrillic is read as the text around it
// has always been.
bool RunCanRead(int enc) {
  const EncodingInfo& info = InfoOf(Encoding(enc));
  return !info.sevenBit && !info.latinLookAlikes && !info.latin;
}

// Whether a reading is the same as another or its kin (kin_readings.h): no two parts of a
// file read so, since the model does not tell them apart by what they differ in.
bool KinOf(Encoding reading, int other) { return (guess::WithKin(Bit(reading)) & Bit(other)) != 0; }

bool HasHighByte(std::string_view bytes) {
  return std::any_of(bytes.begin(), bytes.end(), [](char c) { return (c & 0x80) != 0; });
}

// Where the bytes are best split into an earlier part in one reading and a later part
// in another, and those readings.
struct Split {
  Encoding before = encAnsi1251;
  Encoding after = encAnsi1251;
  std::size_t at = 0;      // the first byte of the later part
  std::size_t end = 0;     // and the byte after it as far as the bytes show
  std::uint64_t line = 0;  // its line, counted from 0 at the start of the bytes
  double gain = 0.0;       // nats saved over reading all the bytes the earlier way
};

// For every pair of an earlier reading (one of those in befores) and a different later one,
// the split that costs least (lines read alike either way go with the earlier part); the
// pair whose split costs least.
Split SplitSearch(std::string_view bytes, EncodingMask befores, guess::LineCosts& lineCosts) {
  constexpr int kReadings = encUtf8 + 1;
  using Table = std::array<std::array<double, kReadings>, kReadings>;  // [before][after]
  Table sum{};
  Table least{};
  std::array<std::array<std::size_t, kReadings>, kReadings> splitAt{};
  std::array<std::array<std::uint64_t, kReadings>, kReadings> splitLine{};
  std::array<double, kReadings> total{};
  // The Latin readings only where the bytes may be Latin text.
  const EncodingMask readings =
      (((EncodingMask{1} << kReadings) - 1) & ~kLatinBits) | LatinReadings(bytes);
  std::uint64_t line = 0;
  for (std::size_t start = 0; start < bytes.size(); ++line) {
    std::size_t end = bytes.find('\n', start);
    end = end == std::string_view::npos ? bytes.size() : end + 1;
    const std::string_view text = bytes.substr(start, end - start);
    const guess::LineCosts::Costs& cost = lineCosts.Of(text, readings);
    for (int b = 0; b < kReadings; ++b) {
      if (!(befores & readings & Bit(b))) continue;
      for (int a = 0; a < kReadings; ++a) {
        if (!(readings & Bit(a))) continue;
        if (sum[b][a] <= least[b][a] + 1e-9) {
          least[b][a] = sum[b][a];
          splitAt[b][a] = start;
          splitLine[b][a] = line;
        }
        sum[b][a] += cost[b] - cost[a];
      }
    }
    for (int enc = 0; enc < kReadings; ++enc) {
      if (readings & Bit(enc)) total[enc] += cost[enc];
    }
    start = end;
  }
  Split split;
  double best = std::numeric_limits<double>::infinity();
  for (int b = 0; b < kReadings; ++b) {
    if (!(befores & readings & Bit(b))) continue;
    for (int a = 0; a < kReadings; ++a) {
      if (!(readings & Bit(a)) || KinOf(Encoding(b), a)) continue;
      const double c = total[a] + least[b][a] - InfoOf(Encoding(a)).guessLogPrior -
                       InfoOf(Encoding(b)).guessLogPrior;
      if (c < best) {
        best = c;
        split.before = Encoding(b);
        split.after = Encoding(a);
      }
    }
  }
  split.at = splitAt[split.before][split.after];
  split.end = bytes.size();
  split.line = splitLine[split.before][split.after];
  split.gain = total[split.before] - (total[split.after] + least[split.before][split.after]);
  return split;
}

// Of the lines of some bytes, the run that another reading reads better than `from` by
// most, as a split where that reading begins.
Split BestRun(std::string_view bytes, Encoding from, guess::LineCosts& lineCosts) {
  constexpr int kReadings = encUtf8 + 1;
  std::array<double, kReadings> run{};  // gain of the best run ending at the current line
  std::array<std::size_t, kReadings> runAt{};
  std::array<std::uint64_t, kReadings> runLine{};
  EncodingMask others = 0;  // the readings a run may be in
  for (int enc = 0; enc < kReadings; ++enc) {
    if (!KinOf(from, enc) && RunCanRead(enc)) others |= Bit(enc);
  }
  const EncodingMask readings = others | Bit(from);
  Split best;
  best.before = from;
  std::uint64_t line = 0;
  for (std::size_t start = 0; start < bytes.size(); ++line) {
    std::size_t end = bytes.find('\n', start);
    end = end == std::string_view::npos ? bytes.size() : end + 1;
    const std::string_view text = bytes.substr(start, end - start);
    const guess::LineCosts::Costs& cost = lineCosts.Of(text, readings);
    const double own = cost[from];
    for (int enc = 0; enc < kReadings; ++enc) {
      if (!(others & Bit(enc))) continue;
      if (run[enc] <= 0.0) {
        run[enc] = 0.0;
        runAt[enc] = start;
        runLine[enc] = line;
      }
      run[enc] += own - cost[enc];
      if (run[enc] > best.gain) {
        best.gain = run[enc];
        best.after = Encoding(enc);
        best.at = runAt[enc];
        best.end = end;
        best.line = runLine[enc];
      }
    }
    start = end;
  }
  return best;
}

// The reading of least cost, its prior counted.
Encoding Cheapest(const std::array<double, kEncodingCount>& cost, EncodingMask possible) {
  Encoding best = encAnsi1251;
  double least = std::numeric_limits<double>::infinity();
  for (int enc = 0; enc < kEncodingCount; ++enc) {
    const double c = cost[enc] - InfoOf(Encoding(enc)).guessLogPrior;
    if ((possible & Bit(enc)) && c < least) {
      least = c;
      best = Encoding(enc);
    }
  }
  return best;
}

// The lines of a file's start weighed by their byte counts: each line, or each piece of
// kStartChunk bytes of a longer one, as the reading `current` prices it against the best
// reading that a run of lines may be in (UTF-8 among them, where the piece is valid
// UTF-8). A line in another code may be a short one amid long lines of the file's own, so
// that no chunk of a fixed size holds it mostly.
struct StartLines {
  bool foreign = false;  // a run of pieces prices another reading better by kSplitGain
  // Bytes above 0x7F in pieces that are valid UTF-8 with a character beyond ASCII, and in
  // the others.
  std::uint64_t utf8High = 0;
  std::uint64_t otherHigh = 0;
};

StartLines WeighStartLines(std::string_view text, Encoding current) {
  StartLines lines;
  double run = 0.0;
  for (std::size_t at = 0; at < text.size();) {
    std::size_t end = text.find('\n', at);
    end = std::min(end == std::string_view::npos ? text.size() : end + 1, at + kStartChunk);
    const std::string_view piece = text.substr(at, end - at);
    at = end;
    // ASCII costs the same in every reading compared (none of them a 7-bit code): only the
    // bytes above 0x7F are counted.
    guess::Histogram h{};
    std::uint64_t high = 0;
    for (const char c : piece) {
      const auto b = static_cast<Byte>(c);
      if (b >= 0x80) {
        ++h[b];
        ++high;
      }
    }
    if (high == 0) continue;
    const bool utf8 = CountsAllowUtf8(h) && Utf8Block(piece);
    (utf8 ? lines.utf8High : lines.otherHigh) += high;
    if (lines.foreign) continue;
    const auto cost = guess::UnigramCosts(h, IsLatin(current) ? Bit(current) : 0);
    double best = utf8 ? guess::Utf8UnigramCost(h) : std::numeric_limits<double>::infinity();
    for (int enc = 0; enc < guess::kOneByteCount; ++enc) {
      if (!KinOf(current, enc) && RunCanRead(enc)) best = std::min(best, cost[enc]);
    }
    run = std::max(0.0, run + cost[current] - best);
    lines.foreign = run > kSplitGain / guess::kTemper;
  }
  return lines;
}

}  // namespace

bool ReadingsToldApart(Encoding a, Encoding b) {
  if (!IsOneByte(a) || !IsOneByte(b)) return a != b;
  const CharTable& x = CharsOf(a);
  const CharTable& y = CharsOf(b);
  int letters = 0;
  int alike = 0;
  for (int byte = 0; byte < 256; ++byte) {
    const char32_t c = x[byte];
    const bool russian = (c >= 0x410 && c <= 0x44F) || c == 0x401 || c == 0x451;
    letters += russian;
    alike += russian && y[byte] == c;
  }
  return alike * 4 < letters;
}

namespace {

// The bytes that occur in counts.
std::array<bool, 256> PresentIn(const guess::Histogram& h) {
  std::array<bool, 256> present{};
  for (int b = 0; b < 256; ++b) present[b] = h[b] != 0;
  return present;
}

std::uint32_t HighBytes(const guess::Histogram& h) {
  std::uint32_t high = 0;
  for (int b = 0x80; b < 256; ++b) high += h[b];
  return high;
}

// Parts next to each other that read alike, as one.
std::vector<FilePart> JoinedParts(const std::vector<FilePart>& parts) {
  std::vector<FilePart> joined;
  for (const FilePart& part : parts) {
    if (joined.empty() || joined.back().encoding != part.encoding) {
      joined.push_back(part);
      continue;
    }
    FilePart& last = joined.back();
    last.highBytes += part.highBytes;
    if (part.status != DetectStatus::Ok) last.status = part.status;
  }
  return joined;
}

}  // namespace

FileGuess::FileGuess() : kept_(kBlockSize * kKeptBlocks) {}

void FileGuess::Feed(std::string_view block) {
  while (!block.empty()) {
    const std::size_t slot = blocks_ % kKeptBlocks;
    if (filled_ == 0) lineAtBlock_[slot] = lines_;
    const std::size_t n = std::min(block.size(), kBlockSize - filled_);
    std::memcpy(kept_.data() + slot * kBlockSize + filled_, block.data(), n);
    filled_ += n;
    block.remove_prefix(n);
    if (filled_ == kBlockSize) {
      const std::string_view full(kept_.data() + slot * kBlockSize, kBlockSize);
      Judge(full);
      carried_ = CutCharacterTail(full);
      std::copy(full.end() - static_cast<std::ptrdiff_t>(carried_), full.end(), carry_.begin());
      ++blocks_;
      filled_ = 0;
    }
  }
}

std::string FileGuess::WholeCharacters(std::string_view block) const {
  std::string text(carry_.data(), carried_);
  // Only Finish judges a block shorter than kBlockSize: the file's last, whose end no block
  // completes.
  const bool last = block.size() < kBlockSize;
  text.append(block.substr(0, block.size() - (last ? 0 : CutCharacterTail(block))));
  return text;
}

FileGuess::Costs FileGuess::PairCosts(std::string_view bytes, Mask& possible,
                                      std::array<std::size_t, kEncodingCount>& letters,
                                      std::string_view utf8Text) const {
  Costs cost{};
  possible = 0;
  const guess::Histogram h = Count(bytes);
  const EncodingMask latin = guess::LatinReadings(h);
  const std::array<bool, 256> present = PresentIn(h);
  for (int enc = 0; enc < guess::kOneByteCount; ++enc) {
    if (IsLatin(Encoding(enc)) && !(latin & Bit(enc))) continue;
    possible |= Bit(enc);
    // A Latin code that reads the bytes present as one scored before costs as much.
    if (const int alike = guess::LatinAlike(Encoding(enc), possible, present); alike >= 0) {
      cost[enc] = cost[alike];
      letters[enc] = letters[alike];
      continue;
    }
    const guess::ReadingCost r = guess::OneByteCost(bytes, Encoding(enc));
    cost[enc] = r.cost;
    letters[enc] = r.letters;
  }
  const guess::ReadingCost utf8 = guess::Utf8Cost(utf8Text, /*cutEnds=*/true);
  // A block made whole has bytes beyond ASCII, though they may all have gone on into the
  // next block.
  if (utf8.valid && (utf8.nonAscii || utf8Text.data() != bytes.data())) {
    cost[encUtf8] = utf8.cost;
    letters[encUtf8] = utf8.letters;
    possible |= Bit(encUtf8);
    guess::AddUtf8ByChance(Count(utf8Text), cost);
  }
  return cost;
}

void FileGuess::Judge(std::string_view block) {
  const guess::Histogram h = Count(block);
  if (blocks_ == 0) {
    // A file in UTF-16 is told by its start, with or without a byte order mark.
    head_ = DetectEncoding(block.substr(0, std::min<std::size_t>(block.size(), 1024)));
    if (head_.encoding == encUtf16Le || head_.encoding == encUtf16Be) {
      if (head_.status != DetectStatus::Binary) utf16_ = head_.encoding;
    }
  }
  bytes_ += block.size();
  lines_ += h['\n'];
  nuls_ += h[0];
  for (int b = 1; b < 0x20; ++b) {
    if (guess::IsStrayControl(Byte(b))) controls_ += h[b];
  }
  std::uint32_t high = 0;
  for (int b = 0; b < 256; ++b) {
    present_[b] = present_[b] || h[b] != 0;
    if (b >= 0x80) high += h[b];
  }
  if (utf16_ >= 0 || nuls_ > 0) return;  // UTF-16, or no text

  std::array<std::size_t, kEncodingCount> letters{};
  Mask possible = 0;
  if (high == 0) {
    // Plain ASCII reads alike in every code but the 7-bit ones: the first blocks tell
    // them apart, and count for the reading of a file that has nothing else.
    if (blocks_ < kHeadBlocks) {
      const Costs cost = PairCosts(block, possible, letters);
      for (int enc = 0; enc < kEncodingCount; ++enc) {
        sevenBitCost_[enc] += (possible & Bit(enc)) ? cost[enc] : cost[encAnsi1251];
        sevenBitLetters_[enc] += (possible & Bit(enc)) ? letters[enc] : letters[encAnsi1251];
      }
    }
    return;
  }
  sevenBit_ = false;
  if (textSample_.size() < guess::kThrownTogetherSample) {
    textSample_.append(block.substr(0, guess::kThrownTogetherSample - textSample_.size()));
  }

  const bool paired = highBlocks_ < kHeadBlocks;
  ++highBlocks_;
  Costs cost{};
  // The Latin readings are priced while the part may still be Latin text.
  const Mask latin =
      (partPossible_ & kLatinBits) != 0 ? partPossible_ & guess::LatinReadings(h) : 0;
  const auto unigram = guess::UnigramCosts(h, latin);
  if (paired) {
    cost = PairCosts(block, possible, letters, WholeCharacters(block));
  } else {
    std::copy(unigram.begin(), unigram.end(), cost.begin());
    possible = ((Mask{1} << guess::kCyrillicCount) - 1) | latin;
    // Within a part of Latin text, a block that the Latin codes may read is theirs: byte
    // counts miss what told them from Cyrillic letter pair by letter pair (marked letters
    // amid plain ones), and price «è» and «à», Italian words of their own, as the «и» and
    // «а» of windows-1251. A block of Cyrillic text is none that they may read.
    if (latin != 0 && IsLatin(Cheapest(partCost_, part_ & partPossible_))) possible = latin;
    if (CountsAllowUtf8(h) && Utf8Block(block)) {
      cost[encUtf8] = guess::Utf8UnigramCost(h);
      possible |= Bit(encUtf8);
      guess::AddUtf8ByChance(h, cost);
    }
  }
  if (!guess::SevenBitCodeFits(high, block.size())) possible &= ~kSevenBitEncodings;
  Mask close = guess::WithKin(guess::CloseReadings(cost, possible, kBlockMargin));
  if ((close & part_) == 0 && !paired) {
    // Byte counts are a coarse measure: a block that seems to read differently is scored
    // letter pair by letter pair before it counts as such.
    cost = PairCosts(block, possible, letters, WholeCharacters(block));
    if (!guess::SevenBitCodeFits(high, block.size())) possible &= ~kSevenBitEncodings;
    close = guess::WithKin(guess::CloseReadings(cost, possible, kBlockMargin));
  }
  const std::size_t slot = blocks_ % kKeptBlocks;
  if ((close & part_) == 0) {
    if (high < kChangeHighBytes) return;  // too little to tell
    // The change may lie in an earlier block: search all that are kept.
    const std::size_t count = std::min<std::uint64_t>(blocks_ + 1, kKeptBlocks);
    const std::size_t oldest = (blocks_ + 1 - count) % kKeptBlocks;
    std::string region;
    region.reserve(count * kBlockSize);
    for (std::size_t i = 0; i < count; ++i) {
      const std::size_t at = (oldest + i) % kKeptBlocks;
      region.append(kept_.data() + at * kBlockSize, i + 1 == count ? block.size() : kBlockSize);
    }
    // The search starts where the part being read does, if that is among the kept blocks.
    const std::uint64_t regionStart = (blocks_ + 1 - count) * kBlockSize;
    const std::uint64_t lineBase = lineAtBlock_[oldest] + PartOfRegion(region, regionStart);
    // When the file began within the kept blocks, the first part's reading is found anew
    // with the split: its first block may have been one that holds both parts.
    const Encoding current = Cheapest(partCost_, part_ & partPossible_);
    // A run of lines in another encoding within the kept blocks, the part's reading on
    // either side of it (a paragraph in a one-byte code amid UTF-8), is two changes.
    if (partHigh_ >= kSettledHighBytes && TakeRun(region, lineBase, current, /*endsWithin=*/true)) {
      return;
    }
    const Split split = SplitSearch(region,
                                    changes_ == 0 && count > blocks_
                                        ? partPossible_ & ((Mask{1} << (encUtf8 + 1)) - 1)
                                        : Bit(current),
                                    lineCosts_);
    Change(region, partRegionStart_, lineBase + 1 + split.line, split.at, split.before,
           split.after);
    return;
  }
  // The part's reading fits most of the block, but may not fit all of it: a block that it
  // reads much worse than the part so far is searched, with the block before, for a run of
  // lines in another encoding.
  const Encoding current = Cheapest(partCost_, part_ & partPossible_);
  if (partHigh_ >= kSettledHighBytes && high >= kChangeHighBytes &&
      current < guess::kOneByteCount &&
      (unigram[current] / high > partUnigram_[current] / static_cast<double>(partHigh_) + kMisfit ||
       HasForeignStretch(block, h, high))) {
    const bool previous = blocks_ > 0;
    const std::size_t first = previous ? (blocks_ - 1) % kKeptBlocks : slot;
    std::string region(kept_.data() + first * kBlockSize, previous ? kBlockSize : 0);
    region.append(block);
    const std::uint64_t regionStart = (previous ? blocks_ - 1 : blocks_) * kBlockSize;
    const std::uint64_t lineBase = lineAtBlock_[first] + PartOfRegion(region, regionStart);
    if (TakeRun(region, lineBase, current, /*endsWithin=*/false)) return;
  }
  part_ &= close;
  partPossible_ &= possible;
  partHigh_ += high;
  for (int enc = 0; enc < kEncodingCount; ++enc) {
    partCost_[enc] += cost[enc];
    partLetters_[enc] += letters[enc];
  }
  for (int b = 0; b < 256; ++b) partPresent_[b] = partPresent_[b] || h[b] != 0;
  for (int b = 0x80; b < 256; ++b) partBytes_[b - 0x80] += h[b];
  AddKin(block, h, close, partKin_);
  for (int enc = 0; enc < guess::kOneByteCount; ++enc) partUnigram_[enc] += unigram[enc];
  if (changes_ == 0 && !startChecked_ && partHigh_ >= kSettledHighBytes) CheckFileStart();
}

void FileGuess::CheckFileStart() {
  startChecked_ = true;
  Encoding current = Cheapest(partCost_, part_ & partPossible_);
  if (current >= guess::kOneByteCount) return;
  // The blocks that hold the file's bytes: those done, and the one being filled, if any (at
  // the end of a file whose size is a multiple of kBlockSize, its slot holds bytes of a
  // block long gone, or none).
  const std::uint64_t held = blocks_ + (filled_ > 0 ? 1 : 0);
  const std::size_t count = std::min<std::uint64_t>(held, kKeptBlocks);
  const std::size_t oldest = (held - count) % kKeptBlocks;
  std::string region;
  bool foreign = false;
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t at = (oldest + i) % kKeptBlocks;
    const std::string_view block(kept_.data() + at * kBlockSize,
                                 i + 1 == count && filled_ > 0 ? filled_ : kBlockSize);
    region.append(block);
    if (!foreign) {
      const guess::Histogram h = Count(block);
      foreign = HasForeignStretch(block, h, HighBytes(h));
    }
  }
  // The byte counts of a stretch tell only against a part that does not hold it: within
  // the first blocks, a run of lines that another reading's counts price far better is
  // looked for too.
  const StartLines lines = WeighStartLines(region, current);
  foreign = foreign || lines.foreign;
  // A file in UTF-8 with a line in another code reads in no UTF-8 as a whole: where most
  // of its bytes beyond ASCII are in lines of valid UTF-8, the lines that are not are
  // looked for as parts amid UTF-8.
  if ((partPossible_ & Bit(encUtf8)) == 0 && lines.utf8High > 3 * lines.otherHigh) {
    current = encUtf8;
    foreign = true;
  }
  if (!foreign) return;
  const std::uint64_t regionStart = (held - count) * kBlockSize;
  const std::uint64_t lineBase = lineAtBlock_[oldest] + PartOfRegion(region, regionStart);
  TakeRun(region, lineBase, current, /*endsWithin=*/false);
}

bool FileGuess::TakeRun(std::string_view region, std::uint64_t lineBase, Encoding current,
                        bool endsWithin) {
  const Split run = BestRun(region, current, lineCosts_);
  const std::string_view lines = region.substr(run.at, run.end - run.at);
  // Lines that are not valid UTF-8 amid UTF-8 are another code however few their letters.
  const bool invalid = current == encUtf8 && !guess::Utf8Cost(lines, /*cutEnds=*/false).valid;
  // (Most runs gain too little to count the bytes of.)
  if (!invalid && !(guess::kTemper * run.gain > kSplitGain)) return false;
  const std::uint32_t runHigh = HighBytes(Count(lines));
  if (!invalid && !(runHigh >= kChangeHighBytes && run.gain > kRunGainPerHighByte * runHigh)) {
    return false;
  }
  const std::string_view after = region.substr(run.end);
  const bool back = HasHighByte(after);
  if (endsWithin && !back) return false;
  const std::uint64_t regionStart = partRegionStart_;
  const auto endLine = static_cast<std::uint64_t>(
      std::count(region.begin(), region.begin() + static_cast<std::ptrdiff_t>(run.end), '\n'));
  // A run that the file starts with (nothing beyond ASCII before it) is its first part.
  if (changes_ == 0 && regionStart == 0 && !HasHighByte(region.substr(0, run.at))) {
    if (!back) return false;
    partHigh_ = runHigh;
    Change(region, regionStart, lineBase + 1 + endLine, run.end, run.after, current);
    return true;
  }
  Change(region.substr(0, run.end), regionStart, lineBase + 1 + run.line, run.at, current,
         run.after);
  // The lines after the run read as those before it: they start the next part.
  if (back) {
    Change(region.substr(run.at), regionStart + run.at, lineBase + 1 + endLine, run.end - run.at,
           run.after, current);
  }
  return true;
}

// (GCC makes slow gathers of the table's loads, if let.)
#if defined(__GNUC__) && !defined(__clang__)
__attribute__((optimize("no-tree-vectorize")))
#endif
bool FileGuess::HasForeignStretch(std::string_view block, const guess::Histogram& h,
                                  std::uint32_t high) {
  // How rare each byte is in the part, in sixteenths of a nat, made anew as the part grows
  // by a quarter.
  if (partHigh_ > rarityHigh_ + rarityHigh_ / 4) {
    rarityHigh_ = partHigh_;
    const double total = static_cast<double>(partHigh_) + 64.0;
    double expected = 0.0;
    rarity_.fill(0);
    for (int b = 0x80; b < 256; ++b) {
      const double count = static_cast<double>(partBytes_[b - 0x80]);
      const double nats = std::log(total / (count + 0.5));
      rarity_[b] = static_cast<std::uint16_t>(std::lround(nats * kRarityScale));
      expected += count * nats;
    }
    expected_ = static_cast<std::uint32_t>(
        std::lround(expected / static_cast<double>(partHigh_) * kRarityScale));
    threshold_ = expected_ + static_cast<std::uint32_t>(kForeignStretch * kRarityScale);
  }
  // A block whose bytes, all told, are not rarer than the part's own by half what a
  // stretch must be is not looked into.
  std::uint64_t blockSum = 0;
  for (int b = 0x80; b < 256; ++b) blockSum += std::uint64_t{h[b]} * rarity_[b];
  constexpr auto kHalfStretch =
      static_cast<std::uint64_t>(kForeignStretch * kRarityScale) * kChangeHighBytes / 2;
  if (blockSum <= std::uint64_t{expected_} * high + kHalfStretch) return false;
  const auto* p = reinterpret_cast<const unsigned char*>(block.data());
  std::uint32_t lastSum = 0;
  std::uint32_t lastHigh = 0;
  for (std::size_t at = 0; at + kStretchChunk <= block.size(); at += kStretchChunk) {
    // Four sums, so that each addition need not wait on the one before.
    std::array<std::uint32_t, 4> sum{};
    std::uint32_t chunkHigh = 0;
    for (std::size_t i = at; i < at + kStretchChunk; i += 4) {
      for (std::size_t k = 0; k < 4; ++k) {
        sum[k] += rarity_[p[i + k]];
        chunkHigh += p[i + k] >> 7;
      }
    }
    const std::uint32_t total = sum[0] + sum[1] + sum[2] + sum[3];
    const std::uint32_t both = chunkHigh + lastHigh;
    if (both >= kChangeHighBytes && total + lastSum > threshold_ * both) return true;
    lastSum = total;
    lastHigh = chunkHigh;
  }
  return false;
}

std::uint64_t FileGuess::PartOfRegion(std::string& region, std::uint64_t regionStart) {
  partRegionStart_ = regionStart;
  if (partStartByte_ <= regionStart) return 0;
  const auto skip = static_cast<std::size_t>(
      std::min<std::uint64_t>(partStartByte_ - regionStart, region.size()));
  const auto lines = static_cast<std::uint64_t>(
      std::count(region.begin(), region.begin() + static_cast<std::ptrdiff_t>(skip), '\n'));
  region.erase(0, skip);
  partRegionStart_ = regionStart + skip;
  return lines;
}

void FileGuess::Change(std::string_view region, std::uint64_t regionStart, std::uint64_t line,
                       std::size_t at, Encoding from, Encoding to) {
  partStartByte_ = regionStart + at;
  Detection before =
      DecidePart(partCost_, part_ & partPossible_, partLetters_, partPresent_, partKin_);
  if (from != before.encoding) {
    // The earlier part as the split has it, on its own.
    Mask possible = 0;
    Letters letters{};
    const std::string_view earlier = region.substr(0, at);
    const Costs cost = PairCosts(earlier, possible, letters);
    const guess::Histogram counts = Count(earlier);
    Kin kin{};
    AddKin(earlier, counts, possible, kin);
    before =
        DecidePart(cost, possible & guess::WithKin(Bit(from)), letters, PresentIn(counts), kin);
  }

  // The later part from the split on, as a part of its own.
  const std::string_view rest = region.substr(at);
  Costs tail{};
  Letters tailLetters{};
  Mask tailPossible = 0;
  tail = PairCosts(rest, tailPossible, tailLetters);
  const guess::Histogram h = Count(rest);
  const std::uint32_t high = HighBytes(h);
  if (!guess::SevenBitCodeFits(high, rest.size())) tailPossible &= ~kSevenBitEncodings;

  ++changes_;
  if (changes_ < kMaxParts) {
    parts_.push_back({partLine_, before.encoding, before.status, partHigh_});
  }
  partLine_ = line;
  if (changes_ == 1) {
    firstPart_ = before;
    later_ = to;
    changeLine_ = line;
  } else if (changes_ == 2) {
    later_ = before.encoding;  // the second part, as a whole
  }
  part_ = guess::WithKin(guess::CloseReadings(tail, tailPossible, kBlockMargin));
  partPossible_ = tailPossible;
  partCost_ = tail;
  partLetters_ = tailLetters;
  partHigh_ = high;
  partPresent_ = PresentIn(h);
  partKin_ = {};
  AddKin(rest, h, part_, partKin_);
  for (int b = 0x80; b < 256; ++b) partBytes_[b - 0x80] = h[b];
  rarityHigh_ = 0;
  const auto unigram = guess::UnigramCosts(h, tailPossible & kLatinBits);
  partUnigram_.fill(0.0);
  std::copy(unigram.begin(), unigram.end(), partUnigram_.begin());
}

void FileGuess::AddKin(std::string_view bytes, const guess::Histogram& h, Mask close, Kin& kin) {
  for (int pair = 0; pair < guess::kKinPairCount; ++pair) {
    const guess::KinPair& codes = guess::kKinPairs[pair];
    if ((close & (Bit(codes.common) | Bit(codes.rare))) == 0) continue;
    if (kin[pair].seen && std::abs(kin[pair].RareAdvantage(pair)) > kToldApart) continue;
    kin[pair].Add(guess::JudgeKin(bytes, h, pair));
  }
}

Detection FileGuess::DecidePart(const Costs& cost, Mask possible,
                                const std::array<std::size_t, kEncodingCount>& letters,
                                const Present& present, const Kin& kin, bool whole) const {
  guess::Scores scores;
  for (int pair = 0; pair < guess::kKinPairCount; ++pair) {
    scores.kinSeen[pair] = kin[pair].seen;
    scores.rareAdvantage[pair] = kin[pair].RareAdvantage(pair);
  }
  scores.size = static_cast<std::size_t>(bytes_);
  scores.present = present;
  scores.presentScored = whole;
  scores.sevenBit = sevenBit_;
  scores.possible = possible;
  for (int enc = 0; enc < kEncodingCount; ++enc) {
    scores.cost[enc] = cost[enc] + sevenBitCost_[enc];
    scores.letters[enc] = letters[enc] + sevenBitLetters_[enc];
  }
  return guess::Decide(scores);
}

FileVerdict FileGuess::Finish() const {
  FileGuess last = *this;
  if (last.filled_ > 0) {
    const std::size_t slot = last.blocks_ % kKeptBlocks;
    last.Judge({last.kept_.data() + slot * kBlockSize, last.filled_});
  }
  // A file too short for its reading to settle is looked through at its end.
  if (last.changes_ == 0 && !last.startChecked_ &&
      last.partHigh_ >= std::uint64_t{2} * kChangeHighBytes) {
    last.CheckFileStart();
  }
  return last.Verdict();
}

FileVerdict FileGuess::Verdict() const {
  FileVerdict v;
  v.bytes = bytes_;
  v.lines = lines_;
  if (bytes_ == 0) return v;
  if (utf16_ >= 0) {
    v.status = head_.status;
    v.encoding = Encoding(utf16_);
    v.confidence = head_.confidence;
    v.detail = head_;
    return v;
  }
  if (nuls_ > 0 || controls_ * 8 > bytes_) {
    v.status = DetectStatus::Binary;
    v.detail = head_;
    return v;
  }
  if (changes_ > 0) {
    const Detection last =
        DecidePart(partCost_, partPossible_, partLetters_, partPresent_, partKin_);
    v.status = DetectStatus::Mixed;
    v.detail = firstPart_;
    v.encoding = firstPart_.encoding;
    v.confidence = firstPart_.confidence;
    v.other = changes_ == 1 ? last.encoding : later_;
    v.changeLine = changeLine_;
    if (changes_ < kMaxParts) {
      v.parts = parts_;
      v.parts.push_back({partLine_, last.encoding, last.status, partHigh_});
    }
    // A change found within the blocks kept may lie before the one before it: the parts are
    // then not told.
    for (std::size_t i = 1; i < v.parts.size(); ++i) {
      if (v.parts[i].firstLine <= v.parts[i - 1].firstLine) v.parts.clear();
    }
    // A block that read otherwise may start a part that, read as a whole, reads as the
    // one before it: the two are one part.
    v.parts = JoinedParts(v.parts);
    if (v.parts.size() == 1) {
      // Every part reads alike: the file is one, as sure as its least sure part, and read
      // like text.
      v.status = v.parts[0].status;
      v.parts.clear();
      v.other = v.encoding;
      v.changeLine = 0;
      v.detail.status = v.status;
      guess::JudgeAsText(textSample_, v.detail);
      v.status = v.detail.status;
      return v;
    }
    if (v.parts.size() > 1) {
      v.other = v.parts[1].encoding;
      v.changeLine = v.parts[1].firstLine;
    }
    v.partsSure = !v.parts.empty();
    for (std::size_t i = 0; i < v.parts.size(); ++i) {
      v.partsSure = v.partsSure && v.parts[i].status == DetectStatus::Ok &&
                    v.parts[i].highBytes >= kSurePartHighBytes &&
                    (i == 0 || ReadingsToldApart(v.parts[i - 1].encoding, v.parts[i].encoding));
    }
    // Parts whose readings both read the file's start as letters thrown together are no
    // parts of text, but letters an earlier wrong reading swapped.
    if (guess::ThrownTogether(textSample_, v.encoding) &&
        guess::ThrownTogether(textSample_, v.other)) {
      v.status = DetectStatus::Unsure;
      v.detail.status = DetectStatus::Unsure;
      v.detail.noTextReading = true;
      v.partsSure = false;
    }
    return v;
  }
  v.detail = DecidePart(partCost_, partPossible_, partLetters_, present_, partKin_, /*whole=*/true);
  guess::JudgeAsText(textSample_, v.detail);
  v.status = v.detail.status;
  v.encoding = v.detail.encoding;
  v.confidence = v.detail.confidence;
  return v;
}

}  // namespace vemor
