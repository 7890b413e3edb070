#include "core/repair/other_alphabets.h"

#include <algorithm>
#include <array>
#include <cstdint>

namespace vemor::repair {
namespace {

// The letters beyond the Russian 33 of an alphabet, and the Russian letters it does
// without, in small letters.
struct Alphabet {
  std::u32string_view extra;
  std::u32string_view lacks;
};

constexpr std::array<Alphabet, 7> kAlphabets = {{
    {U"іѣѳѵ", U""},              // Russian as written before 1918
    {U"іїєґ", U"ёыэъ"},          // Ukrainian
    {U"іў", U"ищъ"},             // Belarusian
    {U"ђјљњћџ", U"йщъыьэюяё"},   // Serbian
    {U"ѓѕјљњќџ", U"йщъыьэюяё"},  // Macedonian
    {U"әғқңөұүһі", U""},         // Kazakh; Kyrgyz and Mongolian have fewer
    {U"ғӣқӯҳҷ", U""},            // Tajik
}};

bool IsCyrillic(char32_t c) { return c >= 0x400 && c < 0x530; }

bool IsRussianSmall(char32_t c) { return (c >= 0x430 && c < 0x450) || c == 0x451; }

// A Cyrillic letter beyond the Russian 33.
bool IsOwnLetter(char32_t c) { return IsLetterBeyondRussian(c); }
bool IsLatin(char32_t c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

char32_t Small(char32_t c) {
  if (c >= 0x400 && c < 0x410) return c + 0x50;
  if (c >= 0x410 && c < 0x430) return c + 0x20;
  // Beyond, capitals and small letters alternate, the capital first (but in 0x4C1..0x4CE).
  if (c >= 0x460 && c < 0x530) {
    const bool capital = c >= 0x4C1 && c <= 0x4CE ? (c & 1) != 0 : (c & 1) == 0;
    return capital ? c + 1 : c;
  }
  return c;
}

bool IsCapital(char32_t c) {
  return c < 0x80 ? c >= 'A' && c <= 'Z' : IsCyrillic(c) && Small(c) != c;
}

bool IsApostrophe(char32_t c) { return c == U'\'' || c == U'’' || c == U'ʼ'; }

bool IsTypographic(char32_t c) {
  switch (c) {
    case 0xA0:
    case U'«':
    case U'»':
    case U'—':
    case U'–':
    case U'…':
    case U'№':
    case U'“':
    case U'”':
    case U'„':
    case U'‘':
    case U'’':
    case U'ʼ':
    case U'°':
      return true;
    default:
      return c < 0x80;
  }
}

// The Russian small letter a small letter of another alphabet stands closest to, or 0.
char32_t KinOfSmall(char32_t c) {
  // U+0450..U+045F: ѐ ё ђ ѓ є ѕ і ї ј љ њ ћ ќ ѝ ў џ
  static constexpr std::u32string_view kFrom450 = U"еёдгезиийлнчкиуц";
  if (c >= 0x450 && c < 0x460) return kFrom450[c - 0x450];
  // Beyond: each letter, then its kin.
  static constexpr std::u32string_view kPairs = U"ґгғгқкңнүуұуӯуһхҳхәаөоӣиѵиѣеѳфҷч";
  for (std::size_t i = 0; i + 1 < kPairs.size(); i += 2) {
    if (kPairs[i] == c) return kPairs[i + 1];
  }
  return 0;
}

// For each Cyrillic character, a bit for each alphabet that has it.
using AlphabetMask = std::uint8_t;
constexpr char32_t kCyrillicEnd = 0x530;

std::array<AlphabetMask, kCyrillicEnd - 0x400> MakeAlphabetMasks() {
  std::array<AlphabetMask, kCyrillicEnd - 0x400> masks{};
  for (char32_t c = 0x400; c < kCyrillicEnd; ++c) {
    const char32_t small = Small(c);
    const bool russian = IsRussianSmall(small);
    for (std::size_t a = 0; a < kAlphabets.size(); ++a) {
      const bool in = russian ? kAlphabets[a].lacks.find(small) == std::u32string_view::npos
                              : kAlphabets[a].extra.find(small) != std::u32string_view::npos;
      if (in) masks[c - 0x400] |= static_cast<AlphabetMask>(1U << a);
    }
  }
  return masks;
}

}  // namespace

OtherAlphabet JudgeOtherAlphabet(std::u32string_view text) {
  if (std::ranges::none_of(text, IsOwnLetter)) return OtherAlphabet::None;
  static const auto masks = MakeAlphabetMasks();
  unsigned fits = (1U << kAlphabets.size()) - 1;  // a bit for each alphabet the text may be in
  bool other = false;
  bool evident = false;
  for (std::size_t i = 0; i < text.size();) {
    if (!IsCyrillic(text[i]) && !IsLatin(text[i])) {
      if (!IsTypographic(text[i])) return OtherAlphabet::None;
      ++i;
      continue;
    }
    // An escape in a message («\tДані») is no part of the word after it.
    if (i > 0 && text[i - 1] == U'\\' && IsLatin(text[i])) {
      ++i;
      continue;
    }
    // A word: letters, and apostrophes between them («п'ять»).
    std::size_t end = i;
    std::size_t letters = 0;
    std::size_t capitals = 0;
    bool latin = false;
    bool cyrillic = false;
    bool ownLetter = false;
    for (; end < text.size(); ++end) {
      const char32_t c = text[end];
      if (IsApostrophe(c) && letters > 0 && end + 1 < text.size() && IsCyrillic(text[end + 1])) {
        continue;
      }
      if (IsLatin(c)) {
        latin = true;
      } else if (IsCyrillic(c)) {
        cyrillic = true;
        ownLetter = ownLetter || IsOwnLetter(c);
        fits &= masks[c - 0x400];
      } else {
        break;
      }
      ++letters;
      capitals += IsCapital(c) ? 1 : 0;
    }
    if (latin && cyrillic) return OtherAlphabet::None;
    // Latin words are names and commands as often as words («OpenOffice», «%pB»).
    const bool cased =
        capitals == 0 || capitals == letters || (capitals == 1 && IsCapital(text[i]));
    if (cyrillic && !cased) return OtherAlphabet::None;
    other = other || ownLetter;
    // Capitals tell little: code page 866 read as windows-1251 makes «Ђ» of «А», and UTF-8
    // read as windows-1251 twice «РЋР» of «С».
    evident = evident || (ownLetter && capitals < letters);
    i = end;
  }
  if (!other || fits == 0) return OtherAlphabet::None;
  return evident ? OtherAlphabet::Evident : OtherAlphabet::Possible;
}

std::u32string AsRussianKin(std::u32string_view text) {
  std::u32string out(text);
  for (char32_t& c : out) {
    if (!IsCyrillic(c) || (c >= 0x410 && c < 0x450)) continue;
    const char32_t small = Small(c);
    const char32_t kin = KinOfSmall(small);
    if (kin == 0 || small == U'ё') continue;
    c = small == c ? kin : kin - 0x20;  // Russian capitals stand 0x20 below the small letters
  }
  return out;
}

namespace {

bool IsSmallConsonant(char32_t c) {
  return std::u32string_view(U"бвгджзклмнпрстфхцчшщ").find(c) != std::u32string_view::npos;
}

// Whether text[i] is a «ъ» that ends a word after a consonant. (Not «Ъ»: windows-1251 read
// as KOI8-R makes «ДКЪ» of «для».)
bool IsOldFinalHardSign(std::u32string_view text, std::size_t i) {
  if (text[i] != U'ъ' || i == 0 || !IsSmallConsonant(text[i - 1])) return false;
  return i + 1 == text.size() || !IsCyrillic(text[i + 1]);
}

}  // namespace

bool HasOldFinalHardSign(std::u32string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (IsOldFinalHardSign(text, i)) return true;
  }
  return false;
}

std::u32string WithoutOldFinalHardSigns(std::u32string_view text) {
  std::u32string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (!IsOldFinalHardSign(text, i)) out.push_back(text[i]);
  }
  return out;
}

}  // namespace vemor::repair
