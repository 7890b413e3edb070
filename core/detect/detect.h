// Guessing the source encoding of a Russian text from its bytes.
//
// Every encoding the program knows gives a reading of the bytes (UTF-8 and UTF-16 where the
// bytes are valid in them); each reading is scored by a small model of letter pairs in
// Russian (and English) text, and the readings are compared. Encodings that read the given
// bytes exactly alike count as one reading.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "core/detect/guess_tuning.h"  // kSureOdds, the odds a sure guess needs
#include "core/encoding/encodings.h"

namespace vemor {

enum class DetectStatus : std::uint8_t {
  Ok,      // one reading stands out
  Unsure,  // a guess is given, but another reading of the bytes comes close
  Empty,   // no letters, or plain ASCII: every encoding reads the bytes alike
  Binary,  // NUL bytes or many control codes: not a text
  Mixed,   // a whole file whose parts read in different encodings
};

struct Detection {
  DetectStatus status = DetectStatus::Empty;
  // The guess, also when unsure: the preferred of the encodings that read the bytes as the
  // best reading does; Windows-1251 when there is none.
  Encoding encoding = encAnsi1251;
  // Probability (0..1) that the guess reads the text the way it was written.
  double confidence = 0.0;
  // Probability of each encoding's reading. Encodings that read the input alike show the
  // same value, which is counted once: the distinct readings add up to 1. An encoding the
  // bytes are not valid in (UTF-8 or UTF-16) has 0.
  std::array<double, kEncodingCount> probability{};
  // Cost of each encoding's reading under the model, in nats per byte (0 is best; a reading
  // full of bytes without an equivalent goes far beyond 5); infinite when not valid.
  std::array<double, kEncodingCount> score{};
  // The encodings from the most probable down; among alike readings the preferred first.
  std::array<Encoding, kEncodingCount> ranking{};
  // Bit e is set when encoding e reads the input exactly as the guess does.
  EncodingMask sameReading = 0;
  // Letters in the guessed reading.
  std::size_t letters = 0;
  // Probability (0..1) that the bytes are text in one of the Latin codes, whichever.
  double latin = 0.0;
  // The guess would read bytes that another reading takes for letters as no character: it
  // is then unsure.
  bool losesLetters = false;
  // No reading reads like text (the guess is then unsure): the guess reads as letters thrown
  // together, or loses letters where the next readings read so. So reads Russian whose
  // letters an earlier wrong reading swapped and that was saved so.
  bool noTextReading = false;
};

// How much of a file is worth reading for a guess: more changes nothing in practice.
inline constexpr std::size_t kDetectSampleSize = std::size_t{64} * 1024;

// Guesses the encoding of a snippet of bytes (a cut character at either end allowed). Linear
// in the size: about seven milliseconds for kDetectSampleSize bytes. A whole file is better
// judged by FileGuess (file_guess.h), in one pass and much faster per byte.
Detection DetectEncoding(std::string_view bytes);

// "ok", "unsure", "empty", "binary", "mixed".
std::string_view DetectStatusName(DetectStatus status);

}  // namespace vemor
