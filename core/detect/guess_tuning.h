// What the guess over a snippet weighs, in one place: every tuned figure of its letter model
// and of its verdict, each with a word on what it weighs. How common each code is (its prior
// and rank) is in its row of the registry (core/encoding/encodings.h); the readings of kin
// codes (kin_readings.cpp) and the whole-file guess (file_guess.cpp) keep theirs at their
// tops. Costs are in nats. Retune on text kept apart from the training text
// (bench/detect_accuracy, bench/alphabet_accuracy, bench/rival_accuracy).
#pragma once

#include <cstddef>
#include <cstdint>

namespace vemor {

// The verdict: a guess is reported as Unsure when the next reading that decodes the bytes
// differently is less than this many times less probable.
inline constexpr double kSureOdds = 2.0;

}  // namespace vemor

namespace vemor::guess {

// The model's log-probabilities add up over neighbouring symbols that are far from
// independent, which makes raw differences overconfident; they are scaled by this wherever
// the guess weighs differences of cost (the verdict, the readings close to the best, the
// whole-file guess's parts).
inline constexpr double kTemper = 0.5;

// The parts of the letter model. The triples repeat much of what the pairs already say of the
// same letters: they count by half. The shapes of words, and words read as wholes, weigh in
// full what neither pairs nor triples see.
inline constexpr double kTriplesWeight = 0.5;
inline constexpr double kShapesWeight = 1.0;
inline constexpr double kWordsWeight = 1.0;

// What single bytes and characters cost beyond their symbols.
// A no-break space in a UTF reading reads as a space, at the odds of one in eight of being
// written so (2 nats).
inline constexpr double kNoBreakSpaceNats = 2.0;
// A sign of pseudo-graphics or an ASCII sign repeated more than twice, as along the line of
// a frame or a rule of ~~~~ or ====: a line, priced apart from what its sign costs in text
// (a letter comes twice at most).
inline constexpr double kFrameLineNats = 0.5;
// A byte below 0x80 that a code reads as a character it also has at another byte: GOST-SEV
// reads the ASCII signs / = \ as the letters it has at 0xE8..0xEA, and : as the % of 0x25.
// Its text is written with the first places of these (as the program writes it), and text in
// another code has the ASCII signs there: such a byte costs the odds against a writer
// choosing the second place, one in 400. (At one in 20, the backslashes of a manual page's
// source passed for «ш».)
inline constexpr double kSecondPlaceNats = 6.0;

// Which readings compete.
// Bytes above 0x7F beyond the letters of ASCII that text in a Latin code may have: a short
// snippet may hold a word or two of marked letters, or a sign or two, and little else.
inline constexpr std::uint64_t kLatinSlack = 8;
// A 7-bit code (KOI-7) may have written at most one byte above 0x7F in this many: one here
// and there at most.
inline constexpr std::size_t kSevenBitBytesPerHigh = 50;
// Bytes that are valid UTF-8 with characters beyond ASCII seldom come so by chance from a
// text in a one-byte code: of the words of Russian text, one in 70 is valid UTF-8 in code
// page 866, one in 700 in KOI8-R, fewer still in most codes, and one in 23 in IBM855. Where
// the bytes are valid UTF-8, each one-byte reading costs this much more for every sequence
// that starts a character beyond ASCII (nats): no more than IBM855's odds.
inline constexpr double kUtf8ByChanceNats = 3.0;

// Whether a reading reads as Cyrillic letters thrown together, not as words: of enough
// letters (kThrownTogetherLetters at least, among the first kThrownTogetherSample bytes),
// each costs on average more than kThrownTogetherNats by triples of letters beyond what pairs
// say. Russian and its kin read at -0.8 to 0.6 so; its letters swapped by an earlier wrong
// reading at 1.3 and more.
inline constexpr std::size_t kThrownTogetherSample = 8192;
inline constexpr std::size_t kThrownTogetherLetters = 120;
inline constexpr double kThrownTogetherNats = 1.2;

}  // namespace vemor::guess
