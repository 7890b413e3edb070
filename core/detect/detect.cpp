#include "core/detect/detect.h"

#include <algorithm>

#include "core/detect/kin_readings.h"
#include "core/detect/scoring.h"

namespace vemor {

using guess::Bit;
using guess::Byte;

namespace {

// The byte order marks that name a reading outright.
std::optional<Encoding> ByteOrderMark(std::string_view bytes) {
  if (bytes.starts_with("\xFF\xFE")) return encUtf16Le;
  if (bytes.starts_with("\xFE\xFF")) return encUtf16Be;
  return std::nullopt;
}

// Without a byte order mark, UTF-16 of Russian or English: an even count of bytes, and
// nearly every character in the first 0x500, ASCII and Cyrillic, or among the signs of
// 0x2000..0x25FF (dashes, quotation marks, the ellipsis, the number sign, arrows, signs of
// mathematics, and the frames of tables).
bool LooksLikeUtf16(std::string_view bytes, bool bigEndian) {
  if (bytes.size() % 2 != 0) return false;
  std::size_t near = 0;
  for (std::size_t i = bigEndian ? 0 : 1; i < bytes.size(); i += 2) {
    const auto high = static_cast<Byte>(bytes[i]);
    near += high < 0x05 || (high >= 0x20 && high <= 0x25);
  }
  return near * 10 >= bytes.size() / 2 * 9;
}

}  // namespace

Detection DetectEncoding(std::string_view bytes) {
  guess::Scores scores;
  scores.size = bytes.size();
  guess::Histogram histogram{};
  for (char c : bytes) ++histogram[static_cast<Byte>(c)];
  for (int b = 0; b < 256; ++b) {
    scores.present[b] = histogram[b] != 0;
    if (b >= 0x80 && histogram[b] != 0) scores.sevenBit = false;
  }
  if (bytes.empty()) return guess::Decide(scores);  // no reading: Empty

  std::size_t controls = 0;
  for (int b = 1; b < 0x20; ++b) {
    if (guess::IsStrayControl(Byte(b))) controls += histogram[b];
  }
  const bool noOneByteText = histogram[0] > 0 || controls * 8 > bytes.size();
  // UTF-16 competes after a byte order mark, and without one where no one-byte text can be:
  // the ASCII it carries has NUL bytes, and its Cyrillic the byte 0x04 in every letter.
  const std::optional<Encoding> bom = ByteOrderMark(bytes);
  for (const Encoding enc : {encUtf16Le, encUtf16Be}) {
    if (bom ? *bom != enc : !noOneByteText || !LooksLikeUtf16(bytes, enc == encUtf16Be)) continue;
    const guess::ReadingCost utf16 = guess::Utf16Cost(bytes.substr(bom ? 2 : 0), enc == encUtf16Be);
    if (utf16.valid) {
      scores.possible |= Bit(enc);
      scores.cost[enc] = utf16.cost;
      scores.letters[enc] = utf16.letters;
    }
  }
  if (noOneByteText) {
    scores.sevenBit = false;
    Detection result = guess::Decide(scores);
    if (scores.possible == 0) result.status = DetectStatus::Binary;
    return result;
  }

  std::size_t high = 0;
  for (int b = 0x80; b < 256; ++b) high += histogram[b];
  // The Latin codes compete only where the bytes may be Latin text.
  const guess::EncodingMask latin = guess::LatinReadings(histogram);
  for (int enc = 0; enc < guess::kOneByteCount; ++enc) {
    const bool sevenBit = (kSevenBitEncodings & Bit(enc)) != 0;
    if (sevenBit && !guess::SevenBitCodeFits(high, bytes.size())) continue;
    if (IsLatin(Encoding(enc)) && !(latin & Bit(enc))) continue;
    scores.possible |= Bit(enc);
    // A Latin code that reads the bytes present as one scored before costs as much.
    if (const int alike = guess::LatinAlike(Encoding(enc), scores.possible, scores.present);
        alike >= 0) {
      scores.cost[enc] = scores.cost[alike];
      scores.letters[enc] = scores.letters[alike];
      continue;
    }
    const guess::ReadingCost reading = guess::OneByteCost(bytes, Encoding(enc));
    scores.cost[enc] = reading.cost;
    scores.letters[enc] = reading.letters;
  }
  // UTF-8 competes where the bytes are valid in it (a snippet may cut a character at
  // either end); on ASCII it reads as the one-byte encodings do.
  const guess::ReadingCost utf8 = guess::Utf8Cost(bytes, /*cutEnds=*/true);
  if (utf8.valid && (utf8.nonAscii || scores.sevenBit)) {
    scores.possible |= Bit(encUtf8);
    scores.cost[encUtf8] = utf8.cost;
    scores.letters[encUtf8] = utf8.letters;
    if (utf8.nonAscii) guess::AddUtf8ByChance(histogram, scores.cost);
  }
  guess::JudgeKinReadings(bytes, histogram, scores);
  Detection result = guess::Decide(scores);
  guess::JudgeAsText(bytes, result);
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
    case DetectStatus::Binary:
      return "binary";
    case DetectStatus::Mixed:
      return "mixed";
  }
  return {};
}

}  // namespace vemor
