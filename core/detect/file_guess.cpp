#include "core/detect/file_guess.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <string>

#include "core/detect/scoring.h"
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

double ReadingCostOf(Encoding enc, std::string_view bytes) {
  if (enc == encUtf8) return guess::Utf8Cost(bytes, /*cutEnds=*/false).cost;
  if (enc < guess::kOneByteCount) return guess::OneByteCost(bytes, enc).cost;
  return guess::Utf16Cost(bytes, enc == encUtf16Be).cost;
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
      Judge({kept_.data() + slot * kBlockSize, kBlockSize});
      ++blocks_;
      filled_ = 0;
    }
  }
}

FileGuess::Costs FileGuess::PairCosts(std::string_view bytes, Mask& possible,
                                      std::array<std::size_t, kEncodingCount>& letters) const {
  Costs cost{};
  possible = 0;
  for (int enc = 0; enc < guess::kOneByteCount; ++enc) {
    const guess::ReadingCost r = guess::OneByteCost(bytes, Encoding(enc));
    cost[enc] = r.cost;
    letters[enc] = r.letters;
    possible |= Bit(enc);
  }
  const guess::ReadingCost utf8 = guess::Utf8Cost(bytes, /*cutEnds=*/true);
  if (utf8.valid && utf8.nonAscii) {
    cost[encUtf8] = utf8.cost;
    letters[encUtf8] = utf8.letters;
    possible |= Bit(encUtf8);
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

  bool paired = highBlocks_ < kHeadBlocks;
  ++highBlocks_;
  Costs cost{};
  if (paired) {
    cost = PairCosts(block, possible, letters);
  } else {
    const auto oneByte = guess::UnigramCosts(h);
    std::copy(oneByte.begin(), oneByte.end(), cost.begin());
    possible = (1U << guess::kOneByteCount) - 1;
    if (CountsAllowUtf8(h) && Utf8Block(block)) {
      cost[encUtf8] = guess::Utf8UnigramCost(h);
      possible |= Bit(encUtf8);
    }
  }
  Mask close = guess::CloseReadings(cost, possible, kBlockMargin);
  if ((close & part_) == 0 && !paired) {
    // Byte counts are a coarse measure: a block that seems to read differently is scored
    // letter pair by letter pair before it counts as such.
    cost = PairCosts(block, possible, letters);
    close = guess::CloseReadings(cost, possible, kBlockMargin);
  }
  if ((close & part_) == 0) {
    if (high < kChangeHighBytes) return;  // too little to tell
    Change(block.size());
    return;
  }
  part_ &= close;
  partPossible_ &= possible;
  for (int enc = 0; enc < kEncodingCount; ++enc) {
    partCost_[enc] += cost[enc];
    partLetters_[enc] += letters[enc];
  }
}

void FileGuess::Change(std::size_t blockSize) {
  const Detection before = DecidePart(partCost_, partPossible_, partLetters_);
  const Encoding from = before.encoding;
  // The kept blocks in order, the current one last.
  const std::size_t count = std::min<std::uint64_t>(blocks_ + 1, kKeptBlocks);
  const std::size_t oldest = (blocks_ + 1 - count) % kKeptBlocks;
  std::string region;
  region.reserve(count * kBlockSize);
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t slot = (oldest + i) % kKeptBlocks;
    region.append(kept_.data() + slot * kBlockSize, i + 1 == count ? blockSize : kBlockSize);
  }
  const auto forEachLine = [&region](std::size_t from, auto&& use) {
    for (std::size_t start = from; start < region.size();) {
      std::size_t end = region.find('\n', start);
      end = end == std::string::npos ? region.size() : end + 1;
      use(std::string_view(region).substr(start, end - start), start);
      start = end;
    }
  };

  // For every other reading, the split of the kept bytes into an earlier part read the
  // old way and a later part read the new way that costs least; lines read alike either
  // way go with the earlier part. The reading whose split costs least is the new one.
  Costs sum{};
  Costs least{};
  std::array<std::size_t, kEncodingCount> splitAt{};
  std::array<std::uint64_t, kEncodingCount> splitLine{};
  std::uint64_t line = 0;
  Costs total{};
  forEachLine(0, [&](std::string_view text, std::size_t start) {
    Costs cost{};
    for (int enc = 0; enc <= encUtf8; ++enc) cost[enc] = ReadingCostOf(Encoding(enc), text);
    for (int enc = 0; enc <= encUtf8; ++enc) {
      if (sum[enc] <= least[enc] + 1e-9) {
        least[enc] = sum[enc];
        splitAt[enc] = start;
        splitLine[enc] = line;
      }
      sum[enc] += cost[from] - cost[enc];
      total[enc] += cost[enc];
    }
    ++line;
  });
  Encoding after = from;
  double best = std::numeric_limits<double>::infinity();
  for (int enc = 0; enc <= encUtf8; ++enc) {
    if (part_ & Bit(enc)) continue;  // reads the earlier part as well as the old reading
    const double c = total[enc] + least[enc] - InfoOf(Encoding(enc)).guessLogPrior;
    if (c < best) {
      best = c;
      after = Encoding(enc);
    }
  }

  // The later part from the split on, as a part of its own.
  Costs tail{};
  Letters tailLetters{};
  Mask tailPossible = (1U << guess::kOneByteCount) - 1;
  std::string_view rest = std::string_view(region).substr(splitAt[after]);
  for (int enc = 0; enc < guess::kOneByteCount; ++enc) {
    const guess::ReadingCost r = guess::OneByteCost(rest, Encoding(enc));
    tail[enc] = r.cost;
    tailLetters[enc] = r.letters;
  }
  const guess::ReadingCost utf8 = guess::Utf8Cost(rest, /*cutEnds=*/true);
  if (utf8.valid && utf8.nonAscii) {
    tail[encUtf8] = utf8.cost;
    tailLetters[encUtf8] = utf8.letters;
    tailPossible |= Bit(encUtf8);
  }

  ++changes_;
  if (changes_ == 1) {
    firstPart_ = before;
    later_ = after;
    changeLine_ = lineAtBlock_[oldest] + 1 + splitLine[after];
  }
  part_ = guess::CloseReadings(tail, tailPossible, kBlockMargin);
  partPossible_ = tailPossible;
  partCost_ = tail;
  partLetters_ = tailLetters;
}

Detection FileGuess::DecidePart(const Costs& cost, Mask possible,
                                const std::array<std::size_t, kEncodingCount>& letters) const {
  guess::Scores scores;
  scores.size = static_cast<std::size_t>(bytes_);
  scores.present = present_;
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
    v.status = DetectStatus::Mixed;
    v.detail = firstPart_;
    v.encoding = firstPart_.encoding;
    v.confidence = firstPart_.confidence;
    v.other = changes_ == 1 ? DecidePart(partCost_, partPossible_, partLetters_).encoding : later_;
    v.changeLine = changeLine_;
    return v;
  }
  v.detail = DecidePart(partCost_, partPossible_, partLetters_);
  v.status = v.detail.status;
  v.encoding = v.detail.encoding;
  v.confidence = v.detail.confidence;
  return v;
}

}  // namespace vemor
