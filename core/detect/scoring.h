// The letter-pair model behind the guess, and the readings it scores: every one-byte
// encoding byte by byte, UTF-8 and UTF-16 character by character. Shared by the guess over
// a snippet and the guess over a whole file; not for use outside core/detect.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/detect/detect.h"
#include "core/detect/guess_tuning.h"
#include "core/encoding/encodings.h"

namespace vemor::guess {

using Byte = std::uint8_t;
using SymbolMap = std::array<Byte, 256>;
using Histogram = std::array<std::uint32_t, 256>;
using EncodingMask = vemor::EncodingMask;

inline constexpr int kOneByteCount = encUtf8;  // encodings 0..14 read a byte at a time
// Of them, the Cyrillic ones (0..10) are read in every guess; the Latin ones only where the
// bytes may be Latin text (LatinMayRead).
inline constexpr int kCyrillicCount = kFirstLatin;
inline constexpr EncodingMask kAllEncodings = (1U << kEncodingCount) - 1;
inline constexpr EncodingMask Bit(int enc) { return static_cast<EncodingMask>(1U << enc); }

// The model's symbol of every byte as a one-byte encoding reads it.
const SymbolMap& SymbolsOf(Encoding encoding);
// The model's symbol of a character (kNoChar and control codes: the "no equivalent" one).
Byte SymbolOfChar(char32_t c);
bool IsLetterSymbol(Byte sym);

// Costs, in nats, of a reading as a whole and of its parts. The readings of the guess (the
// three below) weigh the letters by pairs of symbols and also by triples, of Russian and of
// English words, and «ё» by its share of «е».
struct ReadingCost {
  double cost = 0.0;        // minus the log-probability of the reading's symbols
  std::size_t letters = 0;  // letters in the reading
  bool valid = true;        // a UTF reading: the bytes are valid in it
  bool nonAscii = false;    // a UTF reading: it has characters beyond ASCII
};

// One-byte reading of bytes.
ReadingCost OneByteCost(std::string_view bytes, Encoding encoding);
// The UTF-8 reading; a sequence cut short at either end is allowed when cutEnds, since a
// snippet or a block may start or stop inside a character. An invalid byte costs as a byte
// without equivalent and makes the reading invalid.
ReadingCost Utf8Cost(std::string_view bytes, bool cutEnds);
// The cost of characters as they are, by pairs of symbols alone («ё» as «е»): the repair
// weighs the triples of its lines apart (TrigramExcess).
ReadingCost CharsCost(std::u32string_view chars);
// The UTF-16 reading in one byte order (after any byte order mark).
ReadingCost Utf16Cost(std::string_view bytes, bool bigEndian);

// How much more the Cyrillic letters of a text cost by the two symbols before each than by
// the one before alone, in nats, small and capital letters alike: what pairs of symbols miss
// of Russian words. Below zero for Russian, above it for letters thrown together.
double TrigramExcess(std::u32string_view text);

// The Latin readings that bytes with these counts may be text in: none unless it has more
// small letters of ASCII than bytes above 0x7F, give or take a few (Cyrillic text in a
// one-byte code has its letters above 0x7F), and no ISO-8859 code where a byte 0x80..0x9F, a
// control code of no text there, occurs. The Latin readings are scored only then.
EncodingMask LatinReadings(const Histogram& histogram);
// A Latin code before `latin` among `scored` that reads the bytes present exactly as it
// does, or -1: its reading costs the same.
int LatinAlike(Encoding latin, EncodingMask scored, const std::array<bool, 256>& present);
// What the letters with a mark (accents, hooks and the like) of a Latin code's reading of
// bytes with these counts cost beyond their plain letters (nats), in the one language that
// writes them most cheaply.
double MarkNats(const Histogram& histogram, Encoding latin);

// The cost of every one-byte reading from a byte count alone, each symbol priced by how
// often it comes in text: a coarse guess over a large block, in nats. Of the Latin readings
// only those in `latin` are priced (the others cost infinity).
std::array<double, kOneByteCount> UnigramCosts(const Histogram& histogram, EncodingMask latin = 0);
// The same for UTF-8 text that has Cyrillic letters in two-byte sequences, by the byte that
// follows each lead; a rough price, for blocks already known to be valid UTF-8.
double Utf8UnigramCost(const Histogram& histogram);

// What valid UTF-8 costs the one-byte readings by chance (kUtf8ByChanceNats) over bytes with
// these counts, added to them.
void AddUtf8ByChance(const Histogram& histogram, std::array<double, kEncodingCount>& cost);

// Pairs of codes that differ only in letters of other Cyrillic alphabets (kin_readings.h).
inline constexpr int kKinPairCount = 3;

// The verdict over scores of readings: groups the readings that decode the bytes present
// alike, names the preferred one of the best group and says how sure it is.
struct Scores {
  std::array<double, kEncodingCount> cost{};  // per reading, in nats
  std::array<std::size_t, kEncodingCount> letters{};
  EncodingMask possible = 0;        // readings the bytes are valid in
  std::array<bool, 256> present{};  // bytes that occur
  bool presentScored = true;        // present are those of the bytes scored, not of more
  bool sevenBit = true;             // no byte above 0x7F
  std::size_t size = 0;             // bytes scored
  // For each pair of kin codes whose KinBytes were scored, how much better the rare code
  // reads their letters (KinEvidence::RareAdvantage): it alone chooses between the two.
  std::array<bool, kKinPairCount> kinSeen{};
  std::array<double, kKinPairCount> rareAdvantage{};
};
Detection Decide(const Scores& scores);

// Mask of the readings within margin nats (after tempering) of the best: those the bytes
// do not tell apart from it.
EncodingMask CloseReadings(const std::array<double, kEncodingCount>& cost, EncodingMask possible,
                           double margin);

// Whether a 7-bit code (KOI-7) may have written bytes with this many above 0x7F: one here
// and there at most.
inline bool SevenBitCodeFits(std::size_t high, std::size_t size) {
  return high * kSevenBitBytesPerHigh <= size;
}

// Whether a reading of bytes reads as Cyrillic letters thrown together, not as words
// (kThrownTogetherNats and its kin).
bool ThrownTogether(std::string_view bytes, Encoding encoding);
// Marks a guess over bytes (or over a file that starts with them) whose reading reads like no
// text: unsure, and noTextReading.
void JudgeAsText(std::string_view bytes, Detection& detection);

// Bytes that are control codes of no text (not tab, line ends, form feed, EOF or escape).
bool IsStrayControl(Byte b);

}  // namespace vemor::guess
