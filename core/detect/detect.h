// Guessing the source encoding of a Russian text from its bytes.
//
// Every source code reads the bytes through its own source table; each reading is scored
// by a small model of letter pairs in Russian (and English) text, and the readings are
// compared. Encodings that read the given bytes exactly alike count as one reading.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "core/encoding/encodings.h"

namespace vemor {

enum class DetectStatus : std::uint8_t {
  Ok,      // one reading stands out
  Unsure,  // a guess is given, but it is a close call or reads like neither language
  Empty,   // no letters in any reading: an empty input, or digits and signs only
  Utf8,    // valid UTF-8 with Cyrillic letters, which the program has no source code for
  Binary,  // NUL bytes or many control codes: not a text
};

struct Detection {
  DetectStatus status = DetectStatus::Empty;
  // The guess, also when unsure; Windows-1251 when there is none.
  Encoding encoding = encAnsi1251;
  // Probability (0..1) that the guess reads the text the way it was written.
  double confidence = 0.0;
  // Probability of each encoding's reading. Encodings that read the input alike show the
  // same value, which is counted once: the distinct readings add up to 1.
  std::array<double, kWindowSourceCount> probability{};
  // Mean log-probability per byte of each encoding's reading under the model, in nats
  // (0 is best; a reading full of bytes without an equivalent goes far below -5).
  std::array<double, kWindowSourceCount> score{};
  // The encodings from the most probable down; among alike readings the preferred first.
  std::array<Encoding, kWindowSourceCount> ranking{};
  // Bit e is set when encoding e reads the input exactly as the guess does.
  std::uint8_t sameReading = 0;
  // Letters in the guessed reading.
  std::size_t letters = 0;
};

// Below this confidence a guess is reported as Unsure.
inline constexpr double kSureConfidence = 0.95;

// How much of a file is worth reading for a guess: more changes nothing in practice.
inline constexpr std::size_t kDetectSampleSize = std::size_t{64} * 1024;

// Guesses the source encoding of bytes. Linear in the size; about a millisecond at most for
// kDetectSampleSize bytes.
Detection DetectEncoding(std::string_view bytes);

// "ok", "unsure", "empty", "utf8", "binary".
std::string_view DetectStatusName(DetectStatus status);

}  // namespace vemor
