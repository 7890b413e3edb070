// What the repair weighs, in one place: every tuned figure of the search and of the way lines
// follow one another, each with a word on what it weighs. The costs of the codes themselves
// (how seldom a text was written in each, or read as it) and the order they are tried in are
// in their rows of the registry (RepairFacts, core/encoding/encodings.h). Costs are in nats.
// Retune on text kept apart from the model's training text (bench/repair_accuracy).
#pragma once

#include <cstddef>
#include <cstdint>

namespace vemor::repair {

// The claims of a chain.
// Each layer is a claim the text must pay for, besides its codes' costs: of two chains that
// read a text alike but for a letter or two, the common one wins, and a rare one must read
// far better to be taken.
inline constexpr double kLayerCost = 4.0;
// A text broken twice is rarer than one broken once, as the same wrong step taken twice is
// likelier than two different ones.
inline constexpr double kSecondLayerCost = 4.0;
// How much better a chain of two layers must read, per character beyond ASCII, than the best
// of one layer that reads like text.
inline constexpr double kDeepGain = 1.5;

// What is searched.
// At most this many characters of a line are searched; the chain found is then undone over
// the whole line.
inline constexpr std::size_t kSearchChars = 240;
// Characters of a line that price it as it stands, and its repairs.
inline constexpr std::size_t kCostSample = 100;
// A line whose words beyond ASCII read at most this many nats a character needs no search:
// sound Russian words read at 2.5 to 4, broken ones at 5 and more. But the swap of
// windows-1251 and KOI8-R puts capitals in place of small letters («ГЮРЕЛ» for «затем»),
// and the model reads words in capitals well: such words read at 4 to 5 as a rule, and a
// line mostly in Cyrillic capitals is searched from kCapitalsSoundCost. A line of fewer than
// kSoundChars such characters tells too little to be called sound: it may still follow its
// neighbours.
inline constexpr double kSoundCost = 4.6;
inline constexpr double kCapitalsSoundCost = 4.2;
inline constexpr std::size_t kSoundChars = 20;

// How a repair is priced.
// The share of what triples of letters say for a repair that counts (TriplesEvidence).
inline constexpr double kTriplesShare = 0.5;
// A sign of pseudo-graphics that touches a letter: frames stand apart from the words they
// hold, but a wrong code's reading of letters puts frames among them («M┼th╧dist», which
// code page 866 read as KOI8-R makes of a Latin word with Cyrillic «е» and «о» in it). The
// model, which has seen frames in texts of code page 866, prices them alone.
inline constexpr double kBoxInWordCost = 4.0;
// A sign of a frame after the second of a run of it, which the model would price as if each
// were news («╔════╗» read as windows-1251 is «ЙННННН»», whose letters it reads as cheaply).
inline constexpr double kFrameRunCost = 0.5;
// A repair found on a line's own evidence must read like text: at most this many nats a
// character (sound Russian or English lines read at 2 to 3.5).
inline constexpr double kTextCost = 4.5;

// When a line is repaired.
// A line is repaired on its own evidence when the repair reads at least this much better,
// per character beyond ASCII and over the line. A sound line searched reads at most 5 nats
// better through any chain (over the Russian fortunes and message catalogues of Debian),
// a broken word of eight letters 11 and more.
inline constexpr double kSureGain = 0.25;
inline constexpr double kSureEvidence = 9.0;
// And it must read better than any repair to other letters by kSureLead nats, and have at
// least kSureChars characters beyond ASCII: a shorter line follows its neighbours or stays
// as it is.
inline constexpr double kSureLead = 4.0;
inline constexpr std::size_t kSureChars = 5;
// A line not sure on its own follows a sure neighbour unless their repair reads worse by
// kFollowNats over the line: a file is broken as a whole far more often than a few words
// in it are sound, and a few letters tell little (the model reads a lone «—» worse than the
// «≈» that KOI8-R makes of it). A sound line of words reads far worse through a wrong code.
// A sure line whose chain neither sure neighbour shares takes theirs where it reads worse
// by less than kSureEvidence.
inline constexpr double kFollowNats = 8.0;
// A line follows only a sure line at most this many lines away, blank lines aside: a file
// broken as a whole has them close together, and a sound one a stray at most, which should
// carry no further.
inline constexpr std::uint64_t kFollowReach = 8;

// Text kept in a one-byte code after its letters were swapped (StoredCodeOf, LooksSwapped).
// The start of a sample that the codes it may be kept in are judged by: a few pages tell.
inline constexpr std::size_t kKeptSample = std::size_t{16} * 1024;
// And what is looked at first: whether the text reads as sound, and which codes repair any of
// it. A few lines tell, and most codes repair nothing of a text kept in another, though each
// of its lines is searched.
inline constexpr std::size_t kGlanceLines = 4;
inline constexpr std::size_t kGlanceBytes = 2048;
// The words of a sample read at most this many nats a character, as the guess reads it, where
// it is sound: sound Russian words read at 2 to 3.5 (over a few hundred characters, at most
// 3.4 in the Russian catalogues and manual pages of Debian), and the swaps of windows-1251,
// KOI8-R and code page 866 at 4 and more as a rule (of a thousand snippets of 40 characters,
// one below 3.5; of a few hundred characters, none below 4.3).
inline constexpr double kKeptSoundCost = 3.5;
// Below this many letters the guess alone cannot tell a short text of swapped letters from
// words (LooksSwapped); a longer text is never judged so.
inline constexpr std::size_t kFewLettersToTell = 250;
// How sure the repair must be of the damage it finds for a short text to count as damaged.
inline constexpr double kSwappedConfidence = 0.9;

}  // namespace vemor::repair
