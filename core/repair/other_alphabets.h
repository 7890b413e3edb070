// Lines in the Cyrillic alphabets other than the Russian one. The letter model knows
// Russian only: it reads a Ukrainian «і» or a Serbian «ј» as a rare sign, so that a sound
// Ukrainian word («доступі») reads worse than what a wrong code makes of it. A line whose
// letters fit one such alphabet, and whose words are cased as words are, is priced with
// each letter of that alphabet read as its Russian kin, and one that shows the alphabet
// plainly is never searched.
#pragma once

#include <string>
#include <string_view>

namespace vemor::repair {

// A Cyrillic letter beyond the Russian 33: a line with none is in no other alphabet.
inline bool IsLetterBeyondRussian(char32_t c) {
  return c >= 0x400 && c < 0x530 && !(c >= 0x410 && c < 0x450) && c != 0x401 && c != 0x451;
}

enum class OtherAlphabet {
  None,      // Russian letters only, or letters no one alphabet has together
  Possible,  // fits one, in capitals or single letters only, which tell little
  Evident,   // fits one, with its own letters inside words of small letters
};

// Whether a line reads as text in another Cyrillic alphabet (Ukrainian, Belarusian,
// Serbian, Macedonian, Kazakh, Tajik, and Russian as written before 1918...): its letters beyond
// the Russian 33 are of one such alphabet, with none of the Russian letters that alphabet lacks;
// each Cyrillic word is in small letters, in capitals, or opens with a capital; no word mixes
// Cyrillic and Latin; and beyond ASCII it has only letters and the common typographic signs. A
// wrong reading of Cyrillic puts capitals inside words («РґРѕСЃС‚СѓРї», «оПХБЕР»), frames, or
// letters of alphabets that never meet («Ђўбва» for «Австралия», «ЮЈФОПУФЙ» for «чётности»).
OtherAlphabet JudgeOtherAlphabet(std::u32string_view text);

// The text with each letter of another Cyrillic alphabet as its Russian kin («і» as «и»,
// «ў» as «у», «ј» as «й»), for the model to price.
std::u32string AsRussianKin(std::u32string_view text);

// Whether a text has a word in the Russian spelling before 1918 that ends in «ъ» after a
// consonant («домъ»), which the model, knowing today's spelling, reads as rare; and the text
// with each such «ъ» left out, for the model to price.
bool HasOldFinalHardSign(std::u32string_view text);
std::u32string WithoutOldFinalHardSigns(std::u32string_view text);

}  // namespace vemor::repair
